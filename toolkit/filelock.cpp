#include "toolkit/filelock.h"
#include "toolkit/file.h"
#include "toolkit/thread.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brix
{
const char* const FileLock::SUFFIX = ".lock";

FileLock::FileLock(const std::string& path)
{
    const std::string lockPath = path + SUFFIX;
    // For writing, as an exclusive lock on a network folder (NFS) needs; read-only only where
    // that is refused, as for a lock file left by the game run as another user (after sudo).
    int handle = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        handle = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
    {
        mError = "'" + lockPath + "' cannot be opened: " + File::errorText(errno);
        return;
    }
    // Another writer holds it for a read and a write of one small file; one that holds it far
    // longer is stopped or hung, and this write gives up instead of waiting on it.
    for (unsigned tries = 0; tries <= WAIT_LIMIT / RETRY_INTERVAL; ++tries)
    {
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0)
        {
            mHandle = handle;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            mError = "'" + lockPath + "' cannot be locked: " + File::errorText(errno);
            ::close(handle);
            return;
        }
        Thread::sleep(RETRY_INTERVAL);
    }
    mError = "another game is writing it";
    ::close(handle);
}

FileLock::~FileLock()
{
    if (mHandle >= 0)
        ::close(mHandle);
}
} // namespace brix
