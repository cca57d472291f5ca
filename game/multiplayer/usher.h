#pragma once
#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/eventproxy.h"

#include <string>
#include <vector>

namespace game
{
// The host's door: who of those asking is given a seat, who waits and in what order, how long
// a seat may stay outside the match, and when a seat ready to play steps into it. The server
// asks it at each of these moments and carries out what it says; it decides nothing of the kind
// itself. Seats are numbered as the server's slots; local seats (clients in this process) only
// take their place and are never limited. The clock is the server's ticks (tick() once each).
// The network layer asks only for a connection that has echoed the host's proof for its address
// and port: a request's address is its own, and a seat counts for it from the moment it is given.
//
// Who is seated. A request that passed the host's checks (data, version, password) is refused:
// - SERVER_FULL (103) when no seat is free;
// - ADDRESS_BUSY (104, "wait, you will be let in") when its address (IP, any port) holds as many
//   seats outside the match as it may: PEOPLE, or one while it owes seat time; or when another
//   of its address waits his turn before it (see turns);
// - SEAT_TIME_SPENT (105) when its address owes seat time and one seat at most is free, or has
//   none left and two at most are free: the last free seat goes to an address that owes
//   nothing, and one with no time left at all is not seated to be dropped at its first tick;
// and seated otherwise.
//
// Turns. Whoever of an address is refused ADDRESS_BUSY waits, from his first request on that
// port, and keeps his turn while he asks again from the same port within TURN_TICKS of his last
// request; one who let it lapse begins again, behind those who kept theirs. Once he asked
// twice, a request of his address from another port is not seated before him: the longest
// waiting goes first, then in the order they began to wait. A seat taken back, coming back,
// waits from then on like anybody else; a port that never asks again holds no turn. At most
// MAX_ADDRESS_WAITERS of an address are noted, MAX_WAITERS in all. A waiter makes room only
// once his turn lapsed, or for one of his own address who asks again from a port that asked
// lately (AddressAllowances::hasAskedLately) while he himself asked only once, the one who
// began last first: strangers of other addresses never push a joiner out, and neighbours asking
// from new port after new port never keep him from a turn, which his second request takes.
// Past MAX_ADDRESS_WAITERS with a turn, an address's next waiter is noted once one of them is
// seated. TURN_TICKS is twice the game client's pause before asking again
// (Client::ADDRESS_BUSY_RETRY, counted from when the refusal reaches him): his next request
// reaches the door that pause after his last, plus the refusal's way to him, the round trip of
// the host's proof and a second for each connect packet a lossy line loses, which the other
// half leaves room for.
//
// How long a joiner told ADDRESS_BUSY waits, while the host does not restart: his second
// request, a turn after his first, takes his turn; the seats his address holds outside the
// match leave within a seat's limit; the waiters of his address before him each ask within a
// turn and then hold a seat a seat's limit at most, one at a time while the address owes; and
// he asks within a turn after the last. Before the first past the noted waiters wait all
// MAX_ADDRESS_WAITERS of them: he is noted once one of them is seated, who still holds that
// seat. So MAX_BUSY_WAIT, which the game's client waits (Client::ADDRESS_BUSY_PATIENCE) before
// it gives up. One with more of his address before him waits a seat's limit longer for each,
// and may be given up first: there is no bound on how many share an address.
//
// How long a seat stays outside the match. While a match is there to join, a remote seat that
// is neither in it nor ready to enter it (it said it is prepared) spends its own limit,
// HANDSHAKE_TIMEOUT ticks plus LEVEL_BLOCK_TICKS for each block of the largest level it was
// sent since it was last prepared (a restart resends a level, and stretches no limit), and,
// until it first says it is prepared, its address's seat time (AddressAllowances, sized by the
// seats the address holds). Past its limit it is dropped with TIMEOUT; past its address's seat
// time, while one seat at most is free, with SEAT_TIME_SPENT. Either puts the address in debt,
// and so does a seat whose connection ends, timed out (brix::NetworkServer::RECEIVE_PROOF_TIMEOUT)
// or by its goodbye, before it showed it receives (it acknowledged nothing it was sent). A seat
// whose connection ended counts for its address no more, in its share or its seat time's size.
// Waiting to enter the match costs neither. A host's restart gives a seat that was ever prepared
// its limit anew and costs it none of its address's seat time: the host's wait is never the
// player's cost. A seat that enters the match gives its address back the seat time it took.
//
// Entering the match. Seats ready to enter go in the order they became ready, none passing
// another that has not yet been let in. A seat's entry (its name, then its entry and the departure to come:
// about 16 bytes and its name) enters while every joiner in the match whose event stream moves has room for
// it in EventProxy::ENTRY_RESERVE, the stream's room for entries and departures that no chat or name takes; a
// stream that acknowledged nothing for STREAM_STALL ticks while it held bytes is not waited for. So a
// newcomer waits only for what the streams carry, and any stream that moves lets him in within a few of its
// round trips.
//
// Refusals are answered at a person's pace for each address (AddressAllowances::takeRefusal),
// the rest dropped unanswered. Main thread only.
class Usher
{
public:
    // The reasons the door gives, as a client is told them.
    static constexpr unsigned int TIMEOUT = 1;
    static constexpr unsigned int SERVER_FULL = 103;
    static constexpr unsigned int ADDRESS_BUSY = 104;
    static constexpr unsigned int SEAT_TIME_SPENT = 105;
    // The answer to a request that gets none (brix::NetworkServer::UNANSWERED).
    static constexpr unsigned int UNANSWERED = 0xFFFFFFFF;

