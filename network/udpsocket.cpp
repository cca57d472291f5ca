/*
 * Wraps one IPv4 datagram socket handle. open creates the handle, makes it non-blocking and binds
 * it. transmit then sends either to a given address or to the stored transmit address, and receive
 * takes one waiting datagram and records its sender as the remote address. receive never blocks,
 * so wait lets a caller sleep until something is readable instead of polling. Each method checks
 * the handle first, so calls on a closed socket return false or 0 without touching the system, and
 * getLocalAddressTo works on a socket of its own.
 */
#include "network/udpsocket.h"
#include "toolkit/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brix
{
UDPSocket::UDPSocket() : mHandle(INVALID_HANDLE), mPacketSize(DEFAULT_PACKET_SIZE) {}

UDPSocket::~UDPSocket()
{
    close();
}

bool UDPSocket::open(unsigned short port, bool quiet)
{
    // Closing first lets open be called again on an open socket without keeping the earlier
    // handle.
    close();
    mHandle = socket(AF_INET, SOCK_DGRAM, 0);
    if (mHandle < 0)
    {
        // socket() reports failure as a negative value, and storing INVALID_HANDLE instead keeps
        // isOpen and the handle checks in the other methods consistent.
        mHandle = INVALID_HANDLE;
        logSocketError("Unable to open UDP socket");
        return false;
    }
    if (!setNonBlocking(mHandle))
    {
        logSocketError("Unable to set UDP socket in non-blocking mode");
        // A blocking socket would stall receive, so a socket that cannot be made non-blocking is
        // closed rather than kept.
        close();
        return false;
    }
    sockaddr_in local;
    // INADDR_ANY binds every local interface; with port 0 the system picks the port, which
    // getLocalPort can read back afterwards.
    NetworkAddress(INADDR_ANY, port).toSocketAddress(&local);
    if (bind(mHandle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        // Quiet only silences EADDRINUSE; any other bind failure is still logged.
        if (!quiet || errno != EADDRINUSE)
            logSocketError("Unable to bind UDP socket");
        close();
        return false;
    }
    return true;
}

unsigned short UDPSocket::getLocalPort() const
{
    if (mHandle == INVALID_HANDLE)
        return 0;
    sockaddr_in local;
    socklen_t localSize = sizeof(local);
    if (getsockname(mHandle, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        return 0;
    return ntohs(local.sin_port);
}

bool UDPSocket::setReceiveBufferSize(unsigned int bytes)
{
    if (mHandle == INVALID_HANDLE)
        return false;
    const int size = static_cast<int>(bytes);
    return setsockopt(mHandle, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0;
}

void UDPSocket::close()
{
    closeHandle(mHandle);
}

bool UDPSocket::transmit(const unsigned char* data, unsigned int length, const NetworkAddress& to)
{
    if (mHandle == INVALID_HANDLE || !to.isValid())
        return false;
    sockaddr_in target;
    to.toSocketAddress(&target);
    ssize_t sent =
        sendto(mHandle, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    if (sent < 0)
    {
        logSocketError("Could not transmit UDP packet");
        return false;
    }
    return true;
}

bool UDPSocket::transmit(const unsigned char* data, unsigned int length)
{
    if (!mTransmitAddress.isValid())
        return false;
    return transmit(data, length, mTransmitAddress);
}

bool UDPSocket::receive(unsigned char* buffer, unsigned int size, unsigned int& length)
{
    if (mHandle == INVALID_HANDLE)
        return false;
    sockaddr_in sender;
    socklen_t senderSize = sizeof(sender);
    ssize_t received = recvfrom(mHandle, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (received < 0)
    {
        int code = errno;
        // A code wouldBlock accepts (nothing waiting) and EINTR (a signal) are the ordinary empty
        // cases and go unlogged, but the caller sees false for them just as for a real error.
        if (!wouldBlock(code) && code != EINTR)
            logSocketError("Could not receive UDP packet", code);
        return false;
    }
    // The remote address changes only on success, so after a false return it still names the
    // previous sender.
    mRemoteAddress.fromSocketAddress(&sender);
    length = static_cast<unsigned int>(received);
    return true;
}

bool UDPSocket::wait(unsigned int milliseconds)
{
    if (mHandle == INVALID_HANDLE)
        return false;
    int ready = selectHandle(mHandle, false, milliseconds, false);
    if (ready < 0)
        logSocketError("Select on UDP socket failed", errno);
    // A positive count means the handle is ready. Both a timeout (0) and an error (negative) give
    // false; only the error is logged.
    return ready > 0;
}

void UDPSocket::setTransmitAddress(const NetworkAddress& address)
{
    if (!address.isValid())
    {
        Log::error("Attempt to set invalid UDP socket transmit address");
        return;
    }
    mTransmitAddress = address;
}

NetworkAddress UDPSocket::getLocalAddressTo(const NetworkAddress& target)
{
    NetworkAddress result;
    if (!target.isValid())
    {
        Log::error("Attempt to get UDP socket local address with invalid target address");
        return result;
    }
    // A separate socket on port 0 does the probing so this object's own binding is untouched; its
    // destructor closes it on every return path.
    UDPSocket probe;
    if (!probe.open(0))
        return result;
    sockaddr_in remote;
    target.toSocketAddress(&remote);
    // connect on a datagram socket sends nothing. It only fixes the route, which makes the system
    // choose the local address that getsockname then reports.
    if (connect(probe.mHandle, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0)
    {
        probe.logSocketError("UDP socket connect failed (in an attempt to resolve local address)");
        return result;
    }
    sockaddr_in local;
    socklen_t localSize = sizeof(local);
    if (getsockname(probe.mHandle, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
    {
        probe.logSocketError("Unable to retrieve UDP socket address");
        return result;
    }
    result.fromSocketAddress(&local);
    return result;
}
} // namespace brix
