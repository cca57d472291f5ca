#include "toolkit/desktop.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brix
{
namespace
{
// Desktop tools that show an error in a window, the first found on PATH is used.
enum DialogTool
{
    ZENITY = 0,
    KDIALOG = 1,
    XMESSAGE = 2
};
const char* const DIALOG_TOOLS[] = {"zenity", "kdialog", "xmessage"};
// Milliseconds the game waits for the web page handler to fail before it takes the page as
// opened, and between two looks.
const unsigned HANDLER_SETTLE_TIME = 1000;
const unsigned HANDLER_POLL_INTERVAL = 10;

bool hasWebScheme(const char* address)
{
    return strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
}

bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The full path of an executable program found on PATH; empty when there is none.
std::string findOnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::string();
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Starts the program (a name found on PATH, or a path) with the arguments, without a shell and
// with no terminal input (quiet: no output either). The error number of a failed start, 0 when
// it started as child.
int spawn(const std::string& program, const std::vector<std::string>& arguments, bool quiet, pid_t& child)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet)
    {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    int error = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Some programs stay until their window closes: the child is reaped in the background so it
// neither blocks the game nor lingers as a zombie. Without a thread it is reaped when the game
// exits.
void reapInBackground(pid_t child)
{
    try
    {
        std::thread(
            [child]
            {
                int status;
                while (waitpid(child, &status, 0) < 0 && errno == EINTR)
                    ;
            })
            .detach();
    }
    catch (const std::system_error&)
    {
    }
}

// spawn, returning at once; the child is reaped in the background.
int spawnDetached(const std::string& program, const std::vector<std::string>& arguments, bool quiet)
{
    pid_t child;
    const int error = spawn(program, arguments, quiet, child);
    if (error == 0)
        reapInBackground(child);
    return error;
}

// Shows the error in a window through the first desktop tool found; false when there is no
// display or no tool, or the tool did not start.
bool showErrorDialog(const std::string& text, const std::string& caption)
{
    if (!hasDisplay())
        return false;
    for (int tool = ZENITY; tool <= XMESSAGE; ++tool)
    {
        const std::string program = findOnPath(DIALOG_TOOLS[tool]);
        if (program.empty())
            continue;
        std::vector<std::string> arguments{program};
        if (tool == ZENITY)
            arguments.insert(arguments.end(), {"--error", "--no-markup", "--title", caption, "--text", text});
        else if (tool == KDIALOG)
            arguments.insert(arguments.end(), {"--title", caption, "--error", text});
        else
            arguments.insert(arguments.end(), {"-center", caption + "\n\n" + text});
        const int error = spawnDetached(program, arguments, true);
        if (error == 0)
            return true;
        Log::error("Unable to start '%s': %s", program.c_str(), File::errorText(error).c_str());
    }
    return false;
}

// Hands the address to xdg-open. Why it could not, empty when the handler started and did not
// fail within HANDLER_SETTLE_TIME.
std::string openWithHandler(const char* address)
{
    pid_t child;
    const int error = spawn("xdg-open", {"xdg-open", address}, false, child);
    if (error != 0)
        return "xdg-open cannot be started: " + File::errorText(error);
    // A handler that finds nothing to open the address with says so at once; one that opened it
    // ends as soon, or stays with the browser it started.
    for (unsigned waited = 0; waited < HANDLER_SETTLE_TIME; waited += HANDLER_POLL_INTERVAL)
    {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child && WIFEXITED(status))
            return WEXITSTATUS(status) == 0
                       ? std::string()
                       : "xdg-open failed with status " + std::to_string(WEXITSTATUS(status));
        if (ended == child)
            return "xdg-open was stopped";
        if (ended < 0 && errno != EINTR)
            return std::string();
        Thread::sleep(HANDLER_POLL_INTERVAL);
    }
    reapInBackground(child);
    return std::string();
}
} // namespace

void showErrorPopUp(const char* text, const char* caption)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    Log::error("%s: %s", caption, text);
    showErrorDialog(text, caption);
}

bool launchWebBrowser(const char* address, std::string* cause)
{
    std::string failure;
    if (!address || !hasWebScheme(address))
    {
        Log::error("Refusing to open '%s': only http and https addresses are opened", address ? address : "");
        failure = "only http and https addresses are opened";
    }
    else
    {
        failure = openWithHandler(address);
        if (!failure.empty())
            Log::error("Unable to open web page '%s': %s", address, failure.c_str());
    }
    if (cause)
        *cause = failure;
    return failure.empty();
}
} // namespace brix
