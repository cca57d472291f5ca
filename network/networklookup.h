#pragma once
#include "network/networkaddress.h"
#include "network/networkjob.h"

#include <memory>
#include <string>

namespace brix
{
// Makes "a.b.c.d[:port]" or "host[:port]" into an address without holding the caller's thread:
// the dotted form, and text that can never be an address, are answered at once; a host name is
// looked up on a NetworkJob of its own. The caller polls (isPending, getAddress) and never waits;
// a lookup cancelled or started over is never read, though its thread ends only when the
// resolver answers it.
class NetworkLookup
{
public:
    NetworkLookup() = default;
    // Cancels a running lookup.
    ~NetworkLookup() = default;
    NetworkLookup(const NetworkLookup&) = delete;
    NetworkLookup& operator=(const NetworkLookup&) = delete;

    // Cancels the lookup running and reads text. False, with the cause set, for text that can
    // never be an address; true when the address is known at once or its lookup has started.
    bool start(const std::string& text);
    // Forgets the address and cancels a running lookup.
    void clear();
    // start was called, and clear was not since.
    bool isStarted() const { return mOutcome != nullptr; }
    // A host name is being looked up.
    bool isPending() const { return mJob.isRunning(); }
    // Valid once known; invalid while pending, after a failure and when cleared.
    NetworkAddress getAddress() const;
    // Why no address came, as the player reads it ("Name or service not known", "not a network
    // address"); empty while pending or once known.
    std::string getFailure() const;

private:
    // What a lookup hands back, read only once its job has ended.
    struct Outcome
    {
        NetworkAddress address;
        std::string failure;
    };

    NetworkJob mJob;
    std::shared_ptr<Outcome> mOutcome;
};
} // namespace brix
