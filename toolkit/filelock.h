#pragma once
#include <string>

namespace brix
{
// Serialises the read-change-write of one file among the processes that write it (two games on
// one user folder): an exclusive lock on "<path>.lock", a file kept beside the target and never
// removed, so that every writer locks the same one. It is opened for writing, which a lock on a
// network folder needs, and for reading only where writing is refused: one that this user may not
// write (left by another user) locks all the same on a local disk. Readers need no lock, since
// writers replace the target whole. The lock is released when the object dies.
class FileLock
{
public:
    static const char* const SUFFIX;
    // Milliseconds a writer waits for another one to finish before it gives up.
    static constexpr unsigned WAIT_LIMIT = 1000;
    // Milliseconds between two tries.
    static constexpr unsigned RETRY_INTERVAL = 5;

    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isLocked() const { return mHandle >= 0; }
    // Why the lock was not had, in words for the player; empty when it was.
    const std::string& getError() const { return mError; }

private:
    int mHandle = -1;
    std::string mError;
};
} // namespace brix
