#include "toolkit/filelock.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
// How this process holds the file open: O_RDONLY, O_WRONLY or O_RDWR; -1 when it does not.
int heldOpenAs(const std::string& path)
{
    const std::filesystem::path target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != target)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string field;
        while (info >> field)
            if (field == "flags:")
            {
                std::string flags;
                info >> flags;
                return static_cast<int>(std::stol(flags, nullptr, 8)) & O_ACCMODE;
            }
    }
    return -1;
}
} // namespace

// One writer at a time: a second one gives up with the reason told while the first holds the
// lock, and takes it once the first has let go. The lock file stays for the next writers, and is
// held open for writing, as a lock on a network folder needs.
TEST(FileLock, HoldsOffASecondWriterUntilTheFirstLetsGo)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    auto first = std::make_unique<brix::FileLock>(path);
    ASSERT_TRUE(first->isLocked());
    EXPECT_EQ("", first->getError());
    EXPECT_EQ(O_RDWR, heldOpenAs(path + brix::FileLock::SUFFIX));
    {
        brix::FileLock second(path);
        EXPECT_FALSE(second.isLocked());
        EXPECT_EQ("another game is writing it", second.getError());
    }
    first.reset();
    brix::FileLock third(path);
    EXPECT_TRUE(third.isLocked());
    EXPECT_EQ(0, access((path + brix::FileLock::SUFFIX).c_str(), F_OK));
}

// A lock file left by the game run as another user, which this one may read and not write,
// locks as well as its own.
TEST(FileLock, TakesALockFileThisUserMayNotWrite)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    const std::string lockFile = path + brix::FileLock::SUFFIX;
    test::writeFile(lockFile, "");
    test::ReadOnlyFile readOnly(lockFile);
    // The test stands only where the file truly cannot be written here.
    const int writable = open(lockFile.c_str(), O_RDWR);
    const int cause = errno;
    if (writable >= 0)
        close(writable);
    ASSERT_LT(writable, 0);
    ASSERT_EQ(EACCES, cause);

    brix::FileLock lock(path);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ("", lock.getError());
    EXPECT_EQ(O_RDONLY, heldOpenAs(lockFile));
    brix::FileLock other(path);
    EXPECT_FALSE(other.isLocked());
}
