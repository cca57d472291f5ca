/*
 * Keeps per-host rate limits in a table of at most MAX_ADDRESSES entries, each holding
 * token-bucket Allowances for requests, downloads, refusals and seat time. An address is cut to
 * the part before its last ':', so addresses of one host that differ after it share one entry. An
 * Allowance regains one unit per interval of ticks, counted lazily from mSince whenever it is next
 * touched, and all tick differences are unsigned. A full table reuses an entry that holds nothing,
 * then the least recently heard one, and gives up entries owing seat time last. A two-generation
 * hashed bit set remembers the exact addresses seen lately, so that refusals are split into two
 * budgets.
 */
#include "game/multiplayer/addressallowances.h"

#include <algorithm>
#include <functional>

namespace game
{
unsigned int AddressAllowances::Allowance::left(unsigned int tick, unsigned int burst,
                                                unsigned int interval) const
{
    // A full allowance reports burst without reading mSince, which is reset to the current tick
    // only on its next regain.
    if (mLeft >= burst)
        return burst;
    // Unsigned subtraction stays correct across wrap-around. With interval 10, mLeft 2, burst 5
    // and 35 ticks gone, 3 units are regained and 5 is reported.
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
    // mSince advances by whole intervals only, so the remainder still counts: 35 ticks at interval
    // 10 regain 3 and keep 5 ticks towards the next unit.
    mSince += regained * interval;
    // Once full, the clock restarts at this tick, so time spent full is never banked.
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

void AddressAllowances::Allowance::takeAway(unsigned int count, unsigned int tick, unsigned int burst,
                                            unsigned int interval)
{
    regain(tick, burst, interval);
    // Floors at zero rather than wrapping.
    mLeft = mLeft > count ? mLeft - count : 0;
}

void AddressAllowances::Allowance::give(unsigned int count, unsigned int tick, unsigned int burst,
                                        unsigned int interval)
{
    regain(tick, burst, interval);
    // count is clamped to burst first, and mLeft is at most burst after regain, so the sum is
    // bounded before the final clamp.
    mLeft = std::min(burst, mLeft + std::min(count, burst));
}

AddressAllowances::AddressAllowances()
{
    // Reserving the maximum keeps pointers to entries valid while emplace_back fills the table.
    mEntries.reserve(MAX_ADDRESSES);
}

std::string AddressAllowances::hostOf(const std::string& address)
{
    // Without a ':', rfind gives npos and the whole address is kept; 'a.b:5' gives 'a.b'.
    return address.substr(0, address.rfind(':'));
}

const AddressAllowances::Entry* AddressAllowances::find(const std::string& host) const
{
    for (const Entry& entry : mEntries)
        if (entry.host == host)
            return &entry;
    return nullptr;
}

bool AddressAllowances::holdsNothing(const Entry& entry, unsigned int tick)
{
    // True only when every allowance is full and no seat time is owed, so the entry is
    // indistinguishable from a fresh one and reusing it loses nothing.
    return entry.requests.left(tick, ADDRESS_REQUEST_BURST, ADDRESS_REQUEST_INTERVAL) ==
               ADDRESS_REQUEST_BURST &&
           entry.downloads.left(tick, DOWNLOAD_BURST, DOWNLOAD_INTERVAL) == DOWNLOAD_BURST &&
           entry.refusals.left(tick, REFUSAL_BURST, REFUSAL_INTERVAL) == REFUSAL_BURST &&
           entry.newPortRefusals.left(tick, REFUSAL_BURST, REFUSAL_INTERVAL) == REFUSAL_BURST &&
           entry.seatTime.left(tick, entry.seatTimeSize, SEAT_INTERVAL) == entry.seatTimeSize &&
           !isOwing(entry, tick);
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
            // One that holds nothing first, then the one heard from least recently; one that
            // owes seat time last: a stranger's other addresses never make it forget his debt.
            auto rank = [tick](const Entry& entry) {
                return holdsNothing(entry, tick) ? 0 : isOwing(entry, tick) ? 2 : 1;
            };
            found = &*std::min_element(mEntries.begin(), mEntries.end(),
                                       [&](const Entry& a, const Entry& b)
                                       {
                                           if (rank(a) != rank(b))
                                               return rank(a) < rank(b);
                                           // A larger tick - heard means older, so min_element
                                           // picks the least recently heard entry of the lowest
                                           // rank.
                                           return tick - a.heard > tick - b.heard;
                                       });
            *found = Entry();
        }
        found->host = host;
    }
    // Each lookup through entry counts as hearing from the host, which sets its eviction order.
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
    // An unknown host counts as a full allowance, so the check creates no entry.
    return !found || found->downloads.left(tick, DOWNLOAD_BURST, DOWNLOAD_INTERVAL) > 0;
}

bool AddressAllowances::takeDownload(const std::string& address, unsigned int tick)
{
    return entry(address, tick).downloads.take(tick, DOWNLOAD_BURST, DOWNLOAD_INTERVAL);
}

bool AddressAllowances::takeRefusal(const std::string& address, unsigned int tick)
{
    // A full table makes room without the pool only where an entry holds nothing.
    const bool pooled = mEntries.size() >= MAX_ADDRESSES && !find(hostOf(address)) &&
                        std::none_of(mEntries.begin(), mEntries.end(),
                                     [tick](const Entry& entry) { return holdsNothing(entry, tick); });
    // Answered from the pool, it takes no place: every entry holds what an address spent lately.
    if (pooled)
        return mNewcomerRefusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL);
    Entry& found = entry(address, tick);
    // The exact address seen lately draws on refusals; another address of the same host draws on
    // newPortRefusals, so the two have separate budgets.
    if (askedLately(address, tick))
        return found.refusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL);
    return found.newPortRefusals.take(tick, REFUSAL_BURST, REFUSAL_INTERVAL);
}

