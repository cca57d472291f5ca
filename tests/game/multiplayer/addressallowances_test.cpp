#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/usher.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Allowances = game::AddressAllowances;

std::string at(unsigned int host, unsigned int port)
{
    return "10.0." + std::to_string(host / 256) + "." + std::to_string(host % 256) + ":" +
           std::to_string(port);
}

// An address's requests from any port, exactly its burst and one more an interval after the
// first was taken, never a tick before; another address has its own.
TEST(AddressAllowances, KeepsAnAddresssRequestsWhateverItsPortAndRegainsThemOnTheTick)
{
    Allowances table;
    for (unsigned int port = 0; port < Allowances::ADDRESS_REQUEST_BURST; ++port)
        EXPECT_TRUE(table.takeRequest(at(1, 4000 + port), 0)) << port;
    EXPECT_FALSE(table.takeRequest(at(1, 5000), 0));
    EXPECT_TRUE(table.takeRequest(at(2, 5000), 0));
    EXPECT_FALSE(table.takeRequest(at(1, 5001), Allowances::ADDRESS_REQUEST_INTERVAL - 1));
    EXPECT_TRUE(table.takeRequest(at(1, 5002), Allowances::ADDRESS_REQUEST_INTERVAL));
    EXPECT_FALSE(table.takeRequest(at(1, 5003), Allowances::ADDRESS_REQUEST_INTERVAL));
    // Left alone, it is full again, and no fuller.
    const unsigned int later = Allowances::ADDRESS_REQUEST_INTERVAL * (Allowances::ADDRESS_REQUEST_BURST + 5);
    for (unsigned int port = 0; port < Allowances::ADDRESS_REQUEST_BURST; ++port)
        EXPECT_TRUE(table.takeRequest(at(1, port), later)) << port;
    EXPECT_FALSE(table.takeRequest(at(1, 9), later));
}

// A full table forgets the address heard from least recently, which comes back with full
// allowances; the others keep what they spent.
TEST(AddressAllowances, AFullTableForgetsTheAddressHeardFromLeastRecently)
{
    Allowances table;
    for (unsigned int host : {1u, 2u})
        for (unsigned int taken = 0; taken < Allowances::DOWNLOAD_BURST; ++taken)
            EXPECT_TRUE(table.takeDownload(at(host, taken), host));
    for (unsigned int host = 3; host <= Allowances::MAX_ADDRESSES; ++host)
        table.takeRequest(at(host, 1), 3);
    table.takeRequest(at(1, 7), 4);
    EXPECT_FALSE(table.hasDownload(at(2, 7), 5));
    table.takeRequest(at(Allowances::MAX_ADDRESSES + 1, 1), 5);
    EXPECT_TRUE(table.hasDownload(at(2, 8), 6));
    EXPECT_FALSE(table.hasDownload(at(1, 8), 6));
    EXPECT_FALSE(table.hasDownload(at(1, 8), Allowances::DOWNLOAD_INTERVAL));
    EXPECT_TRUE(table.hasDownload(at(1, 8), Allowances::DOWNLOAD_INTERVAL + 1));
}
} // namespace

