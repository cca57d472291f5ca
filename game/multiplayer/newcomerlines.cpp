/*
 * Decides, per seat and per visit, whether lines about players coming and going are shown,
 * spending an allowance that refills by one new player per interval, up to BURST. allow spends the
 * allowance on the first line of a new visit or withholds the visit and keeps a trimmed list of
 * its lines. release later shows a withheld visit that still holds its seat, and admit marks a
 * visit as shown outright.
 */
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/playermanager.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <algorithm>

namespace game
{
NewcomerLines::NewcomerLines()
    : mSeats(PlayerManager::MAX_PLAYERS),
      mWithheldLines(brix::Log::INFO, "lines of players coming and going withheld")
{
}

void NewcomerLines::reset(unsigned int interval)
{
    mSeats.assign(PlayerManager::MAX_PLAYERS, Seat());
    mInterval = interval;
    mAllowance = BURST;
    mSince = brix::Thread::timer();
}

// Refills by whole intervals only and keeps the remainder. For example, with an interval of 4000,
// mSince at 1000, now at 9500 and an allowance of 0, two come back and mSince moves to 9000. While
// the allowance is full, mSince follows now, so the next spend starts a fresh interval.
void NewcomerLines::regain(unsigned int now)
{
    if (mAllowance == BURST)
        mSince = now;
    else if (now - mSince >= mInterval)
    {
        const unsigned int regained = (now - mSince) / mInterval;
        mAllowance = std::min(BURST, mAllowance + regained);
        mSince += regained * mInterval;
    }
}

bool NewcomerLines::allow(unsigned int index, unsigned int visit, const std::string& text)
{
    if (index < 1 || index > mSeats.size())
        return false;
    if (mInterval == 0)
        return true;
    Seat& seat = mSeats[index - 1];
    // Only the first line of a visit spends the allowance or is withheld. A new withheld visit
    // drops the lines held for the one before it.
    if (visit != seat.shown && visit != seat.withheld)
    {
        const unsigned int now = brix::Thread::timer();
        regain(now);
        if (mAllowance > 0)
        {
            --mAllowance;
            seat.shown = visit;
        }
        else
        {
            seat.withheld = visit;
            seat.withheldSince = now;
            seat.held.clear();
        }
    }
    if (visit == seat.shown)
        return true;
    // Full, the oldest pair after the first line goes (an entry and a leaving, or a leaving and
    // an entry, both past): what is kept still ends as the visit stands.
    if (seat.held.size() >= MAX_HELD)
        seat.held.erase(seat.held.begin() + 1, seat.held.begin() + 3);
    // With MAX_HELD at 4, held lines a b c d become a d before the new line e is added, giving a d
    // e.
    seat.held.push_back(text);
    if (mWithheldLines.allow())
        brix::Log::info("Line withheld: %s", text.c_str());
    return false;
}

void NewcomerLines::admit(unsigned int index, unsigned int visit)
{
    if (index < 1 || index > mSeats.size())
        return;
    Seat& seat = mSeats[index - 1];
    seat.shown = visit;
    // This visit now counts as shown, so release never hands out its withheld lines.
    if (seat.withheld == visit)
        seat.held.clear();
}

std::vector<std::string> NewcomerLines::release(const PlayerManager& players)
{
    std::vector<std::string> lines;
    if (mInterval == 0)
        return lines;
    const unsigned int now = brix::Thread::timer();
    for (unsigned int index = 1; index <= mSeats.size(); ++index)
    {
        Seat& seat = mSeats[index - 1];
        if (seat.held.empty())
            continue;
        // A visit that is over, or that has not lasted an interval yet, stays withheld.
        if (seat.withheld == seat.shown || !players.getPlayer(index) ||
            players.getSeatVisit(index) != seat.withheld)
        {
            // Only a seat that has moved on to another visit loses its lines. A missing player
            // whose visit is unchanged keeps them for a later call.
            if (players.getSeatVisit(index) != seat.withheld)
                seat.held.clear();
            continue;
        }
        if (now - seat.withheldSince < mInterval)
            continue;
        regain(now);
        // Seats later in order wait for a later call; lines already gathered are still returned.
        if (mAllowance == 0)
            return lines;
        --mAllowance;
        seat.shown = seat.withheld;
        lines.insert(lines.end(), seat.held.begin(), seat.held.end());
        seat.held.clear();
    }
    return lines;
}

void NewcomerLines::report()
{
    mWithheldLines.report();
}
} // namespace game
