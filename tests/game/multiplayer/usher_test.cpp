#include "game/multiplayer/usher.h"
#include "game/multiplayer/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using game::AddressAllowances;
using game::Client;
using game::EventProxy;
using game::Usher;

// A host's door with seats, ticked as the server ticks it. A remote seat is watched every tick
// with what its connection shows.
class Door : public ::testing::Test
{
protected:
    // Asks for a seat from address and, seated, takes the first free one; the answer.
    unsigned int ask(const std::string& address)
    {
        const unsigned int answer = usher.answer(address, 0);
        if (answer == 0)
            for (unsigned int seat = 0; seat < taken.size(); ++seat)
                if (taken[seat].empty())
                {
                    taken[seat] = address;
                    usher.seat(seat, address, false);
                    break;
                }
        return answer;
    }
    unsigned int seatOf(const std::string& address) const
    {
        for (unsigned int seat = 0; seat < taken.size(); ++seat)
            if (taken[seat] == address)
                return seat;
        return static_cast<unsigned int>(taken.size());
    }
    // The seat of address says it is prepared and enters the match, its entry a small one; false
    // when the door holds it back.
    bool enter(const std::string& address)
    {
        usher.ready(seatOf(address));
        if (!usher.mayEnter(seatOf(address), 16))
            return false;
        usher.entered(seatOf(address));
        return true;
    }
    void leave(unsigned int seat)
    {
        usher.free(seat);
        taken[seat].clear();
    }
    // One tick: every remote seat watched; the first seat the door drops, and why, in dropped.
    void tick()
    {
        for (unsigned int seat = 0; seat < taken.size(); ++seat)
            if (!taken[seat].empty() && taken[seat] != "local")
            {
                Usher::Watch watch;
                watch.receiving = receiving;
                watch.matchThere = true;
                watch.acknowledged = acknowledged[seat];
                watch.unacknowledged = held[seat];
                watch.entries = entries[seat];
                if (const unsigned int reason = usher.watch(seat, watch))
                {
                    dropped = {seat, reason};
                    leave(seat);
                }
            }
        usher.tick();
    }
    void start(unsigned int seats)
    {
        usher.start(seats);
        taken.assign(seats, "");
        acknowledged.assign(seats, 0);
        held.assign(seats, 0);
        entries.assign(seats, 0);
    }
    void local(unsigned int seat)
    {
        usher.seat(seat, "", true);
        taken[seat] = "local";
    }

    Usher usher;
    std::vector<std::string> taken;
    std::vector<unsigned long long> acknowledged;
    // Bytes not acknowledged, and of those the entries'.
    std::vector<unsigned int> held;
    std::vector<unsigned int> entries;
    bool receiving = true;
    std::pair<unsigned int, unsigned int> dropped{0, 0};
};

