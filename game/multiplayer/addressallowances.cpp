#include "game/multiplayer/addressallowances.h"

#include <algorithm>
#include <cstdlib>

namespace game
{
unsigned int AddressAllowances::Allowance::left(unsigned int tick, unsigned int burst,
                                                unsigned int interval) const
{
    if (mLeft >= burst)
        return burst;
    const unsigned int regained = (tick - mSince) / interval;
    return std::min(burst, mLeft + regained);
}

void AddressAllowances::Allowance::regain(unsigned int tick, unsigned int burst, unsigned int interval)
{
    if (mLeft >= burst)
    {
        // Full: the interval towards the next runs from the first taken.
        mLeft = burst;
        mSince = tick;
        return;
    }
    const unsigned int regained = (tick - mSince) / interval;
    mLeft = std::min(burst, mLeft + regained);
    mSince += regained * interval;
    if (mLeft == burst)
        mSince = tick;
}

bool AddressAllowances::Allowance::take(unsigned int tick, unsigned int burst, unsigned int interval)
{
    regain(tick, burst, interval);
    if (mLeft == 0)
        return false;
    --mLeft;
    return true;
}

void AddressAllowances::Allowance::give(unsigned int count, unsigned int tick, unsigned int burst,
                                        unsigned int interval)
{
    regain(tick, burst, interval);
    mLeft = std::min(burst, mLeft + std::min(count, burst));
}

AddressAllowances::AddressAllowances()
{
    mEntries.reserve(MAX_ADDRESSES);
}

std::string AddressAllowances::hostOf(const std::string& address)
{
    return address.substr(0, address.rfind(':'));
}

const AddressAllowances::Entry* AddressAllowances::find(const std::string& host) const
{
    for (const Entry& entry : mEntries)
        if (entry.host == host)
            return &entry;
    return nullptr;
}

AddressAllowances::Entry& AddressAllowances::entry(const std::string& address, unsigned int tick)
{
    const std::string host = hostOf(address);
    Entry* found = const_cast<Entry*>(find(host));
    if (!found)
    {
        if (mEntries.size() < MAX_ADDRESSES)
            found = &mEntries.emplace_back();
        else
        {
            // One that owes seat time goes last: a stranger's other addresses never make it
            // forget what he owes.
            found = &*std::max_element(mEntries.begin(), mEntries.end(),
                                       [tick](const Entry& a, const Entry& b)
                                       {
                                           if (owes(a, tick) != owes(b, tick))
                                               return owes(a, tick);
                                           return tick - a.heard < tick - b.heard;
                                       });
            *found = Entry();
        }
        found->host = host;
    }
    found->heard = tick;
    return *found;
}

bool AddressAllowances::takeRequest(const std::string& address, unsigned int tick)
{
    return entry(address, tick).requests.take(tick, ADDRESS_REQUEST_BURST, ADDRESS_REQUEST_INTERVAL);
}

bool AddressAllowances::hasDownload(const std::string& address, unsigned int tick) const
{
    const Entry* found = find(hostOf(address));
    return !found || found->downloads.left(tick, DOWNLOAD_BURST, DOWNLOAD_INTERVAL) > 0;
}

bool AddressAllowances::takeDownload(const std::string& address, unsigned int tick)
{
    return entry(address, tick).downloads.take(tick, DOWNLOAD_BURST, DOWNLOAD_INTERVAL);
}

bool AddressAllowances::takeRefusal(const std::string& address, unsigned int tick)
{
    // A full table makes room only for an address the pool answers.
    const bool pooled = mEntries.size() >= MAX_ADDRESSES && !find(hostOf(address));
    if (pooled && !mNewcomerRefusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL))
        return false;
    Entry& found = entry(address, tick);
    const size_t colon = address.rfind(':');
    const unsigned short port =
        colon == std::string::npos ? 0 : static_cast<unsigned short>(std::atoi(address.c_str() + colon + 1));
    const unsigned int asked = std::min<unsigned int>(found.askedPortCount, ASKED_PORTS);
    if (std::find(found.askedPorts.begin(), found.askedPorts.begin() + asked, port) !=
        found.askedPorts.begin() + asked)
        return found.refusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL);
    found.askedPorts[found.askedPortCount++ % ASKED_PORTS] = port;
    // The pool answered the first request of an address it made room for.
    if (pooled)
        return true;
    return found.newPortRefusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL);
}

bool AddressAllowances::owes(const Entry& entry, unsigned int tick)
{
    return entry.owesSeatTime && entry.seatTime.left(tick, SEAT_TIME, SEAT_INTERVAL) < SEAT_TIME;
}

bool AddressAllowances::hasSeat(const std::string& address, unsigned int tick) const
{
    const Entry* found = find(hostOf(address));
    return !found || (found->seatTime.left(tick, SEAT_TIME, SEAT_INTERVAL) > 0 && !owes(*found, tick));
}

bool AddressAllowances::takeSeatTime(const std::string& address, unsigned int tick)
{
    Entry& found = entry(address, tick);
    found.owesSeatTime = owes(found, tick);
    return found.seatTime.take(tick, SEAT_TIME, SEAT_INTERVAL);
}

void AddressAllowances::giveSeatTime(const std::string& address, unsigned int ticks, unsigned int tick)
{
    entry(address, tick).seatTime.give(ticks, tick, SEAT_TIME, SEAT_INTERVAL);
}

void AddressAllowances::takeBackSeat(const std::string& address, unsigned int tick)
{
    entry(address, tick).owesSeatTime = true;
}

void AddressAllowances::clear()
{
    mEntries.clear();
    mNewcomerRefusals = Allowance(REFUSAL_BURST);
}
} // namespace game
