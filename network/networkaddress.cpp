#include "network/networkaddress.h"
#include "toolkit/file.h"
#include "toolkit/log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brix
{
namespace
{
// Reads a decimal number; false when there is none. A number too long for any field reads
// as OUT_OF_RANGE, so that it is refused like any other value that is too large.
const unsigned long OUT_OF_RANGE = 0xFFFFFFFFul + 1;

bool readNumber(const char*& text, unsigned long& value)
{
    if (*text < '0' || *text > '9')
        return false;
    value = 0;
    while (*text >= '0' && *text <= '9')
    {
        value = value * 10 + static_cast<unsigned long>(*text - '0');
        // The clamp runs after every digit, so the value never grows far past OUT_OF_RANGE and
        // cannot wrap back to a small number that would pass a range check.
        if (value > OUT_OF_RANGE)
            value = OUT_OF_RANGE;
        ++text;
    }
    return true;
}
} // namespace

NetworkAddress::NetworkAddress() : mAddress(0), mPort(0), mValid(false) {}

NetworkAddress::NetworkAddress(unsigned int address, unsigned short port)
    : mAddress(address), mPort(port), mValid(true)
{
}

NetworkAddress::NetworkAddress(const std::string& text) : mAddress(0), mPort(0), mValid(false)
{
    std::string host;
    unsigned short port = 0;
    // A dotted address has already been written into *this by parse, with host empty. A text parse
    // refused also returns here, leaving the address invalid.
    if (!parse(text, *this, host, port) || host.empty())
        return;
    const std::string failure = lookUp(host, port, *this);
    if (!failure.empty())
        Log::error("Host name '%s' resolving failed: %s", host.c_str(), failure.c_str());
}

bool NetworkAddress::parse(const std::string& text, NetworkAddress& address, std::string& host,
                           unsigned short& port)
{
    address.setInvalid();
    host.clear();
    port = 0;

    // The host runs to the first colon; a port after it is digits up to the end of the text.
    const std::string::size_type colon = text.find(':');
    const std::string name = text.substr(0, colon);
    unsigned long number = 0;
    if (colon != std::string::npos)
    {
        const char* q = text.c_str() + colon + 1;
        // The pointer must reach the end of the text, so "host:" and "host:80x" fail. "host:65536"
        // reads 65536, which is above 65535, and is refused.
        if (!readNumber(q, number) || q != text.c_str() + text.size() || number > 65535)
            return false;
    }
    // Checked after the port, so ":80" is refused too.
    if (name.empty())
        return false;

    // Dotted only when four numbers are the whole host: "10.0.0.5.example.net" is a name.
    const char* p = name.c_str();
    unsigned long parts[4];
    int count = 0;
    while (count < 4 && readNumber(p, parts[count]))
    {
        ++count;
        if (count < 4)
        {
            if (*p != '.')
                break;
            ++p;
        }
    }
    if (count == 4 && p == name.c_str() + name.size())
    {
        if (parts[0] > 255 || parts[1] > 255 || parts[2] > 255 || parts[3] > 255)
            return false;
        address = NetworkAddress(
            static_cast<unsigned int>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]),
            static_cast<unsigned short>(number));
        return true;
    }
    host = name;
    port = static_cast<unsigned short>(number);
    return true;
}

std::string NetworkAddress::lookUp(const std::string& host, unsigned short port, NetworkAddress& address)
{
    address.setInvalid();
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // No service is asked for, so the resolver gives no port; the caller's port is used instead,
    // and only the first result is read.
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || !found)
    {
        if (found)
            freeaddrinfo(found);
        // The resolver's words; a failure of the system call has the system's.
        if (result == EAI_SYSTEM)
            return File::errorText(errno);
        return result != 0 ? gai_strerror(result) : "no address";
    }
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address = NetworkAddress(ntohl(in->sin_addr.s_addr), port);
    freeaddrinfo(found);
    return std::string();
}

NetworkAddress::~NetworkAddress() = default;

void NetworkAddress::setInvalid()
{
    mAddress = 0;
    mPort = 0;
    mValid = false;
}

bool NetworkAddress::operator==(const NetworkAddress& other) const
{
    return mValid && other.mValid && mAddress == other.mAddress && mPort == other.mPort;
}

bool NetworkAddress::operator!=(const NetworkAddress& other) const
{
    return !mValid || !other.mValid || mAddress != other.mAddress || mPort != other.mPort;
}

std::string NetworkAddress::toString() const
{
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", mAddress >> 24, (mAddress >> 16) & 0xFF,
                  (mAddress >> 8) & 0xFF, mAddress & 0xFF, static_cast<unsigned>(mPort));
    return text;
}

void NetworkAddress::toSocketAddress(void* sockaddr) const
{
    if (!mValid)
        Log::error("Converting invalid network address to sockaddr");
    sockaddr_in* in = static_cast<sockaddr_in*>(sockaddr);
    std::memset(in, 0, sizeof(*in));
    in->sin_family = AF_INET;
    in->sin_port = htons(mPort);
    in->sin_addr.s_addr = htonl(mAddress);
}

void NetworkAddress::fromSocketAddress(const void* sockaddr)
{
    const sockaddr_in* in = static_cast<const sockaddr_in*>(sockaddr);
    if (in->sin_family != AF_INET)
    {
        Log::error("Converting non-internet sockaddr to network address");
        setInvalid();
        return;
    }
    mAddress = ntohl(in->sin_addr.s_addr);
    mPort = ntohs(in->sin_port);
    mValid = true;
}
} // namespace brix