    // Seats of one address outside the match at once.
    static constexpr unsigned int PEOPLE = AddressAllowances::PEOPLE;
    // A seat's own limit outside the match (45 s), and what each block of a level sent to it
    // adds: over a line of 300 ms round trip that loses 10% each way a block takes about 17
    // ticks, so the largest level (MAX_LEVEL_TICKS) has 64.5 s.
    static constexpr unsigned int HANDSHAKE_TIMEOUT = 1800;
    static constexpr unsigned int LEVEL_BLOCK_TICKS = 20;
    static constexpr unsigned int MAX_LEVEL_TICKS =
        (EventProxy::SYSTEM_EVENT_SIZE + EventProxy::QUEUE_BLOCK_SIZE - 1) / EventProxy::QUEUE_BLOCK_SIZE *
        LEVEL_BLOCK_TICKS;
    // The longest a remote seat stays outside a match that is there (109.5 s).
    static constexpr unsigned int MAX_SEAT_TICKS = HANDSHAKE_TIMEOUT + MAX_LEVEL_TICKS;
    // A stream that acknowledged nothing these ticks (5 s) while it held bytes is not waited for.
    static constexpr unsigned int STREAM_STALL = 200;
    // A waiter keeps his turn while he asks again within these ticks (10 s).
    static constexpr unsigned int TURN_TICKS = 400;
    // Waiters noted of one address, and in all: as many places for each of as many addresses as
    // a host has seats (Server::MAX_CLIENTS).
    static constexpr unsigned int MAX_ADDRESS_WAITERS = PEOPLE + 1;
    static constexpr unsigned int MAX_WAITERS = 8 * MAX_ADDRESS_WAITERS;
    // The longest a joiner told ADDRESS_BUSY waits who asks again within every turn (488 s):
    // the seats outside and each waiter before him.
    static constexpr unsigned int MAX_BUSY_WAIT =
        TURN_TICKS + (1 + MAX_ADDRESS_WAITERS) * (MAX_SEAT_TICKS + TURN_TICKS);

    // What the server tells of a remote seat each tick.
    struct Watch
    {
        // Its connection has acknowledged a packet sent on it since it was seated.
        bool receiving = false;
        // A match is there to join.
        bool matchThere = false;
        // Its event stream: bytes acknowledged so far, and bytes sent not acknowledged yet.
        unsigned long long acknowledged = 0;
        unsigned int unacknowledged = 0;
        // Of those, the bytes of entries and departures (EventProxy::getEntryBytes).
        unsigned int entries = 0;
    };

    // Every seat free, every address forgotten.
    void start(unsigned int seats);
    // Once per tick, after the server's.
    void tick();

    // The answer to a connection request: 0 to seat it (seat() follows), else the reason it is
    // refused, or UNANSWERED. refusal is the reason the host's own checks refused it for, 0 when
    // it passed them.
    unsigned int answer(const std::string& address, unsigned int refusal);
    bool hasFreeSeat() const;
    // The seat is taken by a client of address ("a.b.c.d:port"); a local one receives always.
    void seat(unsigned int seat, const std::string& address, bool local);
    // The seat's connection ended for that reason; it is freed later.
    void disconnected(unsigned int seat, unsigned int reason);
    void free(unsigned int seat);

    // Once per tick for each remote seat on its way into or in the match: 0 to keep it, or the
    // reason it is dropped for.
    unsigned int watch(unsigned int seat, const Watch& watch);
    bool isReceiving(unsigned int seat) const;
    // The level sent to the seat took that many bytes of its stream.
    void levelSent(unsigned int seat, unsigned int bytes);
    // The seat said it is prepared, and waits to enter.
    void ready(unsigned int seat);
    // The host prepares the seat again for a new match.
    void prepareAgain(unsigned int seat);
    // Whether the ready seat may put that many bytes into the joiners' streams now, taking them
    // when it may (its name and its entry are asked for apart); entered() once it is in the match.
    bool mayEnter(unsigned int seat, unsigned int bytes);
    void entered(unsigned int seat);

    // Of the address's seat time, what is left now.
    unsigned int getSeatTimeLeft(const std::string& address) const;
    bool owes(const std::string& address) const;

private:
    enum Phase
    {
        OUTSIDE,
        READY,
        IN_MATCH
    };
    struct Seat
    {
        bool taken = false;
        bool local = false;
        // Its connection ended: it holds the seat until it is freed, and counts for nobody.
        bool gone = false;
        std::string address;
        bool receiving = false;
        Phase phase = OUTSIDE;
        unsigned int handshakeTicks = 0;
        unsigned int levelTicks = 0;
        unsigned int seatTimeTaken = 0;
        bool everPrepared = false;
        unsigned int readyAt = 0;
        // Its entry's bytes are taken: it enters on a later tick and holds up nobody.
        bool admitted = false;
        unsigned long long streamAcknowledged = 0;
        unsigned int streamMoved = 0;
        unsigned int streamEntries = 0;
    };
    struct Waiter
    {
        std::string address;
        unsigned int first = 0;
        unsigned int last = 0;
        unsigned int asks = 0;
    };

    unsigned int countSeatsOutside(const std::string& address) const;
    unsigned int countFreeSeats() const;
    // Tells the seat time the seats the address holds now.
    void holdSeats(const std::string& address);
    // Whether another of the address waits his turn before the asker.
    bool waitsBefore(const std::string& address) const;
    // Notes the asker's request; again: his port asked lately.
    void noteWaiter(const std::string& address, bool again);
    void forgetWaiter(const std::string& address);
    void takeBack(Seat& seat);

    std::vector<Seat> mSeats;
    std::vector<Waiter> mWaiters;
    AddressAllowances mSeatTime;
    AddressAllowances mRefusals;
    unsigned int mTick = 0;
    unsigned int mEntryBytes = 0;
};
} // namespace game
