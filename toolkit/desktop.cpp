/*
 * Shows errors to a player on a Linux desktop and starts helper programs as child processes.
 * showErrorPopUp writes the message to stderr and the log, then tries the dialog tools in a fixed
 * order. Each tool is found on PATH and started through spawnProgram, and a started dialog is
 * handed to reapInBackground, so the caller neither waits for it nor leaves a zombie.
 */
#include "toolkit/desktop.h"
#include "toolkit/file.h"
#include "toolkit/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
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
// The entries are indexed by the enum values, so both must keep the same order.
const char* const DIALOG_TOOLS[] = {"zenity", "kdialog", "xmessage"};

bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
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
    // The test uses "<=" so that an empty entry after a trailing colon is also tried. With PATH
    // "/usr/bin:" the search tries "/usr/bin/zenity" and then "./zenity".
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat status;
        // Only a regular file the user may execute counts, so a folder or a non-executable file of
        // that name is skipped.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

} // namespace

int spawnProgram(const std::vector<std::string>& arguments, bool quiet, pid_t& child)
{
    // The pointers point into the argument strings, which stay alive for the whole call;
    // posix_spawnp copies them into the child.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input always comes from /dev/null, so a child never waits on the game's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet)
    {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Standard error is duplicated from the already redirected output, so both go to
        // /dev/null.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

void reapInBackground(pid_t child)
{
    try
    {
        std::thread(
            [child]
            {
                int status;
                // The wait is retried only when a signal interrupts it; any other failure ends the
                // thread.
                while (waitpid(child, &status, 0) < 0 && errno == EINTR)
                    ;
            })
            .detach();
    }
    catch (const std::system_error&)
    {
    }
}

namespace
{
// Shows the error in a window through the first desktop tool found; false when there is no
// display or no tool, or the tool did not start.
bool showErrorDialog(const std::string& text, const std::string& caption)
{
    if (!hasDisplay())
        return false;
    // A tool that is missing or fails to start is logged, and the next tool is tried.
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
        pid_t child;
        const int error = spawnProgram(arguments, true, child);
        if (error == 0)
        {
            reapInBackground(child);
            return true;
        }
        Log::error("Unable to start '%s': %s", program.c_str(), File::errorText(error).c_str());
    }
    return false;
}

} // namespace

void showErrorPopUp(const char* text, const char* caption)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    // Flushed at once, so the message reaches the terminal even if the process ends right after.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    Log::error("%s: %s", caption, text);
    showErrorDialog(text, caption);
}
} // namespace brix
