#include "network/networklookup.h"
#include "toolkit/log.h"

namespace brix
{
bool NetworkLookup::start(const std::string& text)
{
    clear();
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::string host;
    unsigned short port = 0;
    if (!NetworkAddress::parse(text, outcome->address, host, port))
    {
        outcome->failure = "not a network address";
        mOutcome = outcome;
        return false;
    }
    if (host.empty())
    {
        mOutcome = outcome;
        return true;
    }
    // The resolver keeps its own time-out and cannot be interrupted: a cancelled lookup is left
    // to end on its own, and its answer is dropped with the outcome only it still holds.
    const bool started = mJob.start(
        [outcome, host, port](NetworkJob::Control& control)
        {
            outcome->failure = NetworkAddress::lookUp(host, port, outcome->address);
            if (!outcome->failure.empty() && !control.isCancelled())
                Log::error("Host name '%s' resolving failed: %s", host.c_str(), outcome->failure.c_str());
        },
        0);
    if (!started)
        outcome->failure = "no network thread";
    mOutcome = outcome;
    return true;
}

void NetworkLookup::clear()
{
    mJob.cancel();
    mOutcome.reset();
}

NetworkAddress NetworkLookup::getAddress() const
{
    if (!mOutcome || mJob.isRunning())
        return NetworkAddress();
    return mOutcome->address;
}

std::string NetworkLookup::getFailure() const
{
    if (!mOutcome || mJob.isRunning())
        return std::string();
    return mOutcome->failure;
}
} // namespace brix
