/*
 * Carries out the door's decisions over a table of seats indexed like the server's slots, a short
 * list of waiters and two address allowances: one measures each host's seat time, the other paces
 * the refusals that get an answer. answer() picks the reply to a request, and seat(),
 * disconnected() and free() keep the table in step with it. Each of these tells the seat time how
 * many live remote seats the host holds. Per tick, watch() charges a seat outside the match and
 * may drop it. ready(), prepareAgain(), mayEnter() and entered() move a seat from OUTSIDE to READY
 * to IN_MATCH. All of this runs on mTick, which start() zeroes and tick() advances.
 */
#include "game/multiplayer/usher.h"

#include <algorithm>

namespace game
{
static_assert(AddressAllowances::SEAT_TICKS == Usher::MAX_SEAT_TICKS,
              "an address's seat time holds the longest stay outside the match of each of its seats");
static_assert(AddressAllowances::PORT_MEMORY >= Usher::TURN_TICKS,
              "a port asking again within its turn is known to have asked");

// Zeroing mTick is sound only because every waiter and allowance is cleared with it: their
// recorded ticks would otherwise be later than the clock.
void Usher::start(unsigned int seats)
{
    mSeats.assign(seats, Seat());
    mWaiters.clear();
    mSeatTime.clear();
    mRefusals.clear();
    mTick = 0;
    mEntryBytes = 0;
}

void Usher::tick()
{
    // The entry bytes mayEnter() grants are counted for this tick only; from the next tick on, the
    // joiners' own stream counts reported through watch() hold them.
    mEntryBytes = 0;
    ++mTick;
}

bool Usher::hasFreeSeat() const
{
    return countFreeSeats() > 0;
}

unsigned int Usher::countFreeSeats() const
{
    return static_cast<unsigned int>(
        std::count_if(mSeats.begin(), mSeats.end(), [](const Seat& seat) { return !seat.taken; }));
}

unsigned int Usher::countSeatsOutside(const std::string& address) const
{
    unsigned int seats = 0;
    for (const Seat& seat : mSeats)
        if (seat.taken && !seat.local && !seat.gone && seat.phase != IN_MATCH &&
            AddressAllowances::isSameHost(seat.address, address))
            ++seats;
    return seats;
}

// A refusal from the host's checks skips the seating rules and goes straight to the pacing below.
// Only a seated request returns without spending one of the address's refusals.
unsigned int Usher::answer(const std::string& address, unsigned int refusal)
{
    if (refusal == 0)
    {
        const unsigned int share = mSeatTime.owes(address, mTick) ? 1 : PEOPLE;
        if (!hasFreeSeat())
            refusal = SERVER_FULL;
        else if (countSeatsOutside(address) >= share || waitsBefore(address))
        {
            // Noted whether or not the refusal is then answered, so a request dropped unanswered
            // still keeps its port's turn.
            noteWaiter(address, mRefusals.hasAskedLately(address, mTick));
            refusal = ADDRESS_BUSY;
        }
        // One with no seat time left would be dropped at its first tick once it took the last
        // seat but one: it is not seated then either.
        else if (!mSeatTime.hasSeat(address, mTick) &&
                 countFreeSeats() <= (mSeatTime.getSeatTimeLeft(address, mTick) == 0 ? 2u : 1u))
            refusal = SEAT_TIME_SPENT;
        else
        {
            forgetWaiter(address);
            return 0;
        }
    }
    return mRefusals.takeRefusal(address, mTick) ? refusal : UNANSWERED;
}

// Each address and port has at most one waiter, because noteWaiter() reuses an existing entry. A
// lapsed own entry counts as none, so any same-host waiter who has asked twice blocks the asker.
bool Usher::waitsBefore(const std::string& address) const
{
    // One who let his turn lapse begins again: he has no place before anybody.
    const Waiter* own = nullptr;
    for (const Waiter& waiter : mWaiters)
        if (waiter.address == address && mTick - waiter.last <= TURN_TICKS)
            own = &waiter;
    for (const Waiter& waiter : mWaiters)
        if (&waiter != own && waiter.asks >= 2 && mTick - waiter.last <= TURN_TICKS &&
            AddressAllowances::isSameHost(waiter.address, address) && (!own || waiter.first < own->first))
            return true;
    return false;
}

// A lapsed entry of the same address is reset to asks 0 and then counted up to 1, as if new. A
// second request within the turn brings asks to 2, and that takes the turn.
void Usher::noteWaiter(const std::string& address, bool again)
{
    auto lapsed = [this](const Waiter& waiter) { return mTick - waiter.last > TURN_TICKS; };
    for (Waiter& waiter : mWaiters)
        if (waiter.address == address)
        {
            // One who let his turn lapse begins again.
            if (lapsed(waiter))
                waiter = Waiter{address, mTick, mTick, 0};
            waiter.last = mTick;
            ++waiter.asks;
            return;
        }
    // A port that asked lately asks again, though its place went to another.
    const Waiter noted{address, mTick, mTick, again ? 2u : 1u};
    unsigned int neighbours = 0;
    Waiter* neighbour = nullptr;
    Waiter* gone = nullptr;
    for (Waiter& waiter : mWaiters)
        if (lapsed(waiter))
        {
            if (!gone || waiter.last < gone->last)
                gone = &waiter;
        }
        else if (AddressAllowances::isSameHost(waiter.address, address))
        {
            ++neighbours;
            if (again && waiter.asks < 2 && (!neighbour || waiter.first > neighbour->first))
                neighbour = &waiter;
        }
    // When the host's noted waiters are full, or the list is full with none lapsed, the newcomer
    // can only replace a once-asked neighbour, and only when his port asked lately. Otherwise he
    // is not noted.
    if (neighbours >= MAX_ADDRESS_WAITERS || (mWaiters.size() >= MAX_WAITERS && !gone))
    {
        if (neighbour)
            *neighbour = noted;
    }
    else if (mWaiters.size() < MAX_WAITERS)
        mWaiters.push_back(noted);
    else
        *gone = noted;
}

void Usher::forgetWaiter(const std::string& address)
{
    // Matches the full address with its port, so the other waiters of the same host keep their
    // places.
    mWaiters.erase(std::remove_if(mWaiters.begin(), mWaiters.end(),
                                  [&](const Waiter& waiter) { return waiter.address == address; }),
                   mWaiters.end());
}

void Usher::seat(unsigned int seat, const std::string& address, bool local)
{
    if (seat >= mSeats.size())
        return;
    Seat& taken = mSeats[seat];
    taken = Seat();
    taken.taken = true;
    taken.local = local;
    taken.address = address;
    taken.receiving = local;
    // Starting the stall clock at seating means a new seat's stream is not skipped as stalled
    // before it ever carried bytes.
    taken.streamMoved = mTick;
    if (!local)
        holdSeats(address);
}

void Usher::disconnected(unsigned int index, unsigned int reason)
{
    if (index >= mSeats.size() || !mSeats[index].taken || mSeats[index].local)
        return;
    Seat& seat = mSeats[index];
    // Ended, by a time-out or its own goodbye, before it ever acknowledged what it was sent: a seat
    // taken back.
    if (!seat.gone && !seat.receiving)
        takeBack(seat);
    seat.gone = true;
    // Called after gone is set, so the seat time no longer sizes the address's share by this seat.
    holdSeats(seat.address);
}

void Usher::free(unsigned int seat)
{
    if (seat >= mSeats.size())
        return;
    // Copied before the reset, because holdSeats() needs the address once the seat no longer
    // counts.
    const Seat freed = mSeats[seat];
    mSeats[seat] = Seat();
    if (freed.taken && !freed.local)
        holdSeats(freed.address);
}

void Usher::holdSeats(const std::string& address)
{
    // Unlike countSeatsOutside(), this counts seats in the match too. The seat time is sized by
    // every live remote seat of the host.
    const unsigned int held = static_cast<unsigned int>(
        std::count_if(mSeats.begin(), mSeats.end(),
                      [&](const Seat& seat) {
                          return seat.taken && !seat.local && !seat.gone &&
                                 AddressAllowances::isSameHost(seat.address, address);
                      }));
    mSeatTime.holdSeats(address, held, mTick);
}

bool Usher::isReceiving(unsigned int seat) const
{
    return seat < mSeats.size() && mSeats[seat].receiving;
}

void Usher::takeBack(Seat& seat)
{
    mSeatTime.takeBackSeat(seat.address, mTick);
}

unsigned int Usher::watch(unsigned int index, const Watch& watch)
{
    if (index >= mSeats.size() || !mSeats[index].taken || mSeats[index].local || mSeats[index].gone)
        return 0;
    Seat& seat = mSeats[index];
    seat.receiving = seat.receiving || watch.receiving;
    // An empty stream counts as moving. Only a stream that holds bytes and acknowledges none of
    // them lets STREAM_STALL run out.
    if (watch.acknowledged != seat.streamAcknowledged || watch.unacknowledged == 0)
    {
        seat.streamAcknowledged = watch.acknowledged;
        seat.streamMoved = mTick;
    }
    seat.streamEntries = watch.entries;
    // Waiting to enter costs nothing; only a seat that receives can have said it is ready.
    if (!watch.matchThere || seat.phase == IN_MATCH || (seat.phase == READY && seat.receiving))
        return 0;
    // Once prepared, it is outside only for the host's restarts.
    if (!seat.everPrepared)
    {
        // A seat that never said it was prepared is charged one tick of its address's seat time.
        // With none left it is dropped only while at most one seat is free; otherwise it goes on
        // within its own limit.
        if (mSeatTime.takeSeatTime(seat.address, mTick))
            ++seat.seatTimeTaken;
        else if (countFreeSeats() <= 1)
        {
            takeBack(seat);
            return SEAT_TIME_SPENT;
        }
    }
    // Example: a seat sent a three-block level has levelTicks 60, so it is dropped on the tick
    // that brings handshakeTicks to 1861.
    if (++seat.handshakeTicks > HANDSHAKE_TIMEOUT + seat.levelTicks)
    {
        takeBack(seat);
        return TIMEOUT;
    }
    return 0;
}

void Usher::levelSent(unsigned int seat, unsigned int bytes)
{
    // A seat still counting from before a restart has the largest level's ticks it was sent, not
    // their sum: the host's restarts stretch no limit.
    if (seat < mSeats.size())
        mSeats[seat].levelTicks =
            std::max(mSeats[seat].levelTicks,
                     (bytes + EventProxy::QUEUE_BLOCK_SIZE - 1) / EventProxy::QUEUE_BLOCK_SIZE * LEVEL_BLOCK_TICKS);
}

void Usher::ready(unsigned int seat)
{
    // A repeated readiness is ignored, so readyAt keeps the seat's place in the queue.
    if (seat >= mSeats.size() || mSeats[seat].phase != OUTSIDE)
        return;
    mSeats[seat].phase = READY;
    mSeats[seat].everPrepared = true;
    mSeats[seat].readyAt = mTick;
}

void Usher::prepareAgain(unsigned int seat)
{
    if (seat >= mSeats.size())
        return;
    Seat& again = mSeats[seat];
    again.phase = OUTSIDE;
    // Entry bytes granted for the old match are given up, and mayEnter() must grant them again.
    again.admitted = false;
    // A seat that never said it was prepared keeps counting: restarts keep no squatter.
    if (again.everPrepared)
    {
        again.handshakeTicks = 0;
        again.levelTicks = 0;
    }
}

bool Usher::mayEnter(unsigned int index, unsigned int bytes)
{
    if (index >= mSeats.size() || mSeats[index].phase != READY || !mSeats[index].receiving)
        return false;
    const Seat& seat = mSeats[index];
    // A local seat passes the queue and the stream checks. No seat waits behind a local one,
    // because local seats are skipped as someone ahead.
    if (!seat.local)
    {
        for (unsigned int other = 0; other < mSeats.size(); ++other)
        {
            const Seat& ahead = mSeats[other];
            if (!ahead.local && !ahead.gone && ahead.phase == READY && ahead.receiving && !ahead.admitted &&
                (ahead.readyAt < seat.readyAt || (ahead.readyAt == seat.readyAt && other < index)))
                return false;
        }
        for (const Seat& joiner : mSeats)
            if (joiner.taken && !joiner.local && joiner.phase == IN_MATCH &&
                mTick - joiner.streamMoved < STREAM_STALL &&
                joiner.streamEntries + mEntryBytes + bytes > EventProxy::ENTRY_RESERVE)
                return false;
    }
    mEntryBytes += bytes;
    mSeats[index].admitted = true;
    return true;
}

void Usher::entered(unsigned int index)
{
    if (index >= mSeats.size())
        return;
    Seat& seat = mSeats[index];
    seat.phase = IN_MATCH;
    seat.admitted = false;
    seat.handshakeTicks = 0;
    seat.levelTicks = 0;
    // In the match, its time outside it costs its address nothing.
    if (!seat.local)
        mSeatTime.giveSeatTime(seat.address, seat.seatTimeTaken, mTick);
    seat.seatTimeTaken = 0;
}

unsigned int Usher::getSeatTimeLeft(const std::string& address) const
{
    return mSeatTime.getSeatTimeLeft(address, mTick);
}

bool Usher::owes(const std::string& address) const
{
    return mSeatTime.owes(address, mTick);
}
} // namespace game
