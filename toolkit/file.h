#pragma once
#include <cstdint>
#include <string>

namespace brix
{
// File-system helpers and the per-user data directory. Paths use "/" and carry no
// trailing "/". Failures of the changing operations are logged as errors; the queries
// fileExists and directoryExists never log.
class File
{
public:
    // True when something that is not a directory exists at the path.
    static bool fileExists(const std::string& path);
    static bool directoryExists(const std::string& path);
    // Creates one directory; its parent must exist.
    static bool createDirectory(const std::string& path);
    // False, logged, with errno telling why, when the file could not be deleted.
    static bool deleteFile(const std::string& path);
    // Replaces a file already at the new path, so writers can rename a finished temporary
    // file over the old one.
    static bool renameFile(const std::string& oldPath, const std::string& newPath);
    // Size in bytes; 0 on failure.
    static std::uint64_t fileSize(const std::string& path);
    // Time of the last change in seconds since 1970-01-01 UTC (lower 32 bits, so it
    // wraps in 2106); 0 on failure.
    static unsigned fileTime(const std::string& path);

    // Turns every "\" into "/" and removes trailing "/" ("/" alone becomes empty).
    static std::string standardizePath(const std::string& path);
    // directory + "/" + name, or the name alone when the directory is empty.
    static std::string filePath(const std::string& directory, const std::string& name);

    // BRIX_USER_DATA_DIR when set (taken as it stands), else $XDG_DATA_HOME/<application>,
    // else ~/.local/share/<application>. With create set, a missing directory is created
    // (for the XDG forms with its missing parents). Empty when none can be found or made:
    // the caller then works without per-user files.
    static std::string getUserDataDirectory(const std::string& applicationName, bool create);

    // Why something at the path cannot be opened for reading as a file (a folder in its place,
    // no permission), in the system's words; empty when it opens or nothing is there. Such a
    // file belongs to the player: the game neither moves it nor writes over it.
    static std::string openFailure(const std::string& path);
    // Moves a file the game cannot read out of the way, as "<path>.<local time YYYYMMDD-hhmmss>"
    // ("-2", "-3".. follow when that name is taken), for the player to mend or copy from.
    // The new path; empty, and logged, when the file could not be moved.
    static std::string keepAside(const std::string& path);

    // The system's words for an errno value, as "No such file or directory".
    static std::string errorText(int error);
    // text with every path under folder given from that folder on, as a failure line shows it,
    // so that the cause at its end stays on the screen. An empty folder leaves text as it is.
    static std::string fromFolder(const std::string& text, const std::string& folder);

private:
    File() = delete;
};
} // namespace brix
