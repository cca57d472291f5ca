/*
 * Runs each job's work on a thread owned by a Run that holds a shared pointer to itself until the
 * work returns, so the job can drop its Run at once while the thread still uses it. Control is
 * shared by the caller's cancel and the worker's checks. Cancel shuts down every attached socket
 * handle under the mutex. Attach shuts a handle down at once when cancel already ran, so a socket
 * opened afterward does not wait.
 */
#include "network/networkjob.h"

#include "toolkit/log.h"
#include "toolkit/task.h"
#include "toolkit/thread.h"

#include <algorithm>
#include <sys/socket.h>

namespace brix
{
// A run holds itself while its thread runs, so that neither depends on the job that started it.
class NetworkJob::Run : public Task
{
public:
    Run(const Work& work, unsigned int deadlineMs) : mControl(deadlineMs), mWork(work) {}

    void execute() override
    {
        mWork(mControl);
        mWork = Work();
        std::shared_ptr<Run> self;
        // The self-reference moves into a local that is released only when execute returns, so
        // mFinished is set while the Run still exists; clearing mWork first frees what the work
        // captured.
        self.swap(mSelf);
        mFinished = true;
        // The run may end here, with its thread let go by brix::Thread's destructor.
    }

    Control mControl;
    Work mWork;
    std::atomic<bool> mFinished{false};
    std::shared_ptr<Run> mSelf;
    Thread mThread;
};

NetworkJob::Control::Control(unsigned int deadlineMs) : mStart(Thread::timer()), mDeadline(deadlineMs) {}

void NetworkJob::Control::cancel()
{
    mMutex.lock();
    mCancelled = true;
    mFailure = FAILURE_CANCELLED;
    // Wakes every wait on the run's sockets at once.
    for (int handle : mHandles)
        shutdown(handle, SHUT_RDWR);
    mMutex.unlock();
}

bool NetworkJob::Control::isOver() const
{
    return isCancelled() || (mDeadline != 0 && Thread::timer() - mStart >= mDeadline);
}

unsigned int NetworkJob::Control::limit(unsigned int milliseconds) const
{
    if (isCancelled())
        return 0;
    if (mDeadline == 0)
        return milliseconds;
    const unsigned int spent = Thread::timer() - mStart;
    // Times are unsigned: with a deadline of 3000 and 3200 spent, left is 0 rather than a wrapped
    // huge value.
    const unsigned int left = spent >= mDeadline ? 0 : mDeadline - spent;
    // With 1200 ms left, limit(0) gives 1200 and limit(500) gives 500.
    return milliseconds == 0 ? left : std::min(milliseconds, left);
}

NetworkJob::Failure NetworkJob::Control::getFailure() const
{
    mMutex.lock();
    Failure failure = mFailure;
    mMutex.unlock();
    return failure;
}

void NetworkJob::Control::setFailure(Failure failure)
{
    mMutex.lock();
    // Only the first failure sticks, so FAILURE_CANCELLED is not replaced by the time-out or
    // refusal that shut-down sockets then cause.
    if (mFailure == FAILURE_NONE)
        mFailure = failure;
    mMutex.unlock();
}

void NetworkJob::Control::attach(int handle)
{
    mMutex.lock();
    mHandles.push_back(handle);
    if (mCancelled)
        shutdown(handle, SHUT_RDWR);
    mMutex.unlock();
}

void NetworkJob::Control::detach(int handle)
{
    mMutex.lock();
    mHandles.erase(std::remove(mHandles.begin(), mHandles.end(), handle), mHandles.end());
    mMutex.unlock();
}

NetworkJob::~NetworkJob()
{
    cancel();
}

bool NetworkJob::start(const Work& work, unsigned int deadlineMs)
{
    if (isRunning())
        return false;
    std::shared_ptr<Run> run = std::make_shared<Run>(work, deadlineMs);
    // The Run must own itself before its thread starts, since execute releases that reference; on
    // failure it is reset so the Run is freed here.
    run->mSelf = run;
    if (!run->mThread.start(run.get()))
    {
        Log::error("Unable to start a network thread");
        run->mSelf.reset();
        return false;
    }
    mRun = run;
    return true;
}

void NetworkJob::cancel()
{
    if (!mRun)
        return;
    // A finished run needs no cancel; dropping mRun lets start begin a new run while a cancelled
    // one still ends on its own reference.
    if (!mRun->mFinished)
        mRun->mControl.cancel();
    mRun.reset();
}

bool NetworkJob::isRunning() const
{
    return mRun && !mRun->mFinished;
}

const char* NetworkJob::describe(Failure failure)
{
    switch (failure)
    {
    case FAILURE_CANCELLED:
        return "cancelled";
    case FAILURE_TIMED_OUT:
        return "timed out";
    case FAILURE_REFUSED:
        return "refused";
    case FAILURE_TOO_LARGE:
        return "too large";
    default:
        return "";
    }
}
} // namespace brix