// Two seats of an address outside the match are its share, each counted from the request that
// took it: a third asker of it in the same tick waits (104) with seats free, another address is
// seated, and once one of the two is in the match the address's next asker is seated. An address
// that owes has one seat outside.
TEST_F(Door, AnAddressHoldsItsShareOfSeatsOutsideTheMatchCountedAtTheRequest)
{
    start(6);
    EXPECT_EQ(ask("10.0.0.1:4000"), 0u);
    EXPECT_EQ(ask("10.0.0.1:4001"), 0u);
    EXPECT_EQ(ask("10.0.0.1:4002"), Usher::ADDRESS_BUSY);
    EXPECT_EQ(ask("10.0.0.2:4002"), 0u);
    tick();
    ASSERT_TRUE(enter("10.0.0.1:4000"));
    EXPECT_EQ(ask("10.0.0.1:4003"), 0u);

    // The second of an address that owes is told to wait.
    start(6);
    EXPECT_EQ(ask("10.0.0.3:4000"), 0u);
    for (unsigned int t = 0; t <= Usher::HANDSHAKE_TIMEOUT; ++t)
        tick();
    ASSERT_EQ(dropped, std::make_pair(0u, Usher::TIMEOUT));
    EXPECT_TRUE(usher.owes("10.0.0.3:1"));
    EXPECT_EQ(ask("10.0.0.3:4001"), 0u);
    EXPECT_EQ(ask("10.0.0.3:4002"), Usher::ADDRESS_BUSY);

    // So does one whose two seats were taken back beside its third in the match: the time those
    // two brought goes with them, and what they spent is still owed.
    start(6);
    ASSERT_EQ(ask("10.0.0.4:4000"), 0u);
    tick();
    ASSERT_TRUE(enter("10.0.0.4:4000"));
    ASSERT_EQ(ask("10.0.0.4:4001"), 0u);
    ASSERT_EQ(ask("10.0.0.4:4002"), 0u);
    for (unsigned int t = 0; t <= Usher::HANDSHAKE_TIMEOUT; ++t)
        tick();
    ASSERT_EQ(dropped.second, Usher::TIMEOUT);
    ASSERT_EQ(seatOf("10.0.0.4:4002"), taken.size());
    for (unsigned int t = 0; t < 2 * AddressAllowances::SEAT_INTERVAL; ++t)
        tick();
    EXPECT_TRUE(usher.owes("10.0.0.4:1"));
    EXPECT_EQ(ask("10.0.0.4:4003"), 0u);
    EXPECT_EQ(ask("10.0.0.4:4004"), Usher::ADDRESS_BUSY);
}

// A seat whose connection ends before it ever showed it receives, timed out or by its own
// goodbye, costs its address as a seat taken back does; one that showed it receives, nothing.
// Ended, it counts for its address no more, in its share or in its seat time's size: a new seat
// in its place brings no seat's time with it.
TEST_F(Door, ASeatThatNeverReceivedPutsItsAddressInDebtHoweverItEnds)
{
    start(8);
    receiving = false;
    for (const char* address : {"10.0.0.1:4000", "10.0.0.4:4000"})
        ASSERT_EQ(ask(address), 0u);
    tick();
    usher.disconnected(seatOf("10.0.0.1:4000"), Usher::TIMEOUT);
    usher.disconnected(seatOf("10.0.0.4:4000"), 3);
    receiving = true;
    ASSERT_EQ(ask("10.0.0.2:4000"), 0u);
    tick();
    usher.disconnected(seatOf("10.0.0.2:4000"), Usher::TIMEOUT);
    EXPECT_TRUE(usher.owes("10.0.0.1:1"));
    EXPECT_TRUE(usher.owes("10.0.0.4:1"));
    EXPECT_FALSE(usher.owes("10.0.0.2:1"));
    // Its seat, freed on a later tick, counts for nobody meanwhile.
    EXPECT_EQ(ask("10.0.0.1:4001"), 0u);

    start(8);
    ASSERT_EQ(ask("10.0.0.5:4000"), 0u);
    ASSERT_EQ(ask("10.0.0.5:4001"), 0u);
    for (unsigned int t = 0; t < 100; ++t)
        tick();
    const unsigned int left = usher.getSeatTimeLeft("10.0.0.5:1");
    usher.disconnected(seatOf("10.0.0.5:4000"), 3);
    ASSERT_EQ(ask("10.0.0.5:4002"), 0u);
    EXPECT_LE(usher.getSeatTimeLeft("10.0.0.5:1"), left + 1);
}