bool AddressAllowances::hasAskedLately(const std::string& address, unsigned int tick) const
{
    const unsigned int words = ASKED_BITS / 64;
    // Two generations gone by: nothing is recent.
    if (mAsked[0].size() != words || tick - mAskedSince >= 2 * PORT_MEMORY)
        return false;
    // Addresses are hashed to one bit, so two addresses that share a bit read as one.
    const size_t bit = std::hash<std::string>()(address) % ASKED_BITS;
    const unsigned long long mask = 1ull << (bit % 64);
    // One generation gone by: this one is the last.
    if (tick - mAskedSince >= PORT_MEMORY)
        return (mAsked[0][bit / 64] & mask) != 0;
    return ((mAsked[0][bit / 64] | mAsked[1][bit / 64]) & mask) != 0;
}

bool AddressAllowances::askedLately(const std::string& address, unsigned int tick)
{
    const bool asked = hasAskedLately(address, tick);
    const unsigned int words = ASKED_BITS / 64;
    if (mAsked[0].size() != words)
    {
        // Allocated lazily on first use, including after clear, and the first generation starts at
        // this tick.
        mAsked[0].assign(words, 0);
        mAsked[1].assign(words, 0);
        mAskedSince = tick;
    }
    if (tick - mAskedSince >= PORT_MEMORY)
    {
        if (tick - mAskedSince >= 2 * PORT_MEMORY)
            std::fill(mAsked[0].begin(), mAsked[0].end(), 0);
        // The current half becomes the previous one, and a fresh current half starts at this tick.
        std::swap(mAsked[0], mAsked[1]);
        std::fill(mAsked[0].begin(), mAsked[0].end(), 0);
        mAskedSince = tick;
    }
    const size_t bit = std::hash<std::string>()(address) % ASKED_BITS;
    // Marked only after reading, so the first call for an address returns false.
    mAsked[0][bit / 64] |= 1ull << (bit % 64);
    return asked;
}

bool AddressAllowances::isOwing(const Entry& entry, unsigned int tick)
{
    // The flag alone is not enough: once the seat time has been regained in full, the address no
    // longer owes.
    return entry.owesSeatTime &&
           entry.seatTime.left(tick, entry.seatTimeSize, SEAT_INTERVAL) < entry.seatTimeSize;
}

bool AddressAllowances::owes(const std::string& address, unsigned int tick) const
{
    const Entry* found = find(hostOf(address));
    return found && isOwing(*found, tick);
}

unsigned int AddressAllowances::getSeatTimeLeft(const std::string& address, unsigned int tick) const
{
    const Entry* found = find(hostOf(address));
    // An unknown host reports the least size, SEAT_TIME, in full.
    return found ? found->seatTime.left(tick, found->seatTimeSize, SEAT_INTERVAL) : SEAT_TIME;
}

bool AddressAllowances::hasSeat(const std::string& address, unsigned int tick) const
{
    const Entry* found = find(hostOf(address));
    return !found ||
           (found->seatTime.left(tick, found->seatTimeSize, SEAT_INTERVAL) > 0 && !isOwing(*found, tick));
}

bool AddressAllowances::takeSeatTime(const std::string& address, unsigned int tick)
{
    Entry& found = entry(address, tick);
    // The owing flag is refreshed before taking, so a debt that has been regained in full clears
    // it, while one still short keeps it.
    found.owesSeatTime = isOwing(found, tick);
    return found.seatTime.take(tick, found.seatTimeSize, SEAT_INTERVAL);
}

void AddressAllowances::giveSeatTime(const std::string& address, unsigned int ticks, unsigned int tick)
{
    Entry& found = entry(address, tick);
    found.seatTime.give(ticks, tick, found.seatTimeSize, SEAT_INTERVAL);
}

void AddressAllowances::holdSeats(const std::string& address, unsigned int seats, unsigned int tick)
{
    const unsigned int size = std::max(PEOPLE, seats) * SEAT_TICKS;
    // An address of the least size that the table does not hold has nothing to keep.
    if (size == SEAT_TIME && !find(hostOf(address)))
        return;
    Entry& found = entry(address, tick);
    // A seat more brings its time; fewer keep what fits the smaller size, or, while the address
    // owes, take away all the time they brought, so that what they spent stays owed.
    if (size > found.seatTimeSize)
        found.seatTime.give(size - found.seatTimeSize, tick, size, SEAT_INTERVAL);
    else if (isOwing(found, tick))
        found.seatTime.takeAway(found.seatTimeSize - size, tick, found.seatTimeSize, SEAT_INTERVAL);
    // Set last, so the give and takeAway above are bounded by the right size.
    found.seatTimeSize = size;
}

void AddressAllowances::takeBackSeat(const std::string& address, unsigned int tick)
{
    // This counts as owing only while the seat time is short of its size, as isOwing checks.
    entry(address, tick).owesSeatTime = true;
}

void AddressAllowances::clear()
{
    mEntries.clear();
    // The shared newcomer pool is refilled along with the table.
    mNewcomerRefusals = Allowance(REFUSAL_BURST);
    // Emptied halves make the next askedLately reallocate them and start a new generation.
    mAsked[0].clear();
    mAsked[1].clear();
}
} // namespace game
