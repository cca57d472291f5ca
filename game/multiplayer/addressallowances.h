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
// once, then one a REQUEST_INTERVAL); an address has PEOPLE persons' (twice the burst, one
// each half interval), so that two players behind one home router, or a player on the host's
// machine beside one more, each chat at a person's pace, while a stranger coming back on new
// connections gets no more than two persons' worth. Level downloads go to an address
// DOWNLOAD_BURST at once (each of its persons once), then one more each DOWNLOAD_INTERVAL;
// refused connection requests are answered at the pace of a person retyping a password.
//
// MAX_ADDRESSES are remembered at once; a new one takes the place of the one heard from least
// recently, so that a flood of addresses costs bounded memory (one forgotten comes back full).
// Main thread only.
class AddressAllowances
{
public:
    // Addresses remembered at once.
    static constexpr unsigned int MAX_ADDRESSES = 32;
    // Persons an address's allowances are sized for.
    static constexpr unsigned int PEOPLE = 2;
    // A person's pace of chat and configuration requests: at once, then one per interval (1 s).
    static constexpr unsigned int REQUEST_BURST = 5;
    static constexpr unsigned int REQUEST_INTERVAL = 40;
    // An address's: PEOPLE persons' together.
    static constexpr unsigned int ADDRESS_REQUEST_BURST = PEOPLE * REQUEST_BURST;
    static constexpr unsigned int ADDRESS_REQUEST_INTERVAL = REQUEST_INTERVAL / PEOPLE;
    // Refused connection requests of an address answered at once, then one a second: past
    // that a refused request is dropped unanswered.
    static constexpr unsigned int REFUSAL_BURST = 5;
    static constexpr unsigned int REFUSAL_INTERVAL = 40;
    // Levels sent to an address at once, and the ticks (10 s) after which one more may go.
    static constexpr unsigned int DOWNLOAD_BURST = PEOPLE;
    static constexpr unsigned int DOWNLOAD_INTERVAL = 400;

    // A count taken from and regained one an interval up to a burst.
    class Allowance
    {
    public:
        explicit Allowance(unsigned int burst = 0) : mLeft(burst) {}
        // What is left at that tick.
        unsigned int left(unsigned int tick, unsigned int burst, unsigned int interval) const;
        // Takes one; false, and nothing taken, when none is left.
        bool take(unsigned int tick, unsigned int burst, unsigned int interval);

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
    // Takes one of the answers to the address's refused requests; false when none is left.
    bool takeRefusal(const std::string& address, unsigned int tick);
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
    };

    static std::string hostOf(const std::string& address);
    // The entry of the address, made in place of the least recently heard when it has none.
    Entry& entry(const std::string& address, unsigned int tick);
    const Entry* find(const std::string& host) const;

    std::vector<Entry> mEntries;
};
} // namespace game
