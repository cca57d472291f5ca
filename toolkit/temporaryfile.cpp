#include "toolkit/temporaryfile.h"
#include "toolkit/file.h"
#include "toolkit/log.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brix
{
const char* const TemporaryFile::SUFFIX = ".tmp";

namespace
{
const char RANDOM_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const unsigned RANDOM_CHARACTER_COUNT = sizeof(RANDOM_CHARACTERS) - 1;
// The kinds of file the game writes (levels, settings and tables, images, and a level share's
// download before it is checked): a temporary's target ends so. A file of any other kind with a
// name that looks like a temporary is the player's, never taken for a left-over.
const char* const TARGET_ENDINGS[] = {".xml", ".png", ".download"};

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string randomPart()
{
    unsigned char bytes[TemporaryFile::RANDOM_LENGTH];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != ssize_t(sizeof(bytes)))
    {
        // Without the system's randomness the clock and the process still tell writers apart;
        // a name taken already is tried again.
        unsigned long long seed =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& byte : bytes)
        {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string part;
    for (unsigned char byte : bytes)
        part += RANDOM_CHARACTERS[byte % RANDOM_CHARACTER_COUNT];
    return part;
}

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Syncs the folder's entries to disk; false, errno telling why, when it could not.
bool syncFolder(const std::string& folder)
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool synced = ::fsync(handle) == 0;
    const int error = errno;
    ::close(handle);
    errno = error;
    return synced;
}
} // namespace

TemporaryFile::TemporaryFile(const std::string& path) : mPath(path)
{
    int handle = -1;
    for (unsigned attempt = 0; attempt < MAX_ATTEMPTS && handle < 0; ++attempt)
    {
        mTemporaryPath = path + "." + randomPart() + SUFFIX;
        handle = ::open(mTemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        return;
    // Held until the file is renamed or removed: start-up's clean-up leaves a held one alone.
    ::flock(handle, LOCK_EX | LOCK_NB);
    mFile = ::fdopen(handle, "wb");
    if (!mFile)
    {
        const int error = errno;
        ::close(handle);
        ::unlink(mTemporaryPath.c_str());
        errno = error;
    }
}

TemporaryFile::~TemporaryFile()
{
    discard();
}

bool TemporaryFile::write(const void* data, std::size_t size)
{
    if (!mFile || mFailed)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, mFile) != size)
        mFailed = true;
    return !mFailed;
}

bool TemporaryFile::commit()
{
    if (!mFile)
        return false;
    const bool written =
        !mFailed && !std::ferror(mFile) && std::fflush(mFile) == 0 && ::fsync(::fileno(mFile)) == 0;
    if (!written)
    {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    // Renamed while still open and locked, so that no clean-up takes it in between.
    if (std::rename(mTemporaryPath.c_str(), mPath.c_str()) != 0)
    {
        const int error = errno;
        mRenameFailed = true;
        discard();
        errno = error;
        return false;
    }
    syncFolder(folderOf(mPath));
    // Everything was flushed and synced above; closing can lose nothing now.
    std::fclose(mFile);
    mFile = nullptr;
    return true;
}

void TemporaryFile::discard()
{
    if (!mFile)
        return;
    const int error = errno;
    // Removed before it is closed, while this writer still holds it.
    std::remove(mTemporaryPath.c_str());
    std::fclose(mFile);
    mFile = nullptr;
    errno = error;
}

bool TemporaryFile::isTemporaryName(const std::string& name)
{
    const std::string suffix = SUFFIX;
    if (!endsWith(name, suffix))
        return false;
    const auto isTarget = [](const std::string& target)
    {
        for (const char* ending : TARGET_ENDINGS)
            if (endsWith(target, ending) && target.size() > std::strlen(ending))
                return true;
        return false;
    };
    // The fixed "<target>.tmp" of earlier versions.
    if (isTarget(name.substr(0, name.size() - suffix.size())))
        return true;
    // "<target>." + random + suffix.
    if (name.size() < suffix.size() + RANDOM_LENGTH + 1)
        return false;
    const std::string::size_type randomStart = name.size() - suffix.size() - RANDOM_LENGTH;
    if (name[randomStart - 1] != '.')
        return false;
    for (std::string::size_type i = randomStart; i < randomStart + RANDOM_LENGTH; ++i)
        if (name[i] == '\0' || !std::strchr(RANDOM_CHARACTERS, name[i]))
            return false;
    return isTarget(name.substr(0, randomStart - 1));
}

unsigned TemporaryFile::removeLeftovers(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
    {
        if (errno != ENOENT)
            Log::error("Unable to look for left-over temporary files in '%s': %s", folder.c_str(),
                       File::errorText(errno).c_str());
        return 0;
    }
    unsigned removed = 0;
    const long long now = static_cast<long long>(std::time(nullptr));
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name))
            continue;
        const std::string path = folder + "/" + name;
        // Only a regular file that no writer holds: a running game's temporary is locked, and one
        // just created (by another game starting now) may not be locked yet.
        const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat status;
        const bool settled = ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode) &&
                             std::llabs(now - static_cast<long long>(status.st_mtime)) >= LEFTOVER_AGE;
        if (settled && ::flock(handle, LOCK_EX | LOCK_NB) == 0)
        {
            if (::unlink(path.c_str()) == 0)
            {
                Log::info("Removed left-over temporary file '%s'", path.c_str());
                ++removed;
            }
            else if (errno != ENOENT)
                Log::error("Left-over temporary file '%s' could not be removed: %s", path.c_str(),
                           File::errorText(errno).c_str());
        }
        ::close(handle);
    }
    ::closedir(directory);
    return removed;
}
} // namespace brix