// An address with no seat time left is seated only while more than two seats are free: with
// two, the seat it took would leave one, and it would be dropped at its first tick for it.
TEST_F(Door, AnAddressWithNoSeatTimeIsNotSeatedToBeDroppedAtOnce)
{
    start(8);
    const std::string spender = "10.0.0.6:";
    ASSERT_EQ(ask(spender + "4000"), 0u);
    ASSERT_EQ(ask(spender + "4001"), 0u);
    // Their own limits stretched by a level that takes long to send, they spend it all.
    for (unsigned int port : {4000u, 4001u})
        usher.levelSent(seatOf(spender + std::to_string(port)), 1u << 20);
    for (unsigned int t = 0; t < 6000 && usher.getSeatTimeLeft(spender + "1") > 0; ++t)
        tick();
    ASSERT_EQ(usher.getSeatTimeLeft(spender + "1"), 0u);
    leave(seatOf(spender + "4000"));
    leave(seatOf(spender + "4001"));
    for (unsigned int other = 1; other <= 5; ++other)
        ASSERT_EQ(ask("10.0.1." + std::to_string(other) + ":4000"), 0u);
    // Three free: seated, and kept.
    ASSERT_EQ(ask(spender + "4002"), 0u);
    dropped = {0, 0};
    tick();
    EXPECT_EQ(dropped.second, 0u);
    leave(seatOf(spender + "4002"));
    ASSERT_EQ(ask("10.0.1.6:4000"), 0u);
    // Two free: refused.
    EXPECT_EQ(ask(spender + "4003"), Usher::SEAT_TIME_SPENT);
}

// Five friends of one address in the match have five seats' time. The host restarts on the
// largest level: each seat spends its own limit again, which drops it on the tick past it, and
// none of its address's seat time, though the host is full.
TEST_F(Door, FriendsPreparedAgainByTheHostsRestartSpendNoneOfTheirAddresssSeatTime)
{
    start(6);
    local(5);
    const std::string friends = "10.0.0.1:";
    for (unsigned int port = 4000; port < 4005; ++port)
    {
        ASSERT_EQ(ask(friends + std::to_string(port)), 0u) << port;
        tick();
        ASSERT_TRUE(enter(friends + std::to_string(port)));
    }
    const unsigned int size = 5 * AddressAllowances::SEAT_TICKS;
    EXPECT_EQ(usher.getSeatTimeLeft(friends + "1"), size);
    for (unsigned int seat = 0; seat < 5; ++seat)
    {
        usher.prepareAgain(seat);
        usher.levelSent(seat, EventProxy::SYSTEM_EVENT_SIZE);
    }
    for (unsigned int t = 0; t < Usher::MAX_SEAT_TICKS; ++t)
    {
        tick();
        ASSERT_EQ(dropped.second, 0u) << t;
    }
    EXPECT_EQ(usher.getSeatTimeLeft(friends + "1"), size);
    tick();
    EXPECT_EQ(dropped.second, Usher::TIMEOUT);

    // A seat that never says it is prepared keeps counting through restarts that come more often
    // than the largest level's ticks, each sending it that level again: its limit holds.
    start(6);
    ASSERT_EQ(ask("10.0.0.2:4000"), 0u);
    dropped = {0, 0};
    for (unsigned int t = 0; t < Usher::MAX_SEAT_TICKS; ++t)
    {
        if (t % (Usher::HANDSHAKE_TIMEOUT / 4) == 0)
        {
            usher.prepareAgain(0);
            usher.levelSent(0, EventProxy::SYSTEM_EVENT_SIZE);
        }
        tick();
        ASSERT_EQ(dropped.second, 0u) << t;
    }
    tick();
    EXPECT_EQ(dropped, std::make_pair(0u, Usher::TIMEOUT));
}

