#pragma once
#include <string>
#include <vector>

namespace game
{
// What the remote clients of one address (its IP, whatever the port) may still ask of the
// host, kept across their connections: a stranger who leaves and connects again finds spent
// what he spent. Each allowance is a count that is taken from and regained one at a time up to
// its burst; the clock is the caller's ticks.
//
// Sizing: a connection has a person's pace (REQUEST_BURST chat and configuration requests at
// once, then one a REQUEST_INTERVAL); an address has PEOPLE persons' (twice the burst, one each
// half interval), so that two players behind one home router, or a player on the host's machine
// beside one more, each chat at a person's pace, while a stranger coming back on new
// connections gets no more than two persons' worth. Chat is taken only from a seat in the
// match; a line past either pace is dropped and its sender told (Server::CHAT_DROPPED, one
// notice a second at most). A rename waits, behind the address's other renames only, and the
// latest applies as soon as the pace allows, ahead of the address's chat. Level downloads go to
// an address DOWNLOAD_BURST at once (each seat's player once), then one more each
// DOWNLOAD_INTERVAL; refused connection requests are answered at the pace of a person retyping
// a password.
// Refusals are paced apart for a port that asked lately (a client asking again) and for a new
// port (a client's first request): a stranger asking from new port after new port never spends
// the answer of a joiner retrying from his own behind the same router, and is answered no
// faster than REFUSAL_BURST, then one a REFUSAL_INTERVAL. Every port that asks is remembered for
// PORT_MEMORY to twice that after it last asked, however many others ask meanwhile (a set of
// ASKED_BITS bits by a hash of address and port, in two generations, both read: a new port is
// taken for one that asked lately about once in ASKED_BITS / (new ports asking in PORT_MEMORY)).
// PORT_MEMORY is longer than the game's client waits between tries, so that each of its retries
// is answered from its port's own allowance. An address the table has no room for is answered
// from one pool of that pace for all of them, so that refusals to more addresses than it holds
// stay bounded too.
//
// Seat time: the ticks an address's seats spend outside the match while one is there to join
// (which of them, the door says) are taken from its seat time and regained one every
// SEAT_INTERVAL ticks; what a seat took is given back when it enters the match. The seat time
// is SEAT_TICKS for each seat the address holds, in the match or out of it, and for PEOPLE
// at least (holdSeats): a seat given to it brings its time, and one freed takes away what is
// past the smaller size. An address whose seat was taken back owes until its seat time is
// full again (see Usher for what that costs it); while it owes, a seat freed takes away all
// the time it brought, so that a debt run up beside a seat in the match stays owed.
//
// MAX_ADDRESSES are remembered at once. An entry whose allowances are all full again and that
// owes nothing holds nothing and makes room first; else the one heard from least recently, one
// that owes seat time last. So an address answered lately keeps its place, a flood of addresses
// costs bounded memory (one forgotten comes back full), and the table never forgets a debt
// while others remain.
// Main thread only.
class AddressAllowances
{
public:
    // Addresses remembered at once.
    static constexpr unsigned int MAX_ADDRESSES = 256;
    // Persons an address's allowances are sized for.
    static constexpr unsigned int PEOPLE = 2;
    // A person's pace of chat and configuration requests: at once, then one per interval (1 s).
    static constexpr unsigned int REQUEST_BURST = 5;
    static constexpr unsigned int REQUEST_INTERVAL = 40;
    // An address's: PEOPLE persons' together.
    static constexpr unsigned int ADDRESS_REQUEST_BURST = PEOPLE * REQUEST_BURST;
    static constexpr unsigned int ADDRESS_REQUEST_INTERVAL = REQUEST_INTERVAL / PEOPLE;
    // Refused connection requests of an address answered at once, then one a second: past
    // that a refused request is dropped unanswered. As many again for new ports.
    static constexpr unsigned int REFUSAL_BURST = 5;
    static constexpr unsigned int REFUSAL_INTERVAL = 40;
    // How long a port that asked is remembered at least (10 s: twice the game client's pause
    // between tries, Client::ADDRESS_BUSY_RETRY), in a set of that many bits.
    static constexpr unsigned int PORT_MEMORY = 400;
    static constexpr unsigned int ASKED_BITS = 1u << 20;
    // Levels sent to an address at once, as many as a host has seats (Server::MAX_CLIENTS),
    // and the ticks (10 s) after which one more may go.
    static constexpr unsigned int DOWNLOAD_BURST = 8;
    static constexpr unsigned int DOWNLOAD_INTERVAL = 400;
    // Ticks of seat time each seat of an address brings (109.5 s: the longest a seat stays
    // outside the match, Usher::MAX_SEAT_TICKS), the least an address has (PEOPLE seats'), and
    // the ticks after which one more is regained.
    static constexpr unsigned int SEAT_TICKS = 4380;
    static constexpr unsigned int SEAT_TIME = PEOPLE * SEAT_TICKS;
    static constexpr unsigned int SEAT_INTERVAL = 4;

