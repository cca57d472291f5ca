/*
 * Carries one browser launch through its states: start checks the scheme and spawns xdg-open,
 * update polls that child with waitpid without blocking, and fail records and logs a cause. mState
 * goes from IDLE to PENDING, then to OPENED or FAILED; start may begin again from any state except
 * PENDING.
 */
#include "toolkit/webbrowserlaunch.h"
#include "toolkit/desktop.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <cerrno>
#include <strings.h>
#include <sys/wait.h>

namespace brix
{
WebBrowserLaunch::~WebBrowserLaunch()
{
    // A pending child is handed off for reaping so that it leaves no zombie.
    if (mState == PENDING)
        reapInBackground(mHandler);
}

WebBrowserLaunch::State WebBrowserLaunch::start(const std::string& address)
{
    if (mState == PENDING)
        return mState;
    mAddress = address;
    mCause.clear();
    if (strncasecmp(address.c_str(), "http://", 7) != 0 && strncasecmp(address.c_str(), "https://", 8) != 0)
    {
        Log::error("Refusing to open '%s': only http and https addresses are opened", address.c_str());
        mCause = "only http and https addresses are opened";
        return mState = FAILED;
    }
    const int error = spawnProgram({"xdg-open", address}, false, mHandler);
    if (error != 0)
        return fail("xdg-open cannot be started: " + File::errorText(error));
    mStartTime = Thread::timer();
    return mState = PENDING;
}

WebBrowserLaunch::State WebBrowserLaunch::update()
{
    if (mState != PENDING)
        return mState;
    int status = 0;
    const pid_t ended = waitpid(mHandler, &status, WNOHANG);
    // A non-zero exit means no browser was found; an end that is not an exit counts as stopped.
    if (ended == mHandler && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return fail("xdg-open failed with status " + std::to_string(WEXITSTATUS(status)));
    if (ended == mHandler && !WIFEXITED(status))
        return fail("xdg-open was stopped");
    // Ended well, gone (nothing tells it failed), or still with the browser it started.
    const bool running = ended == 0 || (ended < 0 && errno == EINTR);
    // With SETTLE_TIME at 1000, a handler still running at 400 ms stays PENDING; at 1000 ms or
    // later it is handed off and the page counts as OPENED.
    if (running && Thread::timer() - mStartTime < SETTLE_TIME)
        return mState;
    if (running)
        reapInBackground(mHandler);
    return mState = OPENED;
}

WebBrowserLaunch::State WebBrowserLaunch::fail(const std::string& cause)
{
    Log::error("Unable to open web page '%s': %s", mAddress.c_str(), cause.c_str());
    mCause = cause;
    return mState = FAILED;
}
} // namespace brix