namespace
{
// An address's seats take its seat time tick by tick, whatever their ports, to exactly
// SEAT_TIME; one taken back leaves it without a seat until the last tick is regained, and a
// seat that enters the match gives back what it took. Other addresses never make the table
// forget one that owes, however many come.
TEST(AddressAllowances, AnAddressWhoseSeatWasTakenBackHasNoneUntilItsSeatTimeIsFull)
{
    Allowances table;
    for (unsigned int taken = 0; taken < Allowances::SEAT_TIME; ++taken)
        ASSERT_TRUE(table.takeSeatTime(at(1, 4000 + taken % 2), 0)) << taken;
    EXPECT_FALSE(table.takeSeatTime(at(1, 4000), 0));
    EXPECT_FALSE(table.hasSeat(at(1, 4002), 0));
    table.takeBackSeat(at(1, 4000), 0);
    for (unsigned int host = 2; host <= 2 * Allowances::MAX_ADDRESSES; ++host)
        table.takeRequest(at(host, 1), 1);
    const unsigned int full = Allowances::SEAT_TIME * Allowances::SEAT_INTERVAL;
    EXPECT_FALSE(table.hasSeat(at(1, 4003), Allowances::SEAT_INTERVAL));
    EXPECT_FALSE(table.hasSeat(at(1, 4003), full - 1));
    EXPECT_TRUE(table.hasSeat(at(1, 4003), full));
    // Full again, it owes nothing: a seat's time spent now costs it no seat.
    EXPECT_TRUE(table.takeSeatTime(at(1, 4003), full));
    EXPECT_TRUE(table.hasSeat(at(1, 4004), full));

    // A seat that enters the match is given back its time; one never taken back owes nothing.
    for (unsigned int taken = 0; taken < Allowances::SEAT_TIME; ++taken)
        ASSERT_TRUE(table.takeSeatTime(at(2, 5000), 0)) << taken;
    EXPECT_FALSE(table.hasSeat(at(2, 5001), 0));
    table.giveSeatTime(at(2, 5000), Allowances::SEAT_TIME, 0);
    EXPECT_TRUE(table.hasSeat(at(2, 5001), 0));
    EXPECT_TRUE(table.hasSeat(at(3, 5001), 0));
}
} // namespace

namespace
{
// A new port's first refusal is answered apart from the address's repeats: exactly
// REFUSAL_BURST new ports at once, not one more until an interval has passed, and a port that
// asked before, answered or not, asks again from its own allowance, so that a joiner retrying
// from his port is answered while a stranger of his address takes new ports. Addresses past
// the table's size are answered from one pool of the same pace.
TEST(AddressAllowances, AnswersNewPortsApartFromThePortsAskingAgain)
{
    Allowances table;
    for (unsigned int port = 0; port < Allowances::REFUSAL_BURST; ++port)
        EXPECT_TRUE(table.takeRefusal(at(1, 4000 + port), 0)) << port;
    EXPECT_FALSE(table.takeRefusal(at(1, 6000), 0));
    EXPECT_TRUE(table.takeRefusal(at(1, 6000), 1));
    for (unsigned int again = 1; again < Allowances::REFUSAL_BURST; ++again)
        EXPECT_TRUE(table.takeRefusal(at(1, 4000), 1)) << again;
    EXPECT_FALSE(table.takeRefusal(at(1, 4001), 1));
    EXPECT_FALSE(table.takeRefusal(at(1, 5000), Allowances::REFUSAL_INTERVAL - 1));
    EXPECT_TRUE(table.takeRefusal(at(1, 5001), Allowances::REFUSAL_INTERVAL));
    EXPECT_FALSE(table.takeRefusal(at(1, 5002), Allowances::REFUSAL_INTERVAL));
    EXPECT_TRUE(table.takeRefusal(at(2, 5001), Allowances::REFUSAL_INTERVAL));

    Allowances full;
    for (unsigned int host = 1; host <= Allowances::MAX_ADDRESSES; ++host)
        EXPECT_TRUE(full.takeRefusal(at(host, 1), 0)) << host;
    for (unsigned int host = 1; host <= Allowances::REFUSAL_BURST; ++host)
        EXPECT_TRUE(full.takeRefusal(at(1000 + host, 1), 0)) << host;
    EXPECT_FALSE(full.takeRefusal(at(2000, 1), Allowances::REFUSAL_INTERVAL - 1));
    // An interval on, the pool has one more, and the entries that hold nothing by then make room.
    EXPECT_TRUE(full.takeRefusal(at(2001, 1), Allowances::REFUSAL_INTERVAL));
    EXPECT_TRUE(full.takeRefusal(at(2002, 1), Allowances::REFUSAL_INTERVAL));
}
} // namespace