    // A count taken from and regained one an interval up to a burst.
    class Allowance
    {
    public:
        explicit Allowance(unsigned int burst = 0) : mLeft(burst) {}
        // What is left at that tick.
        unsigned int left(unsigned int tick, unsigned int burst, unsigned int interval) const;
        // Takes one; false, and nothing taken, when none is left.
        bool take(unsigned int tick, unsigned int burst, unsigned int interval);
        // Takes up to count at once.
        void takeAway(unsigned int count, unsigned int tick, unsigned int burst, unsigned int interval);
        // Gives back count taken before, up to the burst.
        void give(unsigned int count, unsigned int tick, unsigned int burst, unsigned int interval);

    private:
        void regain(unsigned int tick, unsigned int burst, unsigned int interval);

        unsigned int mLeft;
        // The tick the last one was regained, or the first was taken from a full count.
        unsigned int mSince = 0;
    };

    AddressAllowances();

    // Takes one of the address's chat and configuration requests at that tick; false when none
    // is left. address is "a.b.c.d:port" or "a.b.c.d".
    bool takeRequest(const std::string& address, unsigned int tick);
    // Whether a level may be sent to the address now, and taking it.
    bool hasDownload(const std::string& address, unsigned int tick) const;
    bool takeDownload(const std::string& address, unsigned int tick);
    // Takes one of the answers to the address's refused requests, from those of its new ports
    // when it did not ask from its port lately, or from the pool of addresses the table makes
    // room for; false when none is left. address is "a.b.c.d:port".
    bool takeRefusal(const std::string& address, unsigned int tick);
    // Whether the port ("a.b.c.d:port") asked within the last PORT_MEMORY ticks, at least.
    bool hasAskedLately(const std::string& address, unsigned int tick) const;
    // Whether a seat may be given to the address now: it has seat time left and owes none.
    bool hasSeat(const std::string& address, unsigned int tick) const;
    // Takes one tick of the address's seat time; false, and nothing taken, when none is left.
    bool takeSeatTime(const std::string& address, unsigned int tick);
    // Gives back the ticks a seat of the address took before it entered the match.
    void giveSeatTime(const std::string& address, unsigned int ticks, unsigned int tick);
    // A seat of the address was taken back: it owes until its seat time is full again.
    void takeBackSeat(const std::string& address, unsigned int tick);
    // The address now holds that many seats, which size its seat time.
    void holdSeats(const std::string& address, unsigned int seats, unsigned int tick);
    bool owes(const std::string& address, unsigned int tick) const;
    unsigned int getSeatTimeLeft(const std::string& address, unsigned int tick) const;
    // The host part of "a.b.c.d:port".
    static std::string hostOf(const std::string& address);
    // Whether two addresses ("a.b.c.d:port") are of one host, whatever their ports.
    static bool isSameHost(const std::string& a, const std::string& b) { return hostOf(a) == hostOf(b); }
    // Forgets every address.
    void clear();

private:
    struct Entry
    {
        std::string host;
        unsigned int heard = 0;
        Allowance requests{ADDRESS_REQUEST_BURST};
        Allowance downloads{DOWNLOAD_BURST};
        Allowance refusals{REFUSAL_BURST};
        Allowance newPortRefusals{REFUSAL_BURST};
        Allowance seatTime{SEAT_TIME};
        unsigned int seatTimeSize = SEAT_TIME;
        // A seat was taken back (see owes).
        bool owesSeatTime = false;
    };

    // A seat of the entry's address was taken back and its seat time is not full since.
    static bool isOwing(const Entry& entry, unsigned int tick);
    // Every allowance of the entry is full again and it owes nothing.
    static bool holdsNothing(const Entry& entry, unsigned int tick);
    // The entry of the address, made in place of the least recently heard when it has none.
    Entry& entry(const std::string& address, unsigned int tick);
    const Entry* find(const std::string& host) const;

    std::vector<Entry> mEntries;
    // The ports that asked lately (see PORT_MEMORY): this generation's and the last one's, and
    // the tick this one began.
    std::vector<unsigned long long> mAsked[2];
    unsigned int mAskedSince = 0;
    // Whether the address and port asked lately, noting that it asks now.
    bool askedLately(const std::string& address, unsigned int tick);
    // The refusals answered to addresses the table had to make room for.
    Allowance mNewcomerRefusals{REFUSAL_BURST};
};
} // namespace game
