#pragma once
#include "toolkit/mutex.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brix
{
// One piece of blocking network work (a listing, a transfer, a query, a request) on a worker
// thread of its own; every client of the network library runs its work this way. The caller
// never waits for the worker: cancel returns at once, shutting down the run's sockets, and a
// new run may start while a cancelled one still winds down. Whatever the work hands back lives
// in state it shares with the caller (a std::shared_ptr the work captures), never in the object
// that started it, which may be gone before a cancelled run ends.
class NetworkJob
{
public:
    // Why a run's network work failed, as the pages name it.
    enum Failure
    {
        FAILURE_NONE = 0,
        FAILURE_CANCELLED = 1,
        FAILURE_TIMED_OUT = 2,
        FAILURE_REFUSED = 3,
        FAILURE_TOO_LARGE = 4
    };

    // What one run checks between its waits: cancellation and the one deadline of the whole
    // run. The sockets the run opens (TCPSocket::setControl) register their handles here, so
    // that cancel can shut them down from the caller's thread. Thread-safe.
    class Control
    {
    public:
        // deadlineMs 0 has no deadline.
        explicit Control(unsigned int deadlineMs);
        Control(const Control&) = delete;
        Control& operator=(const Control&) = delete;

        void cancel();
        bool isCancelled() const { return mCancelled.load(); }
        // True once cancelled or past the deadline.
        bool isOver() const;
        // A wait of at most milliseconds (0 without limit) cut to the time left before the
        // deadline; 0 once nothing is left.
        unsigned int limit(unsigned int milliseconds) const;
        // The first cause the run met; a cancelled run reads FAILURE_CANCELLED.
        Failure getFailure() const;
        void setFailure(Failure failure);

        // A socket handle cancel shuts down; detached before the handle is closed.
        void attach(int handle);
        void detach(int handle);

    private:
        mutable Mutex mMutex;
        std::atomic<bool> mCancelled{false};
        unsigned int mStart;
        unsigned int mDeadline;
        Failure mFailure = FAILURE_NONE;
        std::vector<int> mHandles;
    };

    typedef std::function<void(Control&)> Work;

    NetworkJob() = default;
    // Cancels a running run and lets it end on its own.
    ~NetworkJob();
    NetworkJob(const NetworkJob&) = delete;
    NetworkJob& operator=(const NetworkJob&) = delete;

    // Runs the work on a new thread with one deadline for the whole run (0 for none). False, at
    // once, while a run is going (cancel it first to replace it) or when no thread could start.
    bool start(const Work& work, unsigned int deadlineMs);
    // Cancels the running run, if any; returns at once and the job is free for a new run.
    void cancel();
    bool isRunning() const;

    // "cancelled", "timed out", "refused", "too large"; empty for FAILURE_NONE.
    static const char* describe(Failure failure);

private:
    class Run;
    std::shared_ptr<Run> mRun;
};
} // namespace brix