// A joiner told to wait who asks again from his port keeps his turn: strangers of his address
// coming back on new ports as soon as seats are taken back are not seated before him. One who
// lets his turn lapse, or never asks again, holds nobody up.
TEST_F(Door, TheSeatsOfAnAddressGoInTurnToWhoeverWaitedLongest)
{
    start(6);
    ASSERT_EQ(ask("10.0.0.1:5000"), 0u);
    ASSERT_EQ(ask("10.0.0.1:5001"), 0u);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    for (unsigned int t = 0; t < 40; ++t)
        tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    // Both strangers' seats go; they come back at once on new ports, ahead of him.
    leave(seatOf("10.0.0.1:5000"));
    leave(seatOf("10.0.0.1:5001"));
    EXPECT_EQ(ask("10.0.0.1:5002"), Usher::ADDRESS_BUSY);
    EXPECT_EQ(ask("10.0.0.1:5003"), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), 0u);
    // Those who asked once hold no turn: the next asker has the address's second seat.
    tick();
    EXPECT_EQ(ask("10.0.0.1:5004"), 0u);

    // Until his second request a stranger of another address asks from new port after new port,
    // and a neighbour begins to wait after him: he keeps his place, and his turn comes first.
    start(8);
    for (const char* address : {"10.0.0.1:5000", "10.0.0.1:5001", "10.0.0.2:5000", "10.0.0.2:5001"})
        ASSERT_EQ(ask(address), 0u);
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    for (unsigned int port = 8000; port < 8000 + 4 * Usher::MAX_WAITERS; ++port)
    {
        ask("10.0.0.2:" + std::to_string(port));
        tick();
    }
    EXPECT_EQ(ask("10.0.0.1:7500"), Usher::ADDRESS_BUSY);
    EXPECT_EQ(ask("10.0.0.1:7500"), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    leave(seatOf("10.0.0.1:5000"));
    leave(seatOf("10.0.0.1:5001"));
    EXPECT_EQ(ask("10.0.0.1:7500"), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), 0u);

    // His neighbours asking from new ports take his address's places before he asks, and until
    // his second request a stranger of another address asks from new port after new port, and so
    // do they: his request again takes his turn all the same, and his neighbours back on new
    // ports once seats are free wait for him.
    start(8);
    for (const char* address : {"10.0.0.1:5000", "10.0.0.1:5001", "10.0.0.2:5000", "10.0.0.2:5001"})
        ASSERT_EQ(ask(address), 0u);
    for (unsigned int port = 6000; port < 6000 + Usher::MAX_ADDRESS_WAITERS; ++port)
        ASSERT_EQ(ask("10.0.0.1:" + std::to_string(port)), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    for (unsigned int port = 8000; port < 8000 + 4 * Usher::MAX_WAITERS; ++port)
    {
        ask("10.0.0.2:" + std::to_string(port));
        ask("10.0.0.1:" + std::to_string(port));
        tick();
    }
    EXPECT_EQ(ask("10.0.0.1:7000"), Usher::ADDRESS_BUSY);
    leave(seatOf("10.0.0.1:5000"));
    leave(seatOf("10.0.0.1:5001"));
    // (Told so, or past his address's pace left unanswered.)
    EXPECT_NE(ask("10.0.0.1:9000"), 0u);
    tick();
    EXPECT_EQ(ask("10.0.0.1:7000"), 0u);

    // A turn lapses TURN_TICKS after its last request, not a tick before.
    start(6);
    ASSERT_EQ(ask("10.0.0.4:5000"), 0u);
    ASSERT_EQ(ask("10.0.0.4:5001"), 0u);
    tick();
    EXPECT_EQ(ask("10.0.0.4:7000"), Usher::ADDRESS_BUSY);
    EXPECT_EQ(ask("10.0.0.4:7000"), Usher::ADDRESS_BUSY);
    leave(seatOf("10.0.0.4:5000"));
    for (unsigned int t = 0; t < Usher::TURN_TICKS; ++t)
        tick();
    EXPECT_EQ(ask("10.0.0.4:5002"), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.4:5003"), 0u);

    // One who asked once, a tick before a neighbour, and asks again only past his turn, begins
    // again: the neighbour, who asked again within his, goes first.
    start(6);
    ASSERT_EQ(ask("10.0.0.5:5000"), 0u);
    ASSERT_EQ(ask("10.0.0.5:5001"), 0u);
    EXPECT_EQ(ask("10.0.0.5:7000"), Usher::ADDRESS_BUSY);
    tick();
    EXPECT_EQ(ask("10.0.0.5:7500"), Usher::ADDRESS_BUSY);
    for (unsigned int t = 0; t < Usher::TURN_TICKS; ++t)
        tick();
    EXPECT_EQ(ask("10.0.0.5:7500"), Usher::ADDRESS_BUSY);
    leave(seatOf("10.0.0.5:5000"));
    EXPECT_EQ(ask("10.0.0.5:7000"), Usher::ADDRESS_BUSY);
    EXPECT_EQ(ask("10.0.0.5:7500"), 0u);
}

// The longest the door makes a joiner wait: two neighbours squat both his address's seats on
// the largest level, three more wait before him, and each of them, seated in turn, squats to his
// seat's limit. Everyone asks again as late as his turn allows. He is seated last, and before
// his client gives up.
TEST_F(Door, AJoinerWithEveryNotedWaiterBeforeHimIsSeatedWithinHisClientsPatience)
{
    start(6);
    const std::string home = "10.0.0.7:";
    for (const char* port : {"4000", "4001"})
    {
        ASSERT_EQ(ask(home + port), 0u);
        usher.levelSent(seatOf(home + port), EventProxy::SYSTEM_EVENT_SIZE);
    }
    // The noted waiters, then the joiner: each first asks a tick after the one before.
    std::vector<std::string> waiters;
    for (unsigned int waiter = 0; waiter <= Usher::MAX_ADDRESS_WAITERS; ++waiter)
        waiters.push_back(home + std::to_string(6000 + waiter));
    const std::string& joiner = waiters.back();
    std::vector<std::string> seated;
    unsigned int refused = 0, in = 0;
    for (unsigned int t = 1; t < 2 * Client::ADDRESS_BUSY_PATIENCE && in == 0; ++t)
    {
        for (size_t waiter = 0; waiter < waiters.size(); ++waiter)
            if (t % Usher::TURN_TICKS == waiter + 1 &&
                std::find(seated.begin(), seated.end(), waiters[waiter]) == seated.end())
            {
                const unsigned int answer = ask(waiters[waiter]);
                if (answer == 0)
                {
                    seated.push_back(waiters[waiter]);
                    usher.levelSent(seatOf(waiters[waiter]), EventProxy::SYSTEM_EVENT_SIZE);
                    in = waiters[waiter] == joiner ? t : 0;
                }
                else
                {
                    ASSERT_EQ(answer, Usher::ADDRESS_BUSY) << t;
                    refused = refused == 0 && waiters[waiter] == joiner ? t : refused;
                }
            }
        tick();
    }
    EXPECT_EQ(seated, waiters);
    ASSERT_NE(in, 0u);
    EXPECT_LE(in - refused, Client::ADDRESS_BUSY_PATIENCE);
}

// A seat spends its address's seat time from the tick it is given, whether it has shown yet that
// it receives or not, and only outside the match until it said it is prepared: waiting to enter
// costs neither the address nor the seat's own limit, however long.
TEST_F(Door, ASeatSpendsItsAddresssSeatTimeFromItsRequestUntilItIsReady)
{
    start(4);
    const std::string address = "10.0.0.1:4000";
    receiving = false;
    ASSERT_EQ(ask(address), 0u);
    for (unsigned int t = 0; t < 100; ++t)
        tick();
    EXPECT_LT(usher.getSeatTimeLeft(address), AddressAllowances::SEAT_TIME);
    EXPECT_GE(usher.getSeatTimeLeft(address), AddressAllowances::SEAT_TIME - 100);
    receiving = true;
    // A joiner in the match whose stream moves, never with room for an entry: the seat, ready,
    // waits to enter.
    ASSERT_EQ(ask("10.0.0.2:4000"), 0u);
    tick();
    usher.ready(1);
    ASSERT_TRUE(usher.mayEnter(1, 0));
    usher.entered(1);
    held[1] = EventProxy::ENTRY_MARK;
    entries[1] = EventProxy::ENTRY_RESERVE;
    const unsigned int left = usher.getSeatTimeLeft(address);
    usher.ready(0);
    for (unsigned int t = 0; t < 2 * Usher::HANDSHAKE_TIMEOUT; ++t)
    {
        acknowledged[1] += 1;
        tick();
        ASSERT_FALSE(usher.mayEnter(0, 16)) << t;
    }
    EXPECT_EQ(dropped.second, 0u);
    EXPECT_GE(usher.getSeatTimeLeft(address), left);
}

// A seat dropped because its address spent its seat time is told so (105), never "Timeout";
// and its address owes.
TEST_F(Door, ASeatDroppedForItsAddresssSeatTimeIsToldSo)
{
    start(4);
    local(0);
    ASSERT_EQ(ask("10.0.0.9:4000"), 0u);
    tick();
    usher.ready(1);
    ASSERT_TRUE(usher.mayEnter(1, 0));
    usher.entered(1);
    std::vector<unsigned int> reasons;
    for (unsigned int port = 5000; port < 5010 && (reasons.empty() || reasons.back() == Usher::TIMEOUT);
         ++port)
    {
        const std::string address = "10.0.0.1:" + std::to_string(port);
        ASSERT_EQ(ask(address), 0u) << port;
        usher.levelSent(seatOf(address), EventProxy::SYSTEM_EVENT_SIZE);
        dropped = {0, 0};
        for (unsigned int t = 0; t < 2 * Usher::MAX_SEAT_TICKS && dropped.second == 0; ++t)
            tick();
        reasons.push_back(dropped.second);
    }
    EXPECT_EQ(reasons, (std::vector<unsigned int>{Usher::TIMEOUT, Usher::TIMEOUT, Usher::SEAT_TIME_SPENT}));
    EXPECT_TRUE(usher.owes("10.0.0.1:1"));
}

// Entries go in the order their seats became ready, each while every joiner's stream that moves
// has room for it under the entry mark, chat at its mark or not; a stream that acknowledged
// nothing for STREAM_STALL ticks holds up nobody.
TEST_F(Door, EntriesGoInTurnWhileEveryMovingStreamHasRoomAndAStalledOneHoldsUpNobody)
{
    start(4);
    ASSERT_EQ(ask("10.0.0.1:4000"), 0u);
    tick();
    usher.ready(0);
    ASSERT_TRUE(usher.mayEnter(0, 0));
    usher.entered(0);
    // Its stream holds chat up to the mark and a line past it.
    held[0] = EventProxy::MARK + EventProxy::GAME_EVENT_SIZE + 2;
    ASSERT_EQ(ask("10.0.0.2:4000"), 0u);
    ASSERT_EQ(ask("10.0.0.3:4000"), 0u);
    tick();
    usher.ready(2);
    tick();
    usher.ready(1);
    // The one ready first goes first, whatever the room.
    EXPECT_FALSE(usher.mayEnter(1, 16));
    ASSERT_TRUE(usher.mayEnter(2, EventProxy::ENTRY_RESERVE - 16));
    usher.entered(2);
    // Exactly filling the reserve goes, a byte past it waits.
    EXPECT_FALSE(usher.mayEnter(1, 17));
    EXPECT_TRUE(usher.mayEnter(1, 16));
    usher.entered(1);
    tick();

    // A stream full to the mark that stops moving: waited for until STREAM_STALL ticks after
    // it last moved.
    ASSERT_EQ(ask("10.0.0.4:4000"), 0u);
    held[0] = EventProxy::ENTRY_MARK;
    entries[0] = EventProxy::ENTRY_RESERVE;
    acknowledged[0] += 1;
    tick();
    usher.ready(3);
    for (unsigned int t = 1; t < Usher::STREAM_STALL; ++t)
    {
        ASSERT_FALSE(usher.mayEnter(3, 16)) << t;
        tick();
    }
    EXPECT_TRUE(usher.mayEnter(3, 16));
}
} // namespace
