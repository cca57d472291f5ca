#pragma once
#include <string>

namespace brix
{
// An IPv4 address and port, both in host byte order (a.b.c.d is a<<24 | b<<16 | c<<8 | d).
// A default-constructed address is all zero and invalid.
class NetworkAddress
{
public:
    NetworkAddress();
    NetworkAddress(unsigned int address, unsigned short port);
    // Dotted "a.b.c.d[:port]" or "host[:port]"; a missing port is 0. Text is dotted only when the
    // four numbers are all of the host ("10.0.0.5.example.net" is a name), and a port is digits up
    // to the end of the text. A host name is looked up here, blocking: only on a network job
    // (NetworkLookup makes an address on the main thread). A failed look-up is logged and leaves
    // the address invalid.
    explicit NetworkAddress(const std::string& text);
    virtual ~NetworkAddress();

    bool isValid() const { return mValid; }
    void setInvalid();
    unsigned short getPort() const { return mPort; }
    unsigned int getAddress() const { return mAddress; }

    // Both equal only when both are valid; two invalid addresses are unequal under both.
    bool operator==(const NetworkAddress& other) const;
    bool operator!=(const NetworkAddress& other) const;

    // "a.b.c.d:port", also for an invalid address.
    std::string toString() const;
    // Fills a sockaddr_in.
    void toSocketAddress(void* sockaddr) const;
    // Reads a sockaddr_in; any other family leaves the address invalid.
    void fromSocketAddress(const void* sockaddr);

    // Reads text as the constructor does, without looking anything up. False for text that can
    // never be an address (a number out of range, a bad port, no host). Otherwise the dotted form
    // leaves address valid and host empty, and a name leaves host and port for lookUp.
    static bool parse(const std::string& text, NetworkAddress& address, std::string& host,
                      unsigned short& port);
    // Looks a host name up, blocking: only on a network job. Empty on success with address set,
    // else the resolver's words for the failure (nothing logged).
    static std::string lookUp(const std::string& host, unsigned short port, NetworkAddress& address);

private:
    unsigned int mAddress;
    unsigned short mPort;
    bool mValid;
};
} // namespace brix
