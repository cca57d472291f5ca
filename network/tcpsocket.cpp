/*
 * Implements TCPSocket over POSIX sockets. Every handle is non-blocking, and blocking behaviour
 * comes from waitHandle, which, when a job control is set, selects in slices so that cancellation
 * and deadlines are noticed mid-wait. open creates, attaches and binds the handle for both connect
 * (port 0) and listen, and on their error paths fail closes it and clears the remote address.
 * transmit loops with short sleeps on would-block, and receive reports the peer's close by
 * clearing mConnected. receiveAll combines receive and wait to collect a whole reply under size
 * and time limits.
 */
#include "network/tcpsocket.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brix
{
TCPSocket::TCPSocket()
    : mHandle(INVALID_HANDLE), mConnected(false), mTransmitTimeout(DEFAULT_TRANSMIT_TIMEOUT)
{
}

TCPSocket::~TCPSocket()
{
    close();
}

void TCPSocket::close()
{
    // Detached first: once closed, the number may name another handle cancel must not touch.
    if (mControl && mHandle != INVALID_HANDLE)
        mControl->detach(mHandle);
    closeHandle(mHandle);
    mConnected = false;
}

bool TCPSocket::shutdownSend()
{
    if (mHandle == INVALID_HANDLE || shutdown(mHandle, SHUT_WR) != 0)
    {
        logSocketError("Unable to shut down sending on TCP socket");
        return false;
    }
    return true;
}

void TCPSocket::setFailure(NetworkJob::Failure failure)
{
    if (mControl)
        mControl->setFailure(failure);
}

// The header's rule that 0 ms waits without limit is passed to selectHandle as its last argument.
// With a control, the loop below re-checks isOver and the time spent between slices.
int TCPSocket::waitHandle(bool forWriting, unsigned int milliseconds)
{
    if (!mControl)
        return selectHandle(mHandle, forWriting, milliseconds, milliseconds == 0);
    const unsigned int start = Thread::timer();
    for (;;)
    {
        const unsigned int spent = Thread::timer() - start;
        if (mControl->isOver() || (milliseconds != 0 && spent >= milliseconds))
        {
            setFailure(NetworkJob::FAILURE_TIMED_OUT);
            return 0;
        }
        // The control trims the time left (0 when unlimited) to its own deadline, and a slice of 0
        // or above CONTROL_CHECK_INTERVAL becomes 100 ms. So isOver is seen at least every 100 ms.
        // For example, a 250 ms wait that limit leaves unchanged runs slices of 100, 100 and then
        // 50 ms.
        unsigned int slice = mControl->limit(milliseconds == 0 ? 0 : milliseconds - spent);
        if (slice == 0 || slice > CONTROL_CHECK_INTERVAL)
            slice = CONTROL_CHECK_INTERVAL;
        // A negative result (a select error) is returned as well as a positive one. Only 0 loops
        // back to check the time again.
        int ready = selectHandle(mHandle, forWriting, slice, false);
        if (ready != 0)
            return ready;
    }
}

void TCPSocket::fail()
{
    close();
    mRemoteAddress.setInvalid();
}

bool TCPSocket::readLocalAddress()
{
    sockaddr_in local;
    socklen_t localSize = sizeof(local);
    if (getsockname(mHandle, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
    {
        logSocketError("Unable to retrieve TCP socket address");
        return false;
    }
    mLocalAddress.fromSocketAddress(&local);
    return true;
}

bool TCPSocket::open(unsigned short port)
{
    // Clears any previous handle and remote address first, which is why connect sets
    // mRemoteAddress only after open has succeeded.
    fail();
    mHandle = socket(AF_INET, SOCK_STREAM, 0);
    if (mHandle < 0)
    {
        mHandle = INVALID_HANDLE;
        logSocketError("Unable to open TCP socket");
        return false;
    }
    // Attached as soon as it exists, so the control can reach the handle through every later step;
    // close detaches it again.
    if (mControl)
        mControl->attach(mHandle);
    if (!setNonBlocking(mHandle))
    {
        logSocketError("Unable to set TCP socket in non-blocking mode");
        fail();
        return false;
    }
    // SO_REUSEADDR is set only for a fixed port, and a failure to set it is ignored.
    if (port != 0)
    {
        int reuse = 1;
        setsockopt(mHandle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    }
    sockaddr_in local;
    NetworkAddress(INADDR_ANY, port).toSocketAddress(&local);
    if (bind(mHandle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        logSocketError("Unable to bind TCP socket");
        fail();
        return false;
    }
    if (!readLocalAddress())
    {
        fail();
        return false;
    }
    return true;
}

// A non-blocking connect either completes at once, fails at once, or would block. In the last case
// the socket is awaited for writing, and SO_ERROR then tells the outcome.
bool TCPSocket::connect(const NetworkAddress& to, unsigned int timeoutMs)
{
    if (!to.isValid())
    {
        Log::error("TCP socket connect attempt with invalid address");
        return false;
    }
    if (!open(0))
        return false;
    mRemoteAddress = to;
    sockaddr_in remote;
    to.toSocketAddress(&remote);
    if (::connect(mHandle, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0)
    {
        mConnected = true;
        readLocalAddress();
        return true;
    }
    if (!wouldBlock(errno))
    {
        if (errno == ECONNREFUSED)
            setFailure(NetworkJob::FAILURE_REFUSED);
        logSocketError("TCP socket connect failed (immediate)");
        fail();
        return false;
    }
    // 0 means the time-out passed or the control's run is over, in which case waitHandle has
    // already recorded the failure. A negative value is a select error.
    int ready = waitHandle(true, timeoutMs);
    if (ready <= 0)
    {
        if (ready == 0)
            Log::error(mControl && mControl->isCancelled() ? "TCP socket connect cancelled"
                                                           : "TCP socket connect timeout");
        else
            logSocketError("TCP socket connect failed");
        fail();
        return false;
    }
    int pending = 0;
    socklen_t pendingSize = sizeof(pending);
    if (getsockopt(mHandle, SOL_SOCKET, SO_ERROR, &pending, &pendingSize) != 0)
    {
        logSocketError("Unable to get socket option SO_ERROR");
        fail();
        return false;
    }
    // pending holds the connect's own error code. ECONNREFUSED is mapped to FAILURE_REFUSED, and
    // every other nonzero code only logs and fails.
    if (pending != 0)
    {
        if (pending == ECONNREFUSED)
            setFailure(NetworkJob::FAILURE_REFUSED);
        logSocketError("TCP socket connect failed", pending);
        fail();
        return false;
    }
    if (!readLocalAddress())
    {
        fail();
        return false;
    }
    mConnected = true;
    return true;
}

bool TCPSocket::listen(unsigned short port)
{
    if (!open(port))
        return false;
    if (::listen(mHandle, 0) != 0)
    {
        logSocketError("Unable to listen on TCP socket");
        fail();
        return false;
    }
    return true;
}

TCPSocket* TCPSocket::accept()
{
    if (mHandle == INVALID_HANDLE)
        return nullptr;
    sockaddr_in peer;
    socklen_t peerSize = sizeof(peer);
    // Would-block, EINTR and ECONNABORTED return null without a log entry; only other errors are
    // logged.
    int handle = ::accept(mHandle, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (handle < 0)
    {
        int code = errno;
        if (!wouldBlock(code) && code != EINTR && code != ECONNABORTED)
            logSocketError("TCP socket accept failed", code);
        return nullptr;
    }
    if (!setNonBlocking(handle))
    {
        logSocketError("Unable to set TCP socket in non-blocking mode");
        ::close(handle);
        return nullptr;
    }
    // The accepted socket gets no control, so its waits obey only their own time-outs.
    TCPSocket* accepted = new TCPSocket();
    accepted->mHandle = handle;
    accepted->mConnected = true;
    accepted->mRemoteAddress.fromSocketAddress(&peer);
    accepted->readLocalAddress();
    return accepted;
}

bool TCPSocket::transmit(const unsigned char* data, unsigned int length, const NetworkAddress&)
{
    return transmit(data, length);
}

bool TCPSocket::transmit(const unsigned char* data, unsigned int length)
{
    if (mHandle == INVALID_HANDLE)
        return false;
    // retries counts consecutive would-blocks since the last progress. With the default 2000 ms
    // and 10 ms sleeps, the 201st in a row gives up after about 2 s without a byte sent.
    unsigned int sent = 0;
    unsigned int retries = 0;
    while (sent < length)
    {
        if (mControl && mControl->isOver())
        {
            setFailure(NetworkJob::FAILURE_TIMED_OUT);
            Log::error("TCP socket transmit stopped (job cancelled or past its deadline)");
            return false;
        }
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        ssize_t result = send(mHandle, data + sent, length - sent, MSG_NOSIGNAL);
        if (result > 0)
        {
            sent += static_cast<unsigned int>(result);
            retries = 0;
            continue;
        }
        int code = errno;
        if (result < 0 && code == EINTR)
            continue;
        if (result < 0 && wouldBlock(code))
        {
            if (mTransmitTimeout != 0 && ++retries > mTransmitTimeout / TRANSMIT_RETRY_SLEEP)
            {
                setFailure(NetworkJob::FAILURE_TIMED_OUT);
                Log::error("TCP socket transmit timeout");
                return false;
            }
            Thread::sleep(TRANSMIT_RETRY_SLEEP);
            continue;
        }
        logSocketError("Could not send to TCP socket", code);
        return false;
    }
    return true;
}

bool TCPSocket::receive(unsigned char* buffer, unsigned int size, unsigned int& length)
{
    length = 0;
    if (mHandle == INVALID_HANDLE)
        return false;
    // A cancelled run's sockets read as closed; that must not pass for the peer's end.
    if (mControl && mControl->isOver())
    {
        setFailure(NetworkJob::FAILURE_TIMED_OUT);
        Log::error(mControl->isCancelled() ? "TCP socket receive cancelled"
                                           : "TCP socket receive timeout (job deadline)");
        return false;
    }
    ssize_t result = recv(mHandle, buffer, size, 0);
    if (result > 0)
    {
        length = static_cast<unsigned int>(result);
        return true;
    }
    // recv returns 0 both for the peer's orderly close and for a zero-size buffer, so only a
    // nonzero size clears mConnected.
    if (result == 0)
    {
        if (size > 0)
            mConnected = false;
        return true;
    }
    int code = errno;
    // Nothing waiting, or an interrupted call, counts as success with length 0.
    if (wouldBlock(code) || code == EINTR)
        return true;
    logSocketError("Could not receive from TCP socket", code);
    return false;
}

bool TCPSocket::wait(unsigned int milliseconds)
{
    if (mHandle == INVALID_HANDLE)
        return false;
    int ready = waitHandle(false, milliseconds);
    if (ready < 0)
        logSocketError("Select on TCP socket failed", errno);
    return ready > 0;
}

bool TCPSocket::receiveAll(std::string& out, unsigned int maxSize, unsigned int idleTimeoutMs,
                           unsigned int totalTimeoutMs, bool* exceeded)
{
    if (exceeded)
        *exceeded = false;
    // Keeps the idle wait within the total budget. For example, a total of 5000 ms with an idle
    // time of 0 or 8000 ms gives an idle time of 5000 ms.
    if (totalTimeoutMs != 0 && (idleTimeoutMs == 0 || idleTimeoutMs > totalTimeoutMs))
        idleTimeoutMs = totalTimeoutMs;
    // A socket whose peer has already closed returns true and appends nothing.
    if (!mConnected)
        return true;
    unsigned int start = Thread::timer();
    unsigned int total = 0;
    unsigned char piece[RECEIVE_PIECE_SIZE];
    for (;;)
    {
        if (totalTimeoutMs != 0 && Thread::timer() - start > totalTimeoutMs)
        {
            setFailure(NetworkJob::FAILURE_TIMED_OUT);
            Log::error("TCP socket receive timeout (total time)");
            return false;
        }
        unsigned int length = 0;
        if (!receive(piece, sizeof(piece), length))
            return false;
        // With length 0 and still connected, nothing has arrived yet, so it waits up to the idle
        // time for more. That wait is unlimited when both time-outs are 0.
        if (length == 0)
        {
            if (!mConnected)
                return true;
            if (!wait(idleTimeoutMs))
            {
                setFailure(NetworkJob::FAILURE_TIMED_OUT);
                Log::error("TCP socket receive timeout (receive idle time)");
                return false;
            }
            continue;
        }
        // Written as a subtraction so the sum cannot overflow; total never exceeds maxSize, so the
        // subtraction never wraps. For example, with maxSize 1500 and total 1024, a 700-byte piece
        // exceeds the remaining 476, and none of it is appended.
        if (maxSize != 0 && length > maxSize - total)
        {
            setFailure(NetworkJob::FAILURE_TOO_LARGE);
            Log::error("TCP socket receive size exceeded");
            if (exceeded)
                *exceeded = true;
            return false;
        }
        out.append(reinterpret_cast<const char*>(piece), length);
        total += length;
        if (!mConnected)
            return true;
    }
}
} // namespace brix
