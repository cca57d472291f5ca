#pragma once
#include <string>

#include <sys/types.h>

namespace brix
{
// Opens an http:// or https:// address with the desktop's default handler (xdg-open, started
// without a shell), and never waits for it: start() returns once the handler runs, and update(),
// called once a frame, learns without waiting how it went. A handler that finds no browser says
// so within SETTLE_TIME; one still running then stays with the browser it started, and the page
// is taken as opened. Main thread only. No handler is left as a zombie: one still running when
// the launch lets it go (settled, or the launch destroyed) is reaped in the background.
class WebBrowserLaunch
{
public:
    // Milliseconds a handler has to fail before the page is taken as opened.
    static constexpr unsigned SETTLE_TIME = 1000;

    enum State
    {
        IDLE,
        PENDING,
        OPENED,
        FAILED
    };

    WebBrowserLaunch() = default;
    ~WebBrowserLaunch();
    WebBrowserLaunch(const WebBrowserLaunch&) = delete;
    WebBrowserLaunch& operator=(const WebBrowserLaunch&) = delete;

    // Starts the handler: PENDING, or FAILED when the address is not http(s) or the handler could
    // not be started. One launch at a time: while one is pending this starts nothing.
    State start(const std::string& address);
    // The state after a look, without waiting, at the pending handler.
    State update();
    bool isPending() const { return mState == PENDING; }
    // Why the page did not open, in a few words, also logged; empty unless FAILED.
    const std::string& getCause() const { return mCause; }

private:
    State fail(const std::string& cause);

    State mState = IDLE;
    std::string mAddress;
    std::string mCause;
    pid_t mHandler = -1;
    // Thread::timer() when the handler started.
    unsigned mStartTime = 0;
};
} // namespace brix