namespace
{
// Once the pool for addresses the table has no room for is spent, an address the table knows
// is still answered from its own allowances; and an entry that holds nothing any more (its
// allowances full again) makes room for a new address without the pool, while one answered
// lately keeps its place and what it spent.
TEST(AddressAllowances, AnswersKnownAddressesFromTheirOwnAndMakesRoomOnlyOfEntriesThatHoldNothing)
{
    Allowances table;
    for (unsigned int host = 1; host <= Allowances::MAX_ADDRESSES; ++host)
        ASSERT_TRUE(table.takeRefusal(at(host, 1), 0)) << host;
    for (unsigned int host = 1; host <= Allowances::REFUSAL_BURST; ++host)
        EXPECT_TRUE(table.takeRefusal(at(1000 + host, 1), 0)) << host;
    EXPECT_FALSE(table.takeRefusal(at(2000, 1), 0));
    EXPECT_TRUE(table.takeRefusal(at(7, 2), 0));
    EXPECT_TRUE(table.takeRefusal(at(7, 1), 0));

    // Address 5 spends its answers to its port; the others hold nothing once an interval passed.
    Allowances aging;
    for (unsigned int host = 1; host <= Allowances::MAX_ADDRESSES; ++host)
        ASSERT_TRUE(aging.takeRefusal(at(host, 1), 0)) << host;
    const unsigned int later = Allowances::REFUSAL_INTERVAL / 2;
    for (unsigned int again = 0; again < Allowances::REFUSAL_BURST; ++again)
        ASSERT_TRUE(aging.takeRefusal(at(5, 1), later)) << again;
    const unsigned int full = Allowances::REFUSAL_INTERVAL;
    unsigned int answered = 0;
    for (unsigned int host = 3000; host < 3000 + 2 * Allowances::MAX_ADDRESSES; ++host)
        answered += aging.takeRefusal(at(host, 1), full);
    EXPECT_EQ(answered, Allowances::MAX_ADDRESSES - 1 + Allowances::REFUSAL_BURST);
    EXPECT_FALSE(aging.takeRefusal(at(5, 1), full));
}

// A joiner's port that asked is known when it asks again, however many new ports of his
// address asked between, whichever generation of remembered ports holds it, and a port
// forgotten is new again only after PORT_MEMORY.
TEST(AddressAllowances, RemembersAPortThatAskedWhateverTheNewPortsBetween)
{
    Allowances table;
    for (unsigned int port = 0; port < Allowances::REFUSAL_BURST; ++port)
        ASSERT_TRUE(table.takeRefusal(at(1, 10000 + port), 0));
    EXPECT_FALSE(table.takeRefusal(at(1, 4000), 0));
    for (unsigned int port = 20000; port < 21000; ++port)
        table.takeRefusal(at(1, port), 1);
    // Before a new port's answer is regained.
    EXPECT_TRUE(table.takeRefusal(at(1, 4000), 2));
    // Not asked for twice PORT_MEMORY, it is a new port again, and none is left for those.
    const unsigned int later = 3 * Allowances::PORT_MEMORY;
    for (unsigned int port = 0; port < Allowances::REFUSAL_BURST; ++port)
        ASSERT_TRUE(table.takeRefusal(at(1, 40000 + port), later));
    EXPECT_FALSE(table.takeRefusal(at(1, 10000), later));

    // Asked just before the remembered ports turn a generation, it is known just after, when its
    // address's new ports have spent their answers.
    const unsigned int memory = Allowances::PORT_MEMORY;
    Allowances turning;
    ASSERT_TRUE(turning.takeRefusal(at(2, 1), 0));
    ASSERT_TRUE(turning.takeRefusal(at(1, 4000), memory - 1));
    for (unsigned int port = 1; port < Allowances::REFUSAL_BURST; ++port)
        ASSERT_TRUE(turning.takeRefusal(at(1, 10000 + port), memory));
    EXPECT_FALSE(turning.takeRefusal(at(1, 20000), memory + 1));
    EXPECT_TRUE(turning.takeRefusal(at(1, 4000), memory + 1));
    // The game's client asks again within a turn of the door: its port is known then.
    Allowances once;
    ASSERT_TRUE(once.takeRefusal(at(1, 4000), 0));
    EXPECT_TRUE(once.hasAskedLately(at(1, 4000), game::Usher::TURN_TICKS));
    // At least PORT_MEMORY after it asked, not a tick past where the next turn forgets it.
    ASSERT_TRUE(once.takeRefusal(at(1, 4001), memory - 1));
    EXPECT_TRUE(once.hasAskedLately(at(1, 4001), 2 * memory - 1));
    EXPECT_FALSE(once.hasAskedLately(at(1, 4001), 2 * memory));
}
} // namespace
