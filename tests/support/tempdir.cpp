/*
 * Holds test setups that change files and process limits while an object lives and undoes them in
 * its destructor: a temporary folder, a file size limit that plays a full disk, and a file mode
 * enforced by dropping the thread's power to bypass file permissions. Free functions read and
 * write whole files, list leftover .tmp files and resolve source-tree paths through an environment
 * variable that WorkingFolder sets.
 */
#include "support/tempdir.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test
{
TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    mPath = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

FullDisk::FullDisk(unsigned long limit)
{
    rlimit current{};
    getrlimit(RLIMIT_FSIZE, &current);
    mPrevious = current.rlim_cur;
    // Ignoring SIGXFSZ makes a write over the limit fail with EFBIG instead of the signal ending
    // the process; the destructor restores the old handler after the old limit.
    mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    current.rlim_cur = limit;
    // Only the soft limit changes and the hard limit stays, so the destructor can raise it back.
    setrlimit(RLIMIT_FSIZE, &current);
}

FullDisk::~FullDisk()
{
    rlimit current{};
    getrlimit(RLIMIT_FSIZE, &current);
    current.rlim_cur = mPrevious;
    setrlimit(RLIMIT_FSIZE, &current);
    std::signal(SIGXFSZ, mPreviousHandler);
}

namespace
{
// The two capabilities that let root read, write and search past a file's mode.
const unsigned PAST_PERMISSIONS = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool capabilities(__user_cap_data_struct (&data)[2])
{
    // Version 3 takes two data structs; pid 0 means the calling thread, and only data[0], which
    // covers capabilities 0 to 31, is changed.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}
} // namespace

RestrictedFile::RestrictedFile(const std::string& path, unsigned mode) : mPath(path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
        mMode = status.st_mode & 07777;
    chmod(path.c_str(), mode);
    __user_cap_data_struct data[2] = {};
    // Without these capabilities, as when not root, the mode alone restricts the file and nothing
    // is dropped.
    if (!capabilities(data) || (data[0].effective & PAST_PERMISSIONS) == 0)
        return;
    mEffective = data[0].effective;
    data[0].effective &= ~PAST_PERMISSIONS;
    // mDropped records success, so the destructor restores the effective set only when it was
    // changed.
    mDropped = setCapabilities(data);
}

RestrictedFile::~RestrictedFile()
{
    __user_cap_data_struct data[2] = {};
    if (mDropped && capabilities(data))
    {
        data[0].effective = mEffective;
        setCapabilities(data);
    }
    chmod(mPath.c_str(), mMode);
}

std::vector<std::string> temporariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error overload makes a missing or unreadable folder an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.push_back(name);
    }
    // Sorted because directory order is unspecified, so results compare stably.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    // Whole or not at all, as the game writes its files: a service or thread watching the folder
    // never reads one half written. The hidden name is one no watcher lists.
    const size_t slash = path.rfind('/') + 1;
    // For data/a.xml the temporary is data/.a.xml.writing; a path without a slash gives npos + 1 =
    // 0, so the temporary lies in the current folder.
    const std::string temporary = path.substr(0, slash) + "." + path.substr(slash) + ".writing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // rename replaces path at once; if it fails, the temporary is removed and path is left as it
    // was.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}

std::string sourcePath(const std::string& relative)
{
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    // Without the variable, paths are relative to the current folder.
    return std::string(root ? root : ".") + "/" + relative;
}
} // namespace test
