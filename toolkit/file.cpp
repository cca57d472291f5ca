/*
 * Wraps POSIX file calls for existence, size, time, creation, deletion and renaming, and logs each
 * failure with the system's message from errorText. getUserDataDirectory derives a per-user folder
 * from an override variable, XDG_DATA_HOME or the home folder, and creates it on request.
 * openFailure says why an existing path cannot be opened for reading, and keepAside moves a file
 * to a free time-stamped name beside it.
 */
#include "toolkit/file.h"
#include "toolkit/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brix
{
namespace
{
// Local time in the name of a file kept aside ("highscores.xml.20261209-093012").
const char* const KEPT_ASIDE_TIME_FORMAT = "%Y%m%d-%H%M%S";
// Files kept aside within one second before the name is given up.
const int MAX_KEPT_ASIDE_PER_SECOND = 100;

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : nullptr;
}

// The current user's home folder: $HOME, else the password database.
std::string homeDirectory()
{
    if (const char* home = environment("HOME"))
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit, and the fixed size is used in that case.
    std::vector<char> buffer(size > 0 ? size : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// Creates the directory and any missing folders above it.
bool createDirectories(const std::string& path)
{
    // An empty path answers false, and an existing directory answers true without creating
    // anything.
    if (path.empty() || File::directoryExists(path))
        return !path.empty();
    std::string::size_type slash = path.rfind('/');
    // The test "slash > 0" stops the recursion at an absolute root, so "/a/b" creates "/a" and
    // then "/a/b" and never tries "".
    if (slash != std::string::npos && slash > 0 && !createDirectories(path.substr(0, slash)))
        return false;
    return File::createDirectory(path);
}

// Opens the file for reading (never waiting on a pipe) and reads its status. An open
// failure, a directory included, is logged with the open message; a status failure with
// the caller's message.
bool statFile(const std::string& path, struct stat& status, const char* statusMessage)
{
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
    int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
    {
        Log::error("Unable to open file '%s': %s", path.c_str(), File::errorText(errno).c_str());
        return false;
    }
    bool statted = fstat(handle, &status) == 0;
    // errno is saved before close, which may overwrite it.
    int error = errno;
    close(handle);
    if (!statted)
    {
        Log::error(statusMessage, path.c_str(), File::errorText(error).c_str());
        return false;
    }
    if (S_ISDIR(status.st_mode))
    {
        Log::error("Unable to open file '%s': %s", path.c_str(), File::errorText(EISDIR).c_str());
        return false;
    }
    return true;
}
} // namespace

bool File::fileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool File::directoryExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool File::createDirectory(const std::string& path)
{
    // The mode 0777 is further reduced by the process umask.
    if (mkdir(path.c_str(), 0777) != 0)
    {
        Log::error("Directory (%s) creation failed: %s", path.c_str(), errorText(errno).c_str());
        return false;
    }
    return true;
}

bool File::deleteFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0)
    {
        // errno is restored after logging, so the caller can still read why the deletion failed.
        const int error = errno;
        Log::error("File '%s' deletion failed: %s", path.c_str(), errorText(error).c_str());
        errno = error;
        return false;
    }
    return true;
}

bool File::renameFile(const std::string& oldPath, const std::string& newPath)
{
    if (rename(oldPath.c_str(), newPath.c_str()) != 0)
    {
        Log::error("File '%s' renaming to '%s' failed: %s", oldPath.c_str(), newPath.c_str(),
                   errorText(errno).c_str());
        return false;
    }
    return true;
}

std::uint64_t File::fileSize(const std::string& path)
{
    struct stat status;
    if (!statFile(path, status, "Unable to get size for file '%s': %s"))
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

unsigned File::fileTime(const std::string& path)
{
    struct stat status;
    if (!statFile(path, status, "Unable to get last write time for file '%s': %s"))
        return 0;
    // Only whole seconds are kept; an unreadable file answers 0.
    return static_cast<unsigned>(status.st_mtim.tv_sec);
}

std::string File::standardizePath(const std::string& path)
{
    std::string result = path;
    for (char& c : result)
        if (c == '\\')
            c = '/';
    // "C:\dir\" becomes "C:/dir"; a path made only of slashes, such as "/", becomes empty.
    std::string::size_type last = result.find_last_not_of('/');
    result.erase(last == std::string::npos ? 0 : last + 1);
    return result;
}

std::string File::filePath(const std::string& directory, const std::string& name)
{
    // An empty folder gives the name unchanged rather than a path starting at the root.
    return directory.empty() ? name : directory + "/" + name;
}

std::string File::getUserDataDirectory(const std::string& applicationName, bool create)
{
    std::string directory;
    bool createParents = false;
    // The override is taken as it is, even when empty or relative, and only its last folder is
    // ever created.
    if (const char* overridden = std::getenv("BRIX_USER_DATA_DIR"))
        directory = overridden;
    else
    {
        // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules ask.
        std::string base;
        const char* dataHome = environment("XDG_DATA_HOME");
        if (dataHome && dataHome[0] == '/')
            base = dataHome;
        else
        {
            std::string home = homeDirectory();
            if (!home.empty())
                base = standardizePath(home) + "/.local/share";
        }
        // With HOME "/home/p" and no XDG_DATA_HOME, the application "brix" gets
        // "/home/p/.local/share/brix".
        if (!base.empty())
            directory = standardizePath(base) + "/" + applicationName;
        createParents = true;
    }

    if (directory.empty())
    {
        Log::error("Unable to determine user data directory");
        return directory;
    }
    directory = standardizePath(directory);
    if (create && !directoryExists(directory))
    {
        bool created = createParents ? createDirectories(directory) : createDirectory(directory);
        if (!created)
            return std::string();
    }
    return directory;
}

std::string File::openFailure(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : errorText(errno);
    if (S_ISDIR(status.st_mode))
        return errorText(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "Not a regular file";
    // The open is tried because the mode bits alone do not tell whether this process may read the
    // file.
    int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return errorText(errno);
    close(handle);
    return std::string();
}

std::string File::keepAside(const std::string& path)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // With a 32-byte buffer, the 15-character stamp always fits.
    std::strftime(stamp, sizeof stamp, KEPT_ASIDE_TIME_FORMAT, &local);
    // Never over a file kept earlier: that one is the player's too.
    for (int number = 1; number <= MAX_KEPT_ASIDE_PER_SECOND; ++number)
    {
        // The first try is "name.stamp", then "name.stamp-2" up to "-100".
        std::string kept = path + "." + stamp;
        if (number > 1)
            kept += "-" + std::to_string(number);
        struct stat status;
        // lstat is used, so even a dangling symbolic link marks the name as taken.
        if (lstat(kept.c_str(), &status) == 0)
            continue;
        // A failed rename gives up at once rather than trying the next name.
        if (!renameFile(path, kept))
            return std::string();
        Log::info("Unreadable file '%s' kept as '%s'", path.c_str(), kept.c_str());
        return kept;
    }
    Log::error("File '%s' not kept aside: too many kept within one second", path.c_str());
    return std::string();
}

std::string File::errorText(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof(buffer));
}

std::string File::fromFolder(const std::string& text, const std::string& folder)
{
    if (folder.empty())
        return text;
    const std::string prefix = folder + "/";
    std::string out = text;
    // Every occurrence of the folder followed by a slash is removed: "/home/p/a.xml" with folder
    // "/home/p" becomes "a.xml".
    for (std::string::size_type at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at))
        out.erase(at, prefix.size());
    return out;
}
} // namespace brix
