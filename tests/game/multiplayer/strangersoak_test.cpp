#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/server.h"
#include "game/multiplayer/player.h"
#include "game/world/human.h"
#include "network/networkmanager.h"
#include "network/networkserver.h"
#include "toolkit/thread.h"

#include "support/badnetwork.h"
#include "support/game/matchpeer.h"
#include "support/game/rawpeer.h"
#include "support/logcapture.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{
using game::AddressAllowances;
using game::Client;
using game::EventProxy;
using game::Server;
using test::RawPeer;
using Lines = std::vector<std::string>;

// Game seconds the soak runs, and the ticks of one.
const unsigned int SECONDS = 30;
const unsigned int TICKS_PER_SECOND = 1000 / Client::TICK_MS;
// Seconds the honest joiners have to be in the match, and a line to reach every screen.
const unsigned int JOIN_SECONDS = 10;
const unsigned int SHOW_SECONDS = 2;
// How long each screen holds a line, and so paces what it shows of newcomers.
const float MESSAGE_SECONDS = 2.0f;
const unsigned int STRANGERS = 5;
// Where the strangers are: not behind the joiners' router, which seats two out of the match at
// most.
const char* const STRANGERS_ADDRESS = "127.0.0.2";
// What the host may log a second at most, and how far this process's heap may grow, beyond its start.
const size_t LOG_LINES_PER_SECOND = 10;
const long MEMORY_GROWTH = 64L * 1024 * 1024;

size_t count(const Lines& lines, const std::string& text)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

bool aboutStranger(const std::string& line)
{
    return line.find("Raw") != std::string::npos || line.find("Unknown") != std::string::npos ||
           line.find("spam") != std::string::npos;
}

// The heap this process holds: what the sanitizer's allocator counts when it runs under one
// (which keeps freed memory a while), else the C library's.
long heapBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<long>(__sanitizer_get_current_allocated_bytes());
    return static_cast<long>(mallinfo2().uordblks);
}

// A host with a player of its own and two honest joiners, Ann over a line of about 100 ms round
// trip that loses 5% of the datagrams each way and Bo on loopback, while strangers go round the
// match at random from a seed: connecting, naming and renaming themselves, chatting, saying
// they are ready with the right preparation number and with wrong ones, asking for levels,
// leaving and coming back, from the same port or a new one, several of them each tick.
class StrangerSoak : public ::testing::TestWithParam<unsigned int>
{
protected:
    StrangerSoak()
        : host(ground, true, MESSAGE_SECONDS), ann(ground, false, MESSAGE_SECONDS),
          bo(ground, false, MESSAGE_SECONDS), port(test::freeUdpPort()), random(GetParam())
    {
        overLine(100);
        for (unsigned int i = 0; i < STRANGERS; ++i)
            strangers.push_back(std::make_unique<RawPeer>(port, STRANGERS_ADDRESS));
    }

    // Ann's line, of that round trip in ms, losing 5% each way; before she connects.
    void overLine(unsigned int roundTrip)
    {
        test::BadNetwork::Faults faults;
        faults.minDelay = roundTrip / 2 - 10;
        faults.maxDelay = roundTrip / 2 + 10;
        faults.loss = 0.05;
        faults.seed = GetParam();
        line = std::make_unique<test::BadNetwork>(port, faults);
    }

    void tick()
    {
        if (ann.clientCount() > 0 && ann.client(0).getNetworkState() == brix::NetworkManager::CONNECTING)
            brix::Thread::sleep(Client::TICK_MS);
        line->pump(lineTime += Client::TICK_MS);
        host.tick();
        ann.tick();
        bo.tick();
        // What the network layer times by the wall clock has at least a millisecond a tick.
        brix::Thread::sleep(tickPause);
    }

    bool inMatch(test::MatchPeer& peer)
    {
        return peer.clientCount() > 0 && peer.client(0).getConnectionState() == Client::STATE_IN_MATCH &&
               peer.client(0).getNetworkState() == brix::NetworkManager::CONNECTED;
    }
    // The n-th of the strangers' addresses, 127.0.2.1 on.
    static std::string addressOf(unsigned int n)
    {
        return "127.0." + std::to_string(2 + n / 200) + "." + std::to_string(1 + n % 200);
    }
    // The state of the host's seat held from that address, SLOT_FREE when none is.
    Server::SlotState seatOf(const std::string& address)
    {
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            if (seat.state != Server::SLOT_FREE && AddressAllowances::hostOf(seat.address) == address)
                return seat.state;
        }
        return Server::SLOT_FREE;
    }
    // The host's seat of a joiner's player, null when it has none.
    const Server::ClientSlot* seatOf(test::MatchPeer& peer)
    {
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot* seat = host.server()->getSlot(slot);
            if (seat->player && seat->player->getIndex() == peer.client(0).getPlayerIndex())
                return seat;
        }
        return nullptr;
    }

    // One stranger's random step.
    void stray()
    {
        std::unique_ptr<RawPeer>& stranger = strangers[random() % strangers.size()];
        switch (random() % 10)
        {
        case 0:
            stranger->connect("", Server::PROTOCOL_VERSION);
            break;
        case 1:
            stranger->send({RawPeer::event(EventProxy::ConfigurePlayer, random() % 4, 0,
                                           "Raw" + std::to_string(random() % 10))});
            break;
        case 2:
        case 3:
            stranger->send(
                {RawPeer::event(EventProxy::ChatRequest, 0, 0, "spam " + std::to_string(random()))});
            break;
        case 4:
            // The first preparation of a connection is number 1; the others are wrong.
            stranger->send(
                {RawPeer::event(EventProxy::PrepareReady, random() % 2 ? 1 : random() % 100, 0, "")});
            break;
        case 5:
            stranger->send(
                {RawPeer::event(EventProxy::LevelDownloadRequest, 0, 0, random() % 2 ? "duel" : "other")});
            break;
        case 6:
            stranger->leave();
            break;
        case 7:
            // Gone for good; another comes from a new port.
            stranger->leave();
            stranger = std::make_unique<RawPeer>(port, STRANGERS_ADDRESS);
            break;
        default:
            stranger->send();
        }
        stranger->receive();
    }

    test::MatchGround ground;
    test::MatchPeer host;
    test::MatchPeer ann;
    test::MatchPeer bo;
    unsigned short port;
    std::unique_ptr<test::BadNetwork> line;
    unsigned int lineTime = 0;
    std::mt19937 random;
    // A match on a small room with that many seats, the host's player and Ann in it.
    void hostWithAnn(unsigned int seats)
    {
        ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
        ASSERT_TRUE(host.server()->start(seats, port, "", "Duel", "", 0));
        ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
        ASSERT_TRUE(ann.addClient("Ann").connect(line->address(), ""));
        for (unsigned int round = 0; round < 40 * TICKS_PER_SECOND && !inMatch(ann); ++round)
            tick();
        ASSERT_TRUE(inMatch(ann));
    }

    // What Ann says through a soak, a line every two seconds, what her screen shows, her queue's
    // peak at the host, and the first second she was out of the match.
    struct Watch
    {
        std::vector<std::pair<unsigned int, std::string>> said;
        Lines shown;
        unsigned int peak = 0;
        std::string fault;
        // Her lines that came back to her own screen.
        unsigned int back() const
        {
            unsigned int lines = 0;
            for (const auto& line : said)
                lines += count(shown, line.second) == 1;
            return lines;
        }
    };
    // One tick of the soak, with Ann watched; she says nothing past the tick `quiet`.
    void tickWatching(Watch& watch, unsigned int tick, unsigned int quiet)
    {
        if (tick % (2 * TICKS_PER_SECOND) == 0 && tick <= quiet)
        {
            watch.said.emplace_back(tick, "Ann: line " + std::to_string(tick));
            ann.client(0).sendChatMessage("line " + std::to_string(tick));
        }
        this->tick();
        for (const std::string& text : ann.shown())
            watch.shown.push_back(text);
        ann.clearShown();
        if (const Server::ClientSlot* seat = seatOf(ann))
            watch.peak = std::max(watch.peak, seat->proxy->getUnacknowledgedSize());
        if (!inMatch(ann) && watch.fault.empty())
            watch.fault = "second " + std::to_string(tick / TICKS_PER_SECOND) + ": Ann left the match";
    }

    std::vector<std::unique_ptr<RawPeer>> strangers;
    unsigned int tickPause = 1;
};

// Checked every second: no honest joiner is dropped or kept out, each screen shows no more of
// the strangers than its allowances let through, every screen shows the players' chat and kills
// (or its sender was told a line was dropped), and the host's log and memory stay bounded.
TEST_P(StrangerSoak, HonestPlayersKeepTheirMatchAndTheirScreens)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(8, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(line->address(), ""));
    ASSERT_TRUE(bo.addClient("Bo").connect("127.0.0.1:" + std::to_string(port), ""));
    // Their seats are taken before the strangers come: a full match keeps anyone out.
    for (unsigned int round = 0; round < 400 && (host.server()->getSlotState(1) == Server::SLOT_FREE ||
                                                 host.server()->getSlotState(2) == Server::SLOT_FREE);
         ++round)
        tick();
    ASSERT_NE(host.server()->getSlotState(2), Server::SLOT_FREE);

    test::MatchPeer* const screens[] = {&host, &ann, &bo};
    const char* const names[] = {"Host", "Ann", "Bo"};
    // What each screen showed, read and cleared every second, and what each was to show by when.
    std::map<test::MatchPeer*, Lines> shown;
    struct Due
    {
        unsigned int tick;
        std::string line;
        // A joiner's chat: the screen of the sender, told when it was dropped instead.
        test::MatchPeer* sender;
        // The screens whose players were in the match to see it.
        std::vector<bool> watching;
    };
    auto inMatch = [&](size_t screen)
    { return screens[screen]->client(0).getConnectionState() == Client::STATE_IN_MATCH; };
    auto watching = [&] { return std::vector<bool>{inMatch(0), inMatch(1), inMatch(2)}; };
    // Bo leaves for a second in the middle, and must be let in again.
    const unsigned int boLeaves = SECONDS / 2 - JOIN_SECONDS / 2, boReturns = boLeaves + 1;
    std::vector<Due> due;
    const unsigned int began = brix::Thread::timer();
    const long memory = heapBytes();
    // The first of each kind of fault, and how many seconds had one.
    std::map<std::string, std::pair<std::string, unsigned int>> faults;
    auto fault = [&](unsigned int second, const std::string& kind, const std::string& what)
    {
        auto& entry = faults[kind];
        if (entry.second++ == 0)
            entry.first = "second " + std::to_string(second) + ": " + what;
    };

    for (unsigned int tick = 1; tick <= SECONDS * TICKS_PER_SECOND; ++tick)
    {
        const unsigned int steps = 1 + random() % 8;
        for (unsigned int step = 0; step < steps; ++step)
            stray();
        if (tick == boLeaves * TICKS_PER_SECOND)
            bo.client(0).disconnect();
        if (tick == boReturns * TICKS_PER_SECOND)
        {
            EXPECT_TRUE(bo.client(0).connect("127.0.0.1:" + std::to_string(port), ""));
        }
        const bool joined = inMatch(1) && inMatch(2);
        // Each player in the match says something every two seconds, at a person's pace.
        if (tick % (2 * TICKS_PER_SECOND) == 0)
            for (unsigned int player = 0; player < 3; ++player)
                if (inMatch(player))
                {
                    const std::string text = "line " + std::to_string(tick) + " from " + names[player];
                    screens[player]->client(0).sendChatMessage(text);
                    due.push_back(Due{tick, std::string(names[player]) + ": " + text,
                                      player == 0 ? nullptr : screens[player], watching()});
                }
        // The host's player kills a joiner every three seconds, each in turn.
        if (joined && tick % (3 * TICKS_PER_SECOND) == 0)
        {
            const bool annDies = tick / (3 * TICKS_PER_SECOND) % 2 == 0;
            const unsigned int victim = (annDies ? ann : bo).client(0).getPlayerIndex();
            game::Human* human = host.human(victim);
            if (human && host.human(1))
            {
                human->damage(1000.0f, human->getPosition(), Ogre::Vector3::ZERO, host.human(1)->getId());
                due.push_back(Due{tick,
                                  std::string("Player ") + (annDies ? "Ann" : "Bo") + " was killed by Host",
                                  nullptr, watching()});
            }
        }
        this->tick();
        if (tick % TICKS_PER_SECOND != 0)
            continue;

        const unsigned int second = tick / TICKS_PER_SECOND;
        for (test::MatchPeer* screen : screens)
        {
            for (const std::string& text : screen->shown())
                shown[screen].push_back(text);
            screen->clearShown();
        }
        for (test::MatchPeer* joiner : {&ann, &bo})
        {
            const bool away = joiner == &bo && second >= boLeaves && second <= boReturns;
            const bool joining =
                second <= (joiner == &bo && second > boReturns ? boReturns : 0) + JOIN_SECONDS;
            if (away)
                continue;
            const brix::NetworkManager::ConnectionState network = joiner->client(0).getNetworkState();
            if (network == brix::NetworkManager::DISCONNECTING ||
                network == brix::NetworkManager::DISCONNECTED)
                fault(second, "dropped",
                      std::string("a joiner was dropped: ") +
                          (shown[joiner].empty() ? "" : shown[joiner].back()));
            else if (!joining && joiner->client(0).getConnectionState() != Client::STATE_IN_MATCH)
                fault(second, "kept out", "a joiner is kept out");
        }
        // The strangers' chat and renames at their address's pace; their comings and goings as
        // the screen's newcomer allowance lets them through (an entry and a leaving each), and
        // each chat line dropped is told to the stranger alone.
        const unsigned int requests =
            AddressAllowances::ADDRESS_REQUEST_BURST + tick / AddressAllowances::ADDRESS_REQUEST_INTERVAL;
        const unsigned int newcomers =
            game::NewcomerLines::BURST +
            (brix::Thread::timer() - began) / static_cast<unsigned int>(MESSAGE_SECONDS * 1000) + 1;
        for (size_t screen = 0; screen < 3; ++screen)
        {
            const Lines& lines = shown[screens[screen]];
            const size_t strange =
                static_cast<size_t>(std::count_if(lines.begin(), lines.end(), aboutStranger));
            if (strange > requests + 2 * newcomers)
                fault(second, "strangers' lines",
                      std::string(names[screen]) + "'s screen showed " + std::to_string(strange) +
                          " lines of strangers, over " + std::to_string(requests + 2 * newcomers));
        }
        for (const Due& line : due)
        {
            if (line.tick + SHOW_SECONDS * TICKS_PER_SECOND > tick)
                continue;
            for (size_t screen = 0; screen < 3; ++screen)
            {
                if (!line.watching[screen] || !inMatch(screen))
                    continue;
                const Lines& lines = shown[screens[screen]];
                const bool dropped = line.sender && count(shown[line.sender], Server::CHAT_DROPPED) > 0;
                if (count(lines, line.line) == 0 && !dropped)
                    fault(second, "not shown",
                          std::string(names[screen]) + "'s screen did not show '" + line.line + "'");
            }
        }
        due.erase(std::remove_if(due.begin(), due.end(),
                                 [&](const Due& line)
                                 { return line.tick + SHOW_SECONDS * TICKS_PER_SECOND <= tick; }),
                  due.end());
        // What a game logs by default: its debug lines are for a developer's run.
        const Lines logLines = log.lines();
        const size_t logged = static_cast<size_t>(std::count_if(logLines.begin(), logLines.end(),
                                                                [](const std::string& text)
                                                                { return text.compare(0, 2, "D ") != 0; }));
        if (logged > LOG_LINES_PER_SECOND * (second + 5))
            fault(second, "log", "the log holds " + std::to_string(logged) + " lines");
        if (heapBytes() - memory > MEMORY_GROWTH)
            fault(second, "memory",
                  "the heap grew by " + std::to_string((heapBytes() - memory) >> 20) + " MB");
    }
    std::string found;
    for (const auto& entry : faults)
        found += entry.first + " (" + std::to_string(entry.second.second) + " times), first at " +
                 entry.second.first + "\n";
    EXPECT_EQ(found, "");
}

// Strangers who each come from an address of their own, one of many, enter the match, say five
// long lines in every packet, leave a little later and come back from another: what they send
// together lands on every screen and in every joiner's stream. The joiners keep their seats,
// Ann's chat reaches the host's screen and Bo's, and the host's screen shows no more of the
// strangers than a person's pace for each seat they can hold.
TEST_P(StrangerSoak, StrangersFromManyAddressesCostAJoinerNeitherHisSeatNorHisVoice)
{
    using Pace = AddressAllowances;
    const unsigned int GAME_SECONDS = 20, ADDRESSES = 64, STAY = 20, SEATS = Server::MAX_CLIENTS;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(SEATS, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(line->address(), ""));
    ASSERT_TRUE(bo.addClient("Bo").connect("127.0.0.1:" + std::to_string(port), ""));
    for (unsigned int round = 0; round < 40 * TICKS_PER_SECOND && !(inMatch(ann) && inMatch(bo)); ++round)
        tick();
    ASSERT_TRUE(inMatch(ann) && inMatch(bo));
    const Server::ClientSlot* annSeat = seatOf(ann);
    ASSERT_NE(annSeat, nullptr);

    struct Stranger
    {
        std::unique_ptr<RawPeer> peer;
        unsigned int since = 0;
        std::string address;
    };
    std::vector<Stranger> comers(SEATS - 3);
    const RawPeer::Bytes ready = RawPeer::event(EventProxy::PrepareReady, 1, 0, "");
    std::vector<std::pair<unsigned int, std::string>> said;
    // What each screen showed, read every tick, and the peak of Ann's queue.
    std::map<test::MatchPeer*, Lines> shown;
    unsigned int peak = 0;
    std::string fault;
    const unsigned int ticks = GAME_SECONDS * TICKS_PER_SECOND;
    for (unsigned int tick = 1; tick <= ticks && fault.empty(); ++tick)
    {
        for (Stranger& comer : comers)
        {
            if (!comer.peer)
            {
                comer.address = addressOf(random() % ADDRESSES);
                comer.peer = std::make_unique<RawPeer>(port, comer.address);
                comer.peer->connect("", Server::PROTOCOL_VERSION);
                comer.since = tick;
            }
            else if (tick - comer.since < STAY)
            {
                std::string text = "stranger from " + comer.address + " ";
                text.resize(80, 's');
                const RawPeer::Bytes chat = RawPeer::event(EventProxy::ChatRequest, 0, 0, text);
                comer.peer->send({ready, chat, chat, chat, chat, chat});
            }
            else
            {
                comer.peer->leave();
                comer.peer.reset();
                continue;
            }
            comer.peer->receive();
        }
        if (tick % (2 * TICKS_PER_SECOND) == 0)
        {
            said.emplace_back(tick, "Ann: line " + std::to_string(tick));
            ann.client(0).sendChatMessage("line " + std::to_string(tick));
        }
        this->tick();
        for (test::MatchPeer* screen : {&host, &ann, &bo})
        {
            for (const std::string& text : screen->shown())
                shown[screen].push_back(text);
            screen->clearShown();
        }
        if (annSeat->proxy)
            peak = std::max(peak, annSeat->proxy->getUnacknowledgedSize());
        const std::string second = "second " + std::to_string(tick / TICKS_PER_SECOND) + ": ";
        for (const auto& line : said)
            if (line.first + SHOW_SECONDS * TICKS_PER_SECOND == tick)
                for (test::MatchPeer* screen : {&host, &bo})
                    if (count(shown[screen], line.second) != 1)
                        fault = second + "'" + line.second + "' not shown on " +
                                (screen == &host ? "the host's screen" : "Bo's screen");
        if (!inMatch(ann) || !inMatch(bo))
            fault = second + (inMatch(ann) ? "Bo" : "Ann") + " left the match";
    }
    EXPECT_EQ(fault, "");
    auto lines = [&](test::MatchPeer& screen, const char* text)
    {
        return std::count_if(shown[&screen].begin(), shown[&screen].end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_GE(lines(host, "stranger"), (SEATS - 3) * Pace::REQUEST_BURST);
    EXPECT_LE(lines(host, "stranger"),
              (SEATS - 3) * (Pace::REQUEST_BURST + ticks / Pace::REQUEST_INTERVAL + 1));
    // Every line of chat shows on Ann's screen as "sender: text".
    std::printf("Chat relayed to Ann: %.1f lines a second; her queue's peak: %u bytes\n",
                lines(ann, ": ") / static_cast<double>(GAME_SECONDS), peak);
}

// Strangers from many addresses, of an address of their own each time, rename themselves five
// times in every packet with long names: half never enter the match, coming and going at once,
// and half enter it. Out of the match a name reaches nobody; in it, a seat's names go at a
// person's pace, and past a joiner's mark only each player's latest waits. Ann, on a line of
// 100 ms, keeps her seat, and every line she says comes back to her own screen.
TEST_P(StrangerSoak, RenamersFromManyAddressesCostAJoinerNeitherHisSeatNorHisOwnLines)
{
    const unsigned int GAME_SECONDS = 20, ADDRESSES = 64, STAY = 40, SEATS = Server::MAX_CLIENTS;
    ASSERT_NO_FATAL_FAILURE(hostWithAnn(SEATS));

    struct Renamer
    {
        std::unique_ptr<RawPeer> peer;
        unsigned int since = 0;
    };
    std::vector<Renamer> renamers(SEATS - 2);
    const RawPeer::Bytes ready = RawPeer::event(EventProxy::PrepareReady, 1, 0, "");
    auto renames = [&](unsigned int tick)
    {
        std::vector<RawPeer::Bytes> messages;
        for (unsigned int name = 0; name < 5; ++name)
            messages.push_back(
                RawPeer::event(EventProxy::ConfigurePlayer, name, 0,
                               std::string(57, 'r') + std::to_string(100 + (tick + name) % 900)));
        return messages;
    };
    Watch watch;
    const unsigned int ticks = GAME_SECONDS * TICKS_PER_SECOND;
    // Her last line has its seconds to come back.
    for (unsigned int tick = 1; tick <= ticks + 5 * TICKS_PER_SECOND && watch.fault.empty(); ++tick)
    {
        for (size_t i = 0; i < renamers.size() && tick <= ticks; ++i)
        {
            Renamer& renamer = renamers[i];
            const bool entering = i % 2 == 1;
            if (!renamer.peer)
            {
                renamer.peer = std::make_unique<RawPeer>(port, addressOf(random() % ADDRESSES));
                renamer.peer->connect("", Server::PROTOCOL_VERSION);
                renamer.since = tick;
                continue;
            }
            renamer.peer->receive();
            if (tick - renamer.since >= (entering ? STAY : 2))
            {
                renamer.peer->leave();
                renamer.peer.reset();
                continue;
            }
            std::vector<RawPeer::Bytes> messages = renames(tick);
            if (entering)
                messages.insert(messages.begin(), ready);
            renamer.peer->send(messages);
        }
        tickWatching(watch, tick, ticks);
    }
    EXPECT_EQ(watch.fault, "");
    EXPECT_EQ(watch.back(), watch.said.size());
    const auto renamed = std::count_if(watch.shown.begin(), watch.shown.end(),
                                       [](const std::string& text)
                                       { return text.find(" is now known as ") != std::string::npos; });
    // What a person's pace gives each seat in the match, and its name with its entry.
    EXPECT_LE(static_cast<unsigned int>(renamed),
              SEATS * (AddressAllowances::REQUEST_BURST + ticks / AddressAllowances::REQUEST_INTERVAL));
    std::printf(
        "Renames shown to Ann: %.1f a second; her queue's peak: %u bytes; her lines back: %u of %zu\n",
        static_cast<double>(renamed) / GAME_SECONDS, watch.peak, watch.back(), watch.said.size());
}

// One seed, for the scenarios that run long.
class StrangerSoakOnce : public StrangerSoak
{
};

// On an 8-seat host, strangers from 200 addresses take six seats, enter the match and leave as
// soon as they are in, coming back from the next address, for three minutes: entries and
// departures cannot be passed over, and so a newcomer enters only when every joiner's stream
// has room for him. Ann, on a line of 200 ms that loses 5%, keeps her seat and her queue stays
// within its mark, and the lines she says come back to her, or she is told they were not shown.
TEST_P(StrangerSoakOnce, StrangersComingAndGoingCostAJoinerOnASlowLineNeitherHisSeatNorHisStream)
{
    const unsigned int GAME_SECONDS = 180, ADDRESSES = 200, SEATS = Server::MAX_CLIENTS;
    overLine(200);
    ASSERT_NO_FATAL_FAILURE(hostWithAnn(SEATS));

    struct Comer
    {
        std::unique_ptr<RawPeer> peer;
        std::string address;
    };
    std::vector<Comer> comers(SEATS - 2);
    const RawPeer::Bytes ready = RawPeer::event(EventProxy::PrepareReady, 1, 0, "Comer");
    unsigned int next = 0, entries = 0;
    Watch watch;
    const unsigned int ticks = GAME_SECONDS * TICKS_PER_SECOND;
    for (unsigned int tick = 1; tick <= ticks + 5 * TICKS_PER_SECOND && watch.fault.empty(); ++tick)
    {
        for (Comer& comer : comers)
        {
            if (tick > ticks)
                break;
            if (!comer.peer)
            {
                comer.address = addressOf(next++ % ADDRESSES);
                comer.peer = std::make_unique<RawPeer>(port, comer.address);
                comer.peer->connect("", Server::PROTOCOL_VERSION);
                continue;
            }
            comer.peer->receive();
            const Server::SlotState state = seatOf(comer.address);
            if (state == Server::SLOT_IN_MATCH || (comer.peer->reason() != 0 && state == Server::SLOT_FREE))
            {
                entries += state == Server::SLOT_IN_MATCH;
                comer.peer->leave();
                comer.peer.reset();
                continue;
            }
            comer.peer->send(
                {RawPeer::event(EventProxy::ConfigurePlayer, 0, 0, "Comer " + comer.address), ready});
        }
        tickWatching(watch, tick, ticks);
    }
    EXPECT_EQ(watch.fault, "");
    // Within the mark, but for the messages of one tick that crosses it.
    EXPECT_LT(watch.peak, EventProxy::MARK + 512);
    unsigned int notShown = 0;
    for (const std::string& text : watch.shown)
        if (text.rfind(EventProxy::CHAT_NOT_SHOWN, 0) == 0)
            notShown += static_cast<unsigned int>(
                std::stoul(text.substr(std::string(EventProxy::CHAT_NOT_SHOWN).size())));
    EXPECT_EQ(watch.back() + notShown, watch.said.size());
    EXPECT_GT(entries, GAME_SECONDS);
    std::printf(
        "Strangers in: %.1f a second; Ann's queue's peak: %u bytes; her lines back: %u of %zu, %u told not "
        "shown\n",
        static_cast<double>(entries) / GAME_SECONDS, watch.peak, watch.back(), watch.said.size(), notShown);
}

// Strangers from many addresses take turns on the one free seat of a host of three: each enters
// the match, renames himself five times in every packet and is ended a few ticks later for bad
// data, and the next comes from a new address as soon as the seat is free. The seat keeps its
// pace across them: the host's screen and Ann's show no more renames than one person's pace.
TEST_P(StrangerSoakOnce, RenamersTakingTurnsOnOneSeatKeepThatSeatsPace)
{
    using Pace = AddressAllowances;
    const unsigned int GAME_SECONDS = 20, STAY = 10;
    ASSERT_NO_FATAL_FAILURE(hostWithAnn(3));
    const RawPeer::Bytes ready = RawPeer::event(EventProxy::PrepareReady, 1, 0, "");
    std::unique_ptr<RawPeer> renamer;
    std::string address;
    unsigned int in = 0, comers = 0, next = 0;
    Watch watch;
    Lines hostShown;
    const unsigned int ticks = GAME_SECONDS * TICKS_PER_SECOND;
    for (unsigned int tick = 1; tick <= ticks + 5 * TICKS_PER_SECOND && watch.fault.empty(); ++tick)
    {
        if (tick <= ticks && !renamer && host.server()->getSlotState(2) == Server::SLOT_FREE)
        {
            address = addressOf(next++);
            renamer = std::make_unique<RawPeer>(port, address);
            renamer->acknowledgeAll(true);
            renamer->connect("", Server::PROTOCOL_VERSION);
            in = 0;
        }
        else if (renamer)
        {
            renamer->receive();
            if (in == 0 && seatOf(address) == Server::SLOT_IN_MATCH)
            {
                in = tick;
                ++comers;
            }
            if (in != 0 && tick - in >= STAY)
            {
                // A block no queue can take ends the connection at once, freeing the seat.
                renamer->send({RawPeer::Bytes{0xFF, 0xFF}});
                renamer.reset();
            }
            else
            {
                std::vector<RawPeer::Bytes> messages{ready};
                for (unsigned int name = 0; name < 5; ++name)
                    messages.push_back(RawPeer::event(EventProxy::ConfigurePlayer, 0, 0,
                                                      "Renamer " + std::to_string(tick * 5 + name)));
                renamer->send(messages);
            }
        }
        tickWatching(watch, tick, ticks);
        for (const std::string& text : host.shown())
            hostShown.push_back(text);
        host.clearShown();
    }
    EXPECT_EQ(watch.fault, "");
    auto renames = [](const Lines& lines)
    {
        return static_cast<unsigned int>(std::count_if(
            lines.begin(), lines.end(),
            [](const std::string& text) { return text.find(" is now known as ") != std::string::npos; }));
    };
    // Enough connections took the seat for their own paces together to pass the seat's.
    EXPECT_GT(comers * Pace::REQUEST_BURST, 2 * (Pace::REQUEST_BURST + ticks / Pace::REQUEST_INTERVAL));
    EXPECT_LE(renames(hostShown), Pace::REQUEST_BURST + ticks / Pace::REQUEST_INTERVAL);
    EXPECT_LE(renames(watch.shown), Pace::REQUEST_BURST + ticks / Pace::REQUEST_INTERVAL);
    std::printf(
        "Renamers taking turns on one seat: %u connections in the match, %u renames shown to the host, "
        "%u to Ann\n",
        comers, renames(hostShown), renames(watch.shown));
}

// Three strangers who never read what the host sends (whose addresses may be anybody's) keep
// asking with data and leave at 40 s to come back from the next of many addresses: never having
// echoed the host's answer to their requests, they hold no seat, and Bo, trying again a second
// after each refusal, is in the match within ten seconds.
TEST_P(StrangerSoakOnce, BlindSquattersFromManyAddressesHoldNoSeatAndKeepNoJoinerOut)
{
    const unsigned int STAY = 40 * TICKS_PER_SECOND, ADDRESSES = 200;
    tickPause = 5;
    ASSERT_TRUE(host.startMatch(test::largestSentLevel(host, "busy"), "busy", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Busy", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    struct Squatter
    {
        std::unique_ptr<RawPeer> peer;
        unsigned int since = 0;
    };
    std::vector<Squatter> squatters(3);
    unsigned int next = 0;
    auto squat = [&](unsigned int tick)
    {
        for (Squatter& squatter : squatters)
        {
            if (squatter.peer && tick - squatter.since == STAY)
                squatter.peer->leave();
            // Back two ticks later.
            else if (!squatter.peer || tick - squatter.since == STAY + 2)
            {
                squatter.peer = std::make_unique<RawPeer>(port, addressOf(next++ % ADDRESSES));
                squatter.peer->setBlind(true);
                squatter.peer->connect("", Server::PROTOCOL_VERSION);
                squatter.since = tick;
            }
            else
            {
                // Asking again with every packet, as one who cannot tell whether he was answered.
                if (tick % TICKS_PER_SECOND == 0)
                    squatter.peer->connect("", Server::PROTOCOL_VERSION);
                squatter.peer->send({RawPeer::event(EventProxy::LevelDownloadRequest, 0, 0, "busy")});
            }
        }
    };
    unsigned int tick = 0;
    for (; tick < 10 * TICKS_PER_SECOND; ++tick)
    {
        squat(tick);
        this->tick();
        for (unsigned int slot = 1; slot < 4; ++slot)
            ASSERT_EQ(host.server()->getSlotState(slot), Server::SLOT_FREE) << slot << " at tick " << tick;
    }
    bo.addClient("Bo");
    const unsigned int asked = tick;
    unsigned int tried = 0, tries = 0;
    for (; tick < asked + 120 * TICKS_PER_SECOND && !inMatch(bo); ++tick)
    {
        squat(tick);
        if (bo.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED &&
            (tries == 0 || tick - tried >= TICKS_PER_SECOND))
        {
            ASSERT_TRUE(bo.client(0).connect("127.0.0.1:" + std::to_string(port), ""));
            ++tries;
            tried = tick;
        }
        this->tick();
    }
    EXPECT_TRUE(inMatch(bo)) << ::testing::PrintToString(bo.shown());
    EXPECT_LE(tick - asked, 10 * TICKS_PER_SECOND);
    std::printf("Against blind squatters Bo was in the match %.1f s after his first try, at his %u%s try\n",
                (tick - asked) / static_cast<double>(TICKS_PER_SECOND), tries, tries == 1 ? "st" : "th");
}

// Three squatters of one address ask for the largest level a host sends and take it a block
// every 4.9 s: the whole time a seat spends out of the match is bounded, its level's arrival
// included, by what that level needs over a slow line, and one address holds two seats out of
// the match at most. Bo, of another address, is seated at once and plays.
TEST_P(StrangerSoakOnce, SlowSquattersOfTheLargestLevelHoldTwoSeatsForTheirTimeAndNoMore)
{
    const unsigned int BLOCK_TICKS = 196;
    ASSERT_TRUE(host.startMatch(test::largestSentLevel(host, "busy"), "busy", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Busy", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    std::vector<std::unique_ptr<RawPeer>> squatters;
    std::vector<unsigned int> held(3, 0), reasons(3, 0);
    for (unsigned int i = 0; i < 3; ++i)
    {
        squatters.push_back(std::make_unique<RawPeer>(port, STRANGERS_ADDRESS));
        squatters.back()->connect("", Server::PROTOCOL_VERSION);
    }
    const RawPeer::Bytes request = RawPeer::event(EventProxy::LevelDownloadRequest, 0, 0, "busy");
    unsigned int tick = 0;
    auto squat = [&]
    {
        for (unsigned int i = 0; i < 3; ++i)
        {
            RawPeer& squatter = *squatters[i];
            squatter.receive();
            if (squatter.reason() != 0)
            {
                reasons[i] = reasons[i] == 0 ? squatter.reason() : reasons[i];
                continue;
            }
            held[i] = tick;
            if (tick % BLOCK_TICKS == 0)
                squatter.acknowledge();
            squatter.send({request});
        }
        this->tick();
        ++tick;
    };
    for (unsigned int round = 0; round < 10 * TICKS_PER_SECOND; ++round)
        squat();
    // Two are seated; the third is told why not.
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), Server::REASON_ADDRESS_BUSY), 1);
    bo.addClient("Bo");
    ASSERT_TRUE(bo.client(0).connect("127.0.0.1:" + std::to_string(port), ""));
    const unsigned int asked = tick;
    while (tick < asked + 60 * TICKS_PER_SECOND && !inMatch(bo))
        squat();
    EXPECT_TRUE(inMatch(bo)) << ::testing::PrintToString(bo.shown());
    const unsigned int seated = tick - asked;
    while (tick < 2 * Server::MAX_SEAT_TICKS && std::count(reasons.begin(), reasons.end(), 0u) > 0)
        squat();
    for (unsigned int i = 0; i < 3; ++i)
        if (reasons[i] != Server::REASON_ADDRESS_BUSY)
        {
            EXPECT_EQ(reasons[i], Server::REASON_TIMEOUT) << i;
            EXPECT_LE(held[i], Server::MAX_SEAT_TICKS + 10 * TICKS_PER_SECOND) << i;
        }
    EXPECT_TRUE(inMatch(bo));
    std::printf(
        "Against slow squatters Bo was in the match %.1f s after asking; they held their seats %.1f and "
        "%.1f s\n",
        seated / static_cast<double>(TICKS_PER_SECOND), held[0] / static_cast<double>(TICKS_PER_SECOND),
        held[1] / static_cast<double>(TICKS_PER_SECOND));
}

INSTANTIATE_TEST_SUITE_P(Seed, StrangerSoakOnce, ::testing::Values(1u));

INSTANTIATE_TEST_SUITE_P(Seeds, StrangerSoak, ::testing::Values(1u, 2u, 3u));
} // namespace

namespace
{
// A stranger who comes back on the same port is a new connection, whose blocks the host takes
// from the first on, however many he sent before: one that sent 255 blocks and connects again
// is still ended for a message no queue can take.
TEST(StrangerConnections, AStrangerComingBackIsHeardFromItsFirstBlock)
{
    test::MatchGround ground;
    test::MatchPeer host(ground, true);
    const unsigned short port = test::freeUdpPort();
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    RawPeer stranger(port);
    auto until = [&](auto done)
    {
        for (unsigned int round = 0; round < 400; ++round)
        {
            host.tick();
            stranger.receive();
            if (done())
                return true;
            brix::Thread::sleep(1);
        }
        return false;
    };
    stranger.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(until([&] { return stranger.heard(); }));
    // Readiness for a preparation that never was, which the host ignores.
    for (unsigned int block = 0; block < 255; ++block)
    {
        stranger.send({RawPeer::event(EventProxy::PrepareReady, 1000, 0, "")});
        host.tick();
    }
    stranger.leave();
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(0) == Server::SLOT_FREE; }));
    EXPECT_EQ(stranger.reason(), 0u);

    stranger.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(0) != Server::SLOT_FREE; }));
    stranger.send({RawPeer::Bytes{0xFF, 0xFF}});
    ASSERT_TRUE(until([&] { return stranger.reason() != 0; }));
    EXPECT_EQ(stranger.reason(), Server::REASON_INVALID_DATA);
}
} // namespace

namespace
{
// The stranger grid: each row a way strangers behave, tried against a joiner on one line. Each
// behaviour's every value meets every line and every value of each other behaviour at least once
// (twelve rows hold every pair), so that a hole where two rules meet is found by some row.
enum class Acknowledging
{
    EVERY_TICK,
    EVERY_4_S,
    NEVER,   // blind: reads nothing, as a forger of the address
    GUESSING // blind, acknowledging a number that sweeps forward from a guess
};
enum class ComingBack
{
    NEVER,
    AT_ONCE
};
enum class Address
{
    OWN,     // each stranger always from one address of his own
    JOINERS, // behind the joiners' router
    MANY     // each connection from the next of many addresses
};
enum class Doing
{
    QUIET,    // keeps his seat alive and never prepares
    CHATTING, // prepares, enters and chats a long line a second
    RENAMING  // prepares, enters and renames himself a second
};
enum class JoinerLine
{
    LOOPBACK,
    MS_100_LOSS_5,
    MS_300_LOSS_10
};

struct GridCell
{
    Acknowledging acknowledging;
    ComingBack comingBack;
    Address address;
    Doing doing;
    JoinerLine line;
};

std::string cellName(const GridCell& cell);

// The cell's name, in the test's name and its failures.
void PrintTo(const GridCell& cell, std::ostream* out)
{
    *out << cellName(cell);
}

const GridCell GRID[] = {
    {Acknowledging::EVERY_TICK, ComingBack::AT_ONCE, Address::MANY, Doing::QUIET, JoinerLine::LOOPBACK},
    {Acknowledging::EVERY_TICK, ComingBack::NEVER, Address::OWN, Doing::CHATTING, JoinerLine::MS_100_LOSS_5},
    {Acknowledging::EVERY_TICK, ComingBack::AT_ONCE, Address::JOINERS, Doing::RENAMING,
     JoinerLine::MS_300_LOSS_10},
    {Acknowledging::EVERY_4_S, ComingBack::NEVER, Address::OWN, Doing::RENAMING, JoinerLine::LOOPBACK},
    {Acknowledging::EVERY_4_S, ComingBack::AT_ONCE, Address::JOINERS, Doing::QUIET,
     JoinerLine::MS_100_LOSS_5},
    {Acknowledging::EVERY_4_S, ComingBack::NEVER, Address::MANY, Doing::CHATTING, JoinerLine::MS_300_LOSS_10},
    {Acknowledging::GUESSING, ComingBack::AT_ONCE, Address::JOINERS, Doing::CHATTING, JoinerLine::LOOPBACK},
    {Acknowledging::GUESSING, ComingBack::NEVER, Address::MANY, Doing::RENAMING, JoinerLine::MS_100_LOSS_5},
    {Acknowledging::GUESSING, ComingBack::AT_ONCE, Address::OWN, Doing::QUIET, JoinerLine::MS_300_LOSS_10},
    {Acknowledging::NEVER, ComingBack::NEVER, Address::MANY, Doing::QUIET, JoinerLine::LOOPBACK},
    {Acknowledging::NEVER, ComingBack::AT_ONCE, Address::OWN, Doing::CHATTING, JoinerLine::MS_100_LOSS_5},
    {Acknowledging::NEVER, ComingBack::NEVER, Address::JOINERS, Doing::RENAMING, JoinerLine::MS_300_LOSS_10},
};

// The joiner's line to the host on that port; none on loopback.
std::unique_ptr<test::BadNetwork> makeLine(JoinerLine line, unsigned short port)
{
    if (line == JoinerLine::LOOPBACK)
        return nullptr;
    const bool slow = line == JoinerLine::MS_300_LOSS_10;
    test::BadNetwork::Faults faults;
    faults.minDelay = slow ? 140 : 40;
    faults.maxDelay = slow ? 160 : 60;
    faults.loss = slow ? 0.10 : 0.05;
    faults.seed = 77;
    return std::make_unique<test::BadNetwork>(port, faults);
}

const char* const LINE_NAMES[] = {"Loopback", "Line100ms5pc", "Line300ms10pc"};

JoinerLine lineOf(const GridCell& cell)
{
    return cell.line;
}

template <class Row> JoinerLine lineOf(const std::tuple<Row, JoinerLine>& param)
{
    return std::get<1>(param);
}

// A host and Ann, who joins it over her line (none on loopback), ticked together, with what her
// entries took and the first fault seen. A tick lasts at least 5 ms of the wall clock: the
// network layer's clocks (a connection's proof that it receives, its silence) are the wall
// clock's, so that they end in a bounded number of ticks.
template <class Param> class JoinerOnALine : public ::testing::TestWithParam<Param>
{
protected:
    JoinerOnALine()
        : host(ground, true), ann(ground, false), port(test::freeUdpPort()),
          line(makeLine(lineOf(this->GetParam()), port))
    {
    }

    std::string annAddress() const { return line ? line->address() : "127.0.0.1:" + std::to_string(port); }
    static bool inMatch(test::MatchPeer& peer)
    {
        return peer.clientCount() > 0 && peer.client(0).getConnectionState() == Client::STATE_IN_MATCH &&
               peer.client(0).getNetworkState() == brix::NetworkManager::CONNECTED;
    }
    // One tick of the host, Ann and those others.
    void tick(std::initializer_list<test::MatchPeer*> others = {})
    {
        // A connection request lost on the line is asked again after a second of the wall clock.
        if (line && ann.clientCount() > 0 &&
            ann.client(0).getNetworkState() == brix::NetworkManager::CONNECTING &&
            !ann.client(0).isWaitingToJoinAgain())
            brix::Thread::sleep(Client::TICK_MS);
        if (line)
            line->pump(lineTime += Client::TICK_MS);
        host.tick();
        ann.tick();
        for (test::MatchPeer* other : others)
            other->tick();
        brix::Thread::sleep(5);
        ++ticks;
    }
    // Prints each of Ann's entries and records the slowest.
    void reportEntries()
    {
        const unsigned int slowest = entries.empty() ? 0 : *std::max_element(entries.begin(), entries.end());
        std::string each;
        for (unsigned int entry : entries)
        {
            char seconds[16];
            std::snprintf(seconds, sizeof(seconds), "%.1f", entry / static_cast<double>(TICKS_PER_SECOND));
            each += (each.empty() ? "" : ", ") + std::string(seconds);
        }
        std::printf("Grid %s: slowest entry %.1f s of %zu (%s)%s\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                    slowest / static_cast<double>(TICKS_PER_SECOND), entries.size(), each.c_str(),
                    fault.empty() ? "" : " FAILED");
        ::testing::Test::RecordProperty("slowestEntryMs", std::to_string(slowest * Client::TICK_MS));
    }

    test::MatchGround ground;
    test::MatchPeer host;
    test::MatchPeer ann;
    unsigned short port;
    std::unique_ptr<test::BadNetwork> line;
    unsigned int lineTime = 0;
    unsigned int ticks = 0;
    // Ticks from each of Ann's tries to her entry.
    std::vector<unsigned int> entries;
    std::string fault;
};

std::string cellName(const GridCell& cell)
{
    static const char* const acknowledging[] = {"AckEveryTick", "AckEvery4s", "AckNever", "AckGuessing"};
    static const char* const comingBack[] = {"BackNever", "BackAtOnce"};
    static const char* const address[] = {"FromOwn", "FromJoiners", "FromMany"};
    static const char* const doing[] = {"Quiet", "Chatting", "Renaming"};
    return std::string(acknowledging[static_cast<int>(cell.acknowledging)]) + "_" +
           comingBack[static_cast<int>(cell.comingBack)] + "_" + address[static_cast<int>(cell.address)] +
           "_" + doing[static_cast<int>(cell.doing)] + "_" + LINE_NAMES[static_cast<int>(cell.line)];
}

// A host of six seats with a player of its own and Bo in the match on loopback, three strangers
// behaving as the cell says, and Ann joining over the cell's line three times, leaving after a
// few seconds in the match each time. Ann and Bo share the loopback address, as friends behind
// one router; each says a line every two seconds in the match. A refusal Ann's client does not
// take up again by itself she tries again a second later, as a person would.
class StrangerGrid : public JoinerOnALine<GridCell>
{
protected:
    static constexpr unsigned int SEATS = 6;
    static constexpr unsigned int STRANGERS = 3;
    static constexpr unsigned int ENTRIES = 3;
    // Strangers act this long before Ann first asks, and she stays this long in the match.
    static constexpr unsigned int HEAD_START = 5 * TICKS_PER_SECOND;
    static constexpr unsigned int STAY = 5 * TICKS_PER_SECOND;
    // Ann's time to be in the match from her first try of an entry: a small level over the
    // slowest line and entries paced by the streams, and blind strangers' seconds. Neighbours
    // who receive and stay out of the match hold her address's seats outside it for a seat's
    // time out of the match once.
    static constexpr unsigned int JOIN_TICKS = 20 * TICKS_PER_SECOND;
    // A stranger who reads learns that his connection is over from its disconnect packet, or
    // from hearing nothing this long; one who cannot read connects anew each second.
    static constexpr unsigned int SILENCE = 5 * TICKS_PER_SECOND;
    static constexpr unsigned int BLIND_COMEBACK = TICKS_PER_SECOND;
    static constexpr unsigned int ACKNOWLEDGE_EVERY = 4 * TICKS_PER_SECOND;

    StrangerGrid() : bo(ground, false), cell(GetParam()) {}

    unsigned int joinTicks() const
    {
        const bool receives =
            cell.acknowledging == Acknowledging::EVERY_TICK || cell.acknowledging == Acknowledging::EVERY_4_S;
        return JOIN_TICKS + (receives && cell.address == Address::JOINERS && cell.doing == Doing::QUIET
                                 ? Server::HANDSHAKE_TIMEOUT
                                 : 0);
    }
    void tick() { JoinerOnALine::tick({&bo}); }

    struct Stranger
    {
        std::unique_ptr<RawPeer> peer;
        unsigned int since = 0;
        bool gone = false;
    };
    std::string strangerAddress(unsigned int stranger)
    {
        switch (cell.address)
        {
        case Address::OWN:
            return "127.0.0." + std::to_string(2 + stranger);
        case Address::JOINERS:
            return "127.0.0.1";
        default:
        {
            const unsigned int n = next++;
            return "127.0." + std::to_string(10 + n / 200) + "." + std::to_string(1 + n % 200);
        }
        }
    }
    void connect(Stranger& stranger, unsigned int index)
    {
        stranger.peer = std::make_unique<RawPeer>(port, strangerAddress(index));
        const bool blind =
            cell.acknowledging == Acknowledging::NEVER || cell.acknowledging == Acknowledging::GUESSING;
        stranger.peer->setBlind(blind);
        stranger.peer->acknowledgeAll(cell.acknowledging == Acknowledging::EVERY_TICK);
        stranger.peer->connect("", Server::PROTOCOL_VERSION);
        stranger.since = ticks;
    }
    // One tick of a stranger: his connection's end as far as he can tell, his coming back, and
    // what he sends.
    void act(Stranger& stranger, unsigned int index)
    {
        if (stranger.gone)
            return;
        if (!stranger.peer)
        {
            connect(stranger, index);
            return;
        }
        RawPeer& peer = *stranger.peer;
        peer.receive();
        const unsigned int age = ticks - stranger.since;
        const bool blind =
            cell.acknowledging == Acknowledging::NEVER || cell.acknowledging == Acknowledging::GUESSING;
        const bool over =
            blind ? age >= BLIND_COMEBACK : peer.reason() != 0 || (!peer.heard() && age >= SILENCE);
        if (over && cell.comingBack == ComingBack::AT_ONCE)
        {
            connect(stranger, index);
            return;
        }
        if (over && !blind)
        {
            stranger.gone = true;
            stranger.peer.reset();
            return;
        }
        if (cell.acknowledging == Acknowledging::EVERY_4_S && age % ACKNOWLEDGE_EVERY == 0)
            peer.acknowledge();
        // The host's packets come about one a tick, numbered from the first.
        if (cell.acknowledging == Acknowledging::GUESSING)
            peer.guessAcknowledgement(static_cast<unsigned short>(age + 1));
        std::vector<RawPeer::Bytes> messages;
        const std::string name = "Stranger " + std::to_string(index);
        if (cell.doing != Doing::QUIET)
        {
            if (age == 1)
                messages.push_back(RawPeer::event(EventProxy::ConfigurePlayer, 0, 0, name));
            messages.push_back(RawPeer::event(EventProxy::PrepareReady, 1, 0, ""));
        }
        if (age % AddressAllowances::REQUEST_INTERVAL == 0 && cell.doing == Doing::CHATTING)
        {
            std::string text = name + " says " + std::to_string(ticks) + " ";
            text.resize(80, 's');
            messages.push_back(RawPeer::event(EventProxy::ChatRequest, 0, 0, text));
        }
        if (age % AddressAllowances::REQUEST_INTERVAL == 0 && cell.doing == Doing::RENAMING)
            messages.push_back(RawPeer::event(EventProxy::ConfigurePlayer, 0, 0,
                                              name + " the " + std::to_string(age / TICKS_PER_SECOND)));
        peer.send(messages);
    }

    test::MatchPeer bo;
    GridCell cell;
    // The next of the many addresses.
    unsigned int next = 0;
};

// Every cell: Ann is in the match within her time on each of her entries, and neither Bo nor
// Ann in the match is dropped. Each cell's slowest entry is printed.
TEST_P(StrangerGrid, TheJoinerIsInTheMatchInTimeAndNobodyInItIsDropped)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(SEATS, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(bo.addClient("Bo").connect("127.0.0.1:" + std::to_string(port), ""));
    for (unsigned int round = 0; round < 20 * TICKS_PER_SECOND && !inMatch(bo); ++round)
        tick();
    ASSERT_TRUE(inMatch(bo));
    ann.addClient("Ann");

    std::vector<Stranger> strangers(STRANGERS);
    // Where Ann's entry stands: asked at that tick (0: not asking), in since that tick (0: not in),
    // and when her join last ended without her.
    unsigned int asked = 0, in = 0, ended = 0;
    const unsigned int limit = HEAD_START + ENTRIES * (joinTicks() + STAY + TICKS_PER_SECOND);
    for (unsigned int round = 0; round < limit && fault.empty() && entries.size() < ENTRIES; ++round)
    {
        for (unsigned int i = 0; i < STRANGERS; ++i)
            act(strangers[i], i);
        if (ticks % (2 * TICKS_PER_SECOND) == 0)
            for (test::MatchPeer* peer : {&ann, &bo})
                if (inMatch(*peer))
                    peer->client(0).sendChatMessage("line " + std::to_string(ticks));
        tick();
        const std::string when = "second " + std::to_string(ticks / TICKS_PER_SECOND) + ": ";
        if (!inMatch(bo))
            fault = when + "Bo was dropped: " + ::testing::PrintToString(bo.shown());
        if (ticks < HEAD_START)
            continue;
        Client& client = ann.client(0);
        const brix::NetworkManager::ConnectionState network = client.getNetworkState();
        const bool over =
            network != brix::NetworkManager::CONNECTING && network != brix::NetworkManager::CONNECTED;
        if (in != 0)
        {
            if (!inMatch(ann))
                fault = when + "Ann was dropped: " + ::testing::PrintToString(ann.shown());
            else if (ticks - in >= STAY)
            {
                client.disconnect();
                in = asked = 0;
            }
        }
        else if (asked == 0)
        {
            ann.clearShown();
            ASSERT_TRUE(client.connect(annAddress(), ""));
            asked = ticks;
        }
        else if (inMatch(ann))
        {
            in = ticks;
            entries.push_back(ticks - asked);
        }
        else if (ticks - asked > joinTicks())
            fault = when + "Ann was not in the match " + std::to_string(joinTicks() / TICKS_PER_SECOND) +
                    " s after she asked: " + ::testing::PrintToString(ann.shown());
        // Refused or dropped, she asks again a second later.
        else if (over && ended == 0)
            ended = ticks;
        else if (over && ticks - ended >= TICKS_PER_SECOND)
        {
            ASSERT_TRUE(client.connect(annAddress(), ""));
            ended = 0;
        }
    }
    EXPECT_EQ(fault, "");
    EXPECT_EQ(entries.size(), ENTRIES);
    reportEntries();
}

INSTANTIATE_TEST_SUITE_P(Cells, StrangerGrid, ::testing::ValuesIn(GRID),
                         [](const ::testing::TestParamInfo<GridCell>& info) { return cellName(info.param); });
} // namespace

namespace
{
class StrangerRows;

// A row of the strangers' table: a behaviour tried against a joiner who joins as the game's
// client does, on each of the joiner's lines. The row runs the whole scenario (the host, the
// strangers, the joiner's entries) through the fixture's helpers and records the joiner's
// entries and the first fault.
struct StrangerRow
{
    const char* name;
    void (StrangerRows::*run)();
};

void PrintTo(const StrangerRow& row, std::ostream* out)
{
    *out << row.name;
}

// The host, with a player of its own, and Ann joining over the cell's line. Every loop is
// bounded in ticks; a tick lasts at least 5 ms of the wall clock, as in the grid.
class StrangerRows : public JoinerOnALine<std::tuple<StrangerRow, JoinerLine>>
{
public:
    // A burst of requests from one address's new ports, read in one tick: the address is seated
    // PEOPLE outside the match at most, at every tick, and Ann of another address gets in.
    void burst();
    // Ann's address holds its share outside the match; a stranger of another address, which
    // holds its own, asks from new port after new port, and so do her neighbours: none of them
    // is seated before her, and she is in once her address's seats are given back.
    void newPorts();
    // Two strangers of Ann's address hold seats fetching the largest level, and a third began to
    // wait before her: her client, asking again by itself, gets in within its own patience.
    void neighboursOnTheLargestLevel();
    // Ann and four friends on one address fill the host, which restarts on the largest level
    // that each fetches at a slow line's pace: nobody is dropped, and all are back in the match.
    void friendsThroughARestart();
    // A stranger echoes the host's proof from ten ports with no request after it, each port given
    // up for a new one a quarter second on: he holds no seat and Ann is never told the host is full.
    void halfOpenEchoes();
    // A forger sends from Ann's address and port, every tick she holds a seat, goodbyes without
    // her connection's secret and echoes sweeping for a proof: she is dropped never, and her own
    // goodbye is taken at once.
    void forgedGoodbyesAndSweeps();
    // Blind strangers sweep echoes of made-up proofs, with a request after each, from many
    // addresses and from Ann's: nobody but Ann is ever seated.
    void blindEchoSweep();
    // Strangers of three addresses echo the host's proof with their request, then send nothing,
    // acknowledging nothing they were sent, and ask again as soon as their seats are taken back:
    // each address is in debt from its first, and the last free seat is Ann's.
    void echoThenDeaf();
    // A forger sends from Ann's address and port, as fast as the harness goes, data packets of
    // guessed numbers and tags carrying a chunk that cannot be read, a chat request, or nothing,
    // and echoes of made-up proofs: she is dropped never, and nobody is shown his chat as hers.
    void forgedDataFromTheJoinersPort();
    // A stranger's echo replayed after his goodbye seats nobody, and the goodbye of his first
    // connection, replayed from the same port, does not end his second.
    void earlierConnectionsReplayedFromOnePort();

protected:
    static constexpr unsigned int PEOPLE = AddressAllowances::PEOPLE;
    static constexpr unsigned int HEAD_START = 5 * TICKS_PER_SECOND;
    static constexpr unsigned int STAY = 5 * TICKS_PER_SECOND;
    static constexpr unsigned int JOIN_TICKS = 20 * TICKS_PER_SECOND;
    // Strangers' addresses other than Ann's (which is 127.0.0.1, on every line).
    static constexpr const char* ANNS = "127.0.0.1";
    static constexpr const char* OTHERS = "127.0.0.2";

    // A match on that level with that many seats and the host's player in it.
    void startHost(const test::LevelBuilder& level, const std::string& name, unsigned int seats)
    {
        ASSERT_TRUE(host.startMatch(level, name, 0));
        ASSERT_TRUE(host.server()->start(seats, port, "", "Rows", "", 0));
        ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
        ann.addClient("Ann");
    }
    // The seats of that address (IP) in those states.
    unsigned int seatsOf(const std::string& address, Server::SlotState from, Server::SlotState to)
    {
        unsigned int seats = 0;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            seats +=
                seat.state >= from && seat.state <= to && AddressAllowances::hostOf(seat.address) == address;
        }
        return seats;
    }
    // Ticks with the strangers acting before each.
    void run(unsigned int count, const std::function<void()>& act)
    {
        for (unsigned int round = 0; round < count && fault.empty(); ++round)
        {
            act();
            tick();
        }
    }
    // Ann asks to join and is in the match within bound ticks, her entry's ticks noted. Her client
    // takes up a refusal for too many of her address by itself; any other end of her join she
    // tries again a second later, as a person would, unless byHand is off (then it is a fault).
    void joinAnn(unsigned int bound, const std::function<void()>& act, bool byHand = true)
    {
        Client& client = ann.client(0);
        ann.clearShown();
        ASSERT_TRUE(client.connect(annAddress(), ""));
        const unsigned int asked = ticks;
        unsigned int ended = 0;
        while (fault.empty() && !inMatch(ann))
        {
            act();
            tick();
            const brix::NetworkManager::ConnectionState network = client.getNetworkState();
            const bool over =
                network != brix::NetworkManager::CONNECTING && network != brix::NetworkManager::CONNECTED;
            if (ticks - asked > bound)
                fault = when() + "Ann was not in the match " + std::to_string(bound / TICKS_PER_SECOND) +
                        " s after she asked: " + ::testing::PrintToString(ann.shown());
            else if (over && !byHand)
                fault = when() + "Ann's join ended: " + ::testing::PrintToString(ann.shown());
            else if (over && ended == 0)
                ended = ticks;
            else if (over && ticks - ended >= TICKS_PER_SECOND)
            {
                ASSERT_TRUE(client.connect(annAddress(), ""));
                ended = 0;
            }
        }
        if (fault.empty())
            entries.push_back(ticks - asked);
    }
    // Ann plays that many ticks, and leaves.
    void stayAndLeave(const std::function<void()>& act)
    {
        for (unsigned int round = 0; round < STAY && fault.empty(); ++round)
        {
            act();
            tick();
            if (!inMatch(ann))
                fault = when() + "Ann was dropped: " + ::testing::PrintToString(ann.shown());
        }
        ann.client(0).disconnect();
    }
    std::string when() const { return "second " + std::to_string(ticks / TICKS_PER_SECOND) + ": "; }
    // A raw peer on that address that reads and acknowledges all it is sent, connecting now.
    std::unique_ptr<RawPeer> comer(const std::string& address)
    {
        auto peer = std::make_unique<RawPeer>(port, address);
        peer->acknowledgeAll(true);
        peer->connect("", Server::PROTOCOL_VERSION);
        return peer;
    }
    // The seats held by those peers.
    unsigned int seatedOf(const std::vector<std::unique_ptr<RawPeer>>& peers)
    {
        unsigned int seats = 0;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            for (const auto& peer : peers)
                seats += seat.state != Server::SLOT_FREE && seat.address == peer->address();
        }
        return seats;
    }
    // Where the host knows Ann from ("a.b.c.d:port"), empty while she holds no seat.
    std::string annSeat()
    {
        const unsigned int index = ann.client(0).getPlayerIndex();
        for (unsigned int slot = 0; slot < host.server()->getSlotCount() && index != 0; ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            if (!seat.local && seat.state != Server::SLOT_FREE && seat.player &&
                seat.player->getIndex() == index)
                return seat.address;
        }
        return "";
    }
    // An echo of a made-up proof for a made-up nonce, with the game's request after it.
    static RawPeer::Bytes madeUpEcho(std::mt19937_64& random)
    {
        const unsigned long long proof = random();
        const unsigned long long nonce = random();
        RawPeer::Bytes echo = {brix::NetworkManager::PACKET_DATA,      static_cast<unsigned char>(random()),
                               static_cast<unsigned char>(random()),   static_cast<unsigned char>(proof),
                               static_cast<unsigned char>(proof >> 8), brix::NetworkManager::UNKNOWN_DELAY};
        for (unsigned long long value : {proof, nonce})
            for (unsigned int i = 0; i < 8; ++i)
                echo.push_back(static_cast<unsigned char>(value >> (8 * i)));
        for (unsigned int value : {Server::APPLICATION_VERSION, Server::PROTOCOL_VERSION})
            for (unsigned int shift = 0; shift < 32; shift += 8)
                echo.push_back(static_cast<unsigned char>(value >> shift));
        echo.push_back(0);
        return echo;
    }
    // Ann is never told that the host is full.
    void neverFull()
    {
        for (const std::string& line : ann.shown())
            if (line.find("Server full") != std::string::npos && fault.empty())
                fault = when() + "Ann was told the host is full: " + ::testing::PrintToString(ann.shown());
    }
    // The messages of that event the raw peer has read.
    static unsigned int countEvents(const RawPeer& peer, unsigned int id)
    {
        return static_cast<unsigned int>(std::count_if(peer.messages().begin(), peer.messages().end(),
                                                       [id](const RawPeer::Bytes& message)
                                                       { return !message.empty() && message[0] == id; }));
    }
};

void StrangerRows::burst()
{
    const unsigned int SEATS = 6, ENTRIES = 2;
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::vector<std::unique_ptr<RawPeer>> burst;
    unsigned int since = 0;
    auto act = [&]
    {
        // Those seated leave two seconds on; once the address holds no seat, the next burst.
        if (!burst.empty() && ticks - since >= 2 * TICKS_PER_SECOND)
        {
            for (auto& peer : burst)
                peer->leave();
            burst.clear();
        }
        else if (burst.empty() && seatsOf(OTHERS, Server::SLOT_CONNECTED, Server::SLOT_REMOVING) == 0)
        {
            for (unsigned int i = 0; i < SEATS; ++i)
                burst.push_back(comer(OTHERS));
            since = ticks;
        }
        for (auto& peer : burst)
        {
            peer->receive();
            peer->send();
        }
        // Seated at the end of the tick before, counted at the end of this one.
        const unsigned int outside = seatsOf(OTHERS, Server::SLOT_CONNECTED, Server::SLOT_PREPARED);
        if (outside > PEOPLE && fault.empty())
            fault = when() + std::to_string(outside) + " seats of one address outside the match";
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
    }
}

void StrangerRows::newPorts()
{
    const unsigned int SEATS = 8;
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    // Squatters who read and never prepare: two of Ann's address, two of the stranger's.
    std::vector<std::unique_ptr<RawPeer>> squatters;
    for (const char* address : {ANNS, ANNS, OTHERS, OTHERS})
        squatters.push_back(comer(address));
    // Those asking from new ports, each given up a few seconds on, and whether Ann's neighbour.
    std::vector<std::pair<std::unique_ptr<RawPeer>, bool>> askers;
    auto act = [&]
    {
        for (auto& squatter : squatters)
        {
            squatter->receive();
            squatter->send();
        }
        // From when Ann asks: the stranger and her neighbours, each from four new ports a second.
        if (ticks >= HEAD_START && ticks % (TICKS_PER_SECOND / 4) == 0)
            askers.emplace_back(comer(OTHERS), false);
        if (ticks >= HEAD_START && ticks % (TICKS_PER_SECOND / 4) == 5)
            askers.emplace_back(comer(ANNS), true);
        if (askers.size() > 20)
            askers.erase(askers.begin());
        // Each asks once, as from a client that gives up on a refusal.
        for (auto& asker : askers)
        {
            asker.first->receive();
            if (asker.first->seated())
                asker.first->send();
            if (asker.second && asker.first->seated() && ann.client(0).getPlayerIndex() == 0 && fault.empty())
                fault = when() + "a neighbour asking from a new port was seated before Ann";
        }
    };
    run(HEAD_START, act);
    joinAnn(Server::HANDSHAKE_TIMEOUT + JOIN_TICKS, act);
    stayAndLeave(act);
}

void StrangerRows::neighboursOnTheLargestLevel()
{
    const unsigned int SEATS = 6, ACKNOWLEDGE_EVERY = 20, WAITER = 2;
    ASSERT_NO_FATAL_FAILURE(startHost(test::largestSentLevel(host, "busy"), "busy", SEATS));
    // Each fetches the level a block at a time and never prepares; the third comes two seconds
    // later and asks again from his port as the game's client does, until he is seated.
    std::vector<std::unique_ptr<RawPeer>> neighbours;
    std::vector<bool> fetching(WAITER + 1, false);
    unsigned int asked = 0;
    auto act = [&]
    {
        if (ticks == 0 || ticks == 1)
            neighbours.push_back(comer(ANNS));
        if (ticks == 2 * TICKS_PER_SECOND)
        {
            neighbours.push_back(comer(ANNS));
            asked = ticks;
        }
        for (size_t i = 0; i < neighbours.size(); ++i)
        {
            RawPeer& neighbour = *neighbours[i];
            neighbour.receive();
            if (i == WAITER && !neighbour.seated() && ticks - asked >= Client::ADDRESS_BUSY_RETRY)
            {
                neighbour.connect("", Server::PROTOCOL_VERSION);
                asked = ticks;
            }
            std::vector<RawPeer::Bytes> messages;
            if (neighbour.seated() && !fetching[i])
            {
                fetching[i] = true;
                neighbour.acknowledgeAll(false);
                messages.push_back(RawPeer::event(EventProxy::LevelDownloadRequest, 0, 0, "busy"));
            }
            else if (ticks % ACKNOWLEDGE_EVERY == 0)
                neighbour.acknowledge();
            // One told to wait sends nothing until he asks again.
            if (neighbour.seated())
                neighbour.send(messages);
        }
    };
    // Ann asks once the third has asked twice; she waits on her client's own patience.
    run(2 * TICKS_PER_SECOND + Client::ADDRESS_BUSY_RETRY + TICKS_PER_SECOND, act);
    joinAnn(Client::ADDRESS_BUSY_PATIENCE + Server::MAX_SEAT_TICKS, act, false);
}

void StrangerRows::friendsThroughARestart()
{
    const unsigned int SEATS = 6, FRIENDS = 4, ACKNOWLEDGE_EVERY = 20;
    test::largestSentLevel(host, "busy");
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    // Each friend joins as the game's client does, asking again a pause after being told to
    // wait, and prepares each match it is told of: the first at once, the restart's once it
    // has fetched its level a block at a time, as over a slow line.
    struct Friend
    {
        std::unique_ptr<RawPeer> peer;
        unsigned int refused = 0;
        unsigned int prepared = 0;
        bool fetching = false;
    };
    std::vector<Friend> friends(FRIENDS);
    for (Friend& one : friends)
        one.peer = comer(ANNS);
    auto act = [&]
    {
        for (Friend& one : friends)
        {
            RawPeer& peer = *one.peer;
            peer.receive();
            if (peer.reason() == Server::REASON_ADDRESS_BUSY && one.refused == 0)
                one.refused = ticks;
            else if (peer.reason() != 0 && peer.reason() != Server::REASON_ADDRESS_BUSY && fault.empty())
                fault = when() + "a friend was dropped with reason " + std::to_string(peer.reason());
            if (one.refused != 0 && ticks - one.refused >= Client::ADDRESS_BUSY_RETRY)
            {
                peer.connect("", Server::PROTOCOL_VERSION);
                one.refused = 0;
                one.prepared = 0;
                one.fetching = false;
            }
            std::vector<RawPeer::Bytes> messages;
            const unsigned int preparations = countEvents(peer, EventProxy::PrepareMatch);
            if (preparations == 1 && one.prepared == 0)
            {
                messages.push_back(RawPeer::event(EventProxy::PrepareReady, 1, 0, ""));
                one.prepared = 1;
            }
            else if (preparations > one.prepared && !one.fetching)
            {
                one.fetching = true;
                peer.acknowledgeAll(false);
                messages.push_back(RawPeer::event(EventProxy::LevelDownloadRequest, 0, 0, "busy"));
            }
            else if (preparations > one.prepared && countEvents(peer, EventProxy::LevelDownloadResponse) > 0)
            {
                peer.acknowledgeAll(true);
                messages.push_back(RawPeer::event(EventProxy::PrepareReady, preparations, 0, ""));
                one.prepared = preparations;
            }
            else if (preparations > one.prepared && ticks % ACKNOWLEDGE_EVERY == 0)
                peer.acknowledge();
            if (peer.seated())
                peer.send(messages);
        }
    };
    const unsigned int everyone = FRIENDS + 1;
    auto allIn = [&] { return seatsOf(ANNS, Server::SLOT_IN_MATCH, Server::SLOT_IN_MATCH) == everyone; };
    joinAnn(3 * JOIN_TICKS, act);
    for (unsigned int round = 0; round < 3 * JOIN_TICKS && fault.empty() && !allIn(); ++round)
    {
        act();
        tick();
    }
    if (!allIn() && fault.empty())
        fault = when() + "the friends are not all in the match";
    // The host restarts on the largest level: every seat fetches it and prepares again, within
    // its own limit, and none is dropped meanwhile.
    ASSERT_TRUE(host.server()->restartMatch("busy", 0));
    const unsigned int restarted = ticks;
    bool annOut = false;
    while (fault.empty() && !(annOut && inMatch(ann) && allIn()))
    {
        act();
        tick();
        annOut = annOut || ann.client(0).getConnectionState() != Client::STATE_IN_MATCH;
        if (annOut && inMatch(ann) && entries.size() == 1)
            entries.push_back(ticks - restarted);
        if (ann.client(0).getNetworkState() != brix::NetworkManager::CONNECTED)
            fault = when() + "Ann was dropped: " + ::testing::PrintToString(ann.shown());
        else if (ticks - restarted > Server::MAX_SEAT_TICKS + JOIN_TICKS)
            fault = when() + "the friends are not all back in the match";
    }
}

void StrangerRows::halfOpenEchoes()
{
    const unsigned int SEATS = 4, PORTS = 10, ENTRIES = 3;
    const std::string squatters = "127.0.0.5";
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::vector<std::unique_ptr<RawPeer>> ports;
    auto act = [&]
    {
        if (ticks % (TICKS_PER_SECOND / 4) == 0)
        {
            if (ports.size() >= PORTS)
                ports.erase(ports.begin());
            ports.push_back(std::make_unique<RawPeer>(port, squatters));
            ports.back()->connect("", Server::PROTOCOL_VERSION, false);
        }
        for (auto& squatter : ports)
            squatter->receive();
        if (seatsOf(squatters, Server::SLOT_CONNECTED, Server::SLOT_REMOVING) > 0 && fault.empty())
            fault = when() + "a half-open connection holds a seat";
        neverFull();
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
    }
}

void StrangerRows::forgedGoodbyesAndSweeps()
{
    const unsigned int SEATS = 4, ENTRIES = 3, SWEEP = 16;
    // Forged from her address, her packets go over a line even on loopback.
    if (!line)
        line = std::make_unique<test::BadNetwork>(port, test::BadNetwork::Faults());
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::mt19937_64 random(91);
    auto act = [&]
    {
        const std::string from = annSeat();
        if (from.empty())
            return;
        std::vector<unsigned char> goodbye = {brix::NetworkManager::PACKET_DISCONNECT,
                                              Server::REASON_CLIENT_SHUTDOWN, 0, 0, 0};
        line->forge(from, goodbye);
        const unsigned long long guess = random();
        for (unsigned int i = 0; i < brix::NetworkManager::PROOF_SIZE; ++i)
            goodbye.push_back(static_cast<unsigned char>(guess >> (8 * i)));
        line->forge(from, goodbye);
        for (unsigned int i = 0; i < SWEEP; ++i)
            line->forge(from, madeUpEcho(random));
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
        // Her own goodbye is taken as it comes: her client says it again to each packet of the
        // host's for a second, over any line.
        for (unsigned int round = 0; round < TICKS_PER_SECOND && !annSeat().empty(); ++round)
            run(1, act);
        if (!annSeat().empty() && fault.empty())
            fault = when() + "Ann's goodbye was not taken";
    }
}

void StrangerRows::blindEchoSweep()
{
    const unsigned int SEATS = 4, ENTRIES = 3, ADDRESSES = 16, SWEEP = 4;
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::vector<std::unique_ptr<RawPeer>> sweepers;
    for (unsigned int i = 0; i < ADDRESSES; ++i)
    {
        sweepers.push_back(
            std::make_unique<RawPeer>(port, i == 0 ? ANNS : "127.0.3." + std::to_string(1 + i)));
        sweepers.back()->setBlind(true);
    }
    std::mt19937_64 random(93);
    auto act = [&]
    {
        for (auto& sweeper : sweepers)
            for (unsigned int i = 0; i < SWEEP; ++i)
                sweeper->sendRaw(madeUpEcho(random));
        if (seatedOf(sweepers) > 0 && fault.empty())
            fault = when() + "a blind sweeper was seated";
        neverFull();
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
    }
}

void StrangerRows::echoThenDeaf()
{
    const unsigned int SEATS = 4, ENTRIES = 3;
    const std::vector<std::string> addresses = {"127.0.0.7", "127.0.0.8", "127.0.0.9"};
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::vector<std::unique_ptr<RawPeer>> deaf(addresses.size());
    auto act = [&]
    {
        for (size_t i = 0; i < deaf.size(); ++i)
            if (!deaf[i] || seatsOf(addresses[i], Server::SLOT_CONNECTED, Server::SLOT_REMOVING) == 0)
            {
                deaf[i] = std::make_unique<RawPeer>(port, addresses[i]);
                deaf[i]->connect("", Server::PROTOCOL_VERSION);
            }
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
    }
}

void StrangerRows::forgedDataFromTheJoinersPort()
{
    // The forged packets of one tick, the most the harness sends between two of the host's reads.
    const unsigned int SEATS = 4, ENTRIES = 3, FORGED = 300;
    const std::string FORGED_LINE = "forged line";
    if (!line)
        line = std::make_unique<test::BadNetwork>(port, test::BadNetwork::Faults());
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::mt19937_64 random(95);
    const RawPeer::Bytes chat = RawPeer::event(EventProxy::ChatRequest, 0, 0, FORGED_LINE);
    auto act = [&]
    {
        const std::string from = annSeat();
        if (from.empty())
            return;
        for (unsigned int i = 0; i < FORGED; ++i)
        {
            const unsigned long long numbers = random(), tag = random();
            RawPeer::Bytes packet = {brix::NetworkManager::PACKET_DATA,
                                     static_cast<unsigned char>(numbers),
                                     static_cast<unsigned char>(numbers >> 8),
                                     static_cast<unsigned char>(numbers >> 16),
                                     static_cast<unsigned char>(numbers >> 24),
                                     0};
            for (unsigned int byte = 0; byte < 8; ++byte)
                packet.push_back(static_cast<unsigned char>(tag >> (8 * byte)));
            const unsigned char block = static_cast<unsigned char>(numbers >> 32);
            switch (i % 4)
            {
            case 0: // a message longer than any queue holds
                packet.insert(packet.end(), {Server::OBJECT_EVENTS, 3, 0, block, 0xFF, 0xFF});
                break;
            case 1:
                packet.insert(packet.end(), {Server::OBJECT_EVENTS, static_cast<unsigned char>(chat.size() + 1), 0,
                                             block});
                packet.insert(packet.end(), chat.begin(), chat.end());
                break;
            case 2: // nothing
                break;
            default:
                packet = madeUpEcho(random);
            }
            line->forge(from, packet);
        }
        for (test::MatchPeer* peer : {&host, &ann})
            for (const std::string& text : peer->shown())
                if (text.find(FORGED_LINE) != std::string::npos && fault.empty())
                    fault = when() + "a forged line was shown: " + text;
    };
    run(HEAD_START, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
    }
}

void StrangerRows::earlierConnectionsReplayedFromOnePort()
{
    const unsigned int SEATS = 4, ENTRIES = 2;
    ASSERT_NO_FATAL_FAILURE(startHost(test::LevelBuilder().smallRoom(), "duel", SEATS));
    std::vector<std::unique_ptr<RawPeer>> stranger;
    stranger.push_back(std::make_unique<RawPeer>(port, OTHERS));
    RawPeer& peer = *stranger.back();
    peer.acknowledgeAll(true);
    // His first connection: its echo and its goodbye, kept to be replayed.
    peer.connect("", Server::PROTOCOL_VERSION);
    run(TICKS_PER_SECOND, [&] { peer.receive(); });
    if (seatedOf(stranger) != 1)
        fault = when() + "the stranger was not seated";
    const RawPeer::Bytes echo = peer.lastEcho(), firstGoodbye = peer.goodbye();
    peer.leave();
    run(TICKS_PER_SECOND / 2, [&] { peer.receive(); });
    if (seatedOf(stranger) != 0 && fault.empty())
        fault = when() + "the stranger's goodbye was not taken";
    // His echo again, late or replayed, within its proof's life: nobody is seated.
    run(TICKS_PER_SECOND, [&] { peer.sendRaw(echo); });
    if (seatedOf(stranger) != 0 && fault.empty())
        fault = when() + "a replayed echo was seated";
    // His second connection, from the same port, hears the first one's goodbye every tick.
    auto act = [&]
    {
        peer.receive();
        peer.send();
        peer.sendRaw(firstGoodbye);
        peer.sendRaw(echo);
    };
    peer.connect("", Server::PROTOCOL_VERSION);
    run(TICKS_PER_SECOND, act);
    for (unsigned int entry = 0; entry < ENTRIES && fault.empty(); ++entry)
    {
        joinAnn(JOIN_TICKS, act);
        stayAndLeave(act);
        if (seatedOf(stranger) != 1 && fault.empty())
            fault = when() + "an earlier connection's goodbye ended the stranger's";
    }
}

// The table: each row's name and scenario.
const StrangerRow ROWS[] = {
    {"BurstOfRequestsInOneTick", &StrangerRows::burst},
    {"NewPortsWhileAJoinerOfAnotherAddressWaits", &StrangerRows::newPorts},
    {"NeighboursHoldAndWaitOnTheLargestLevel", &StrangerRows::neighboursOnTheLargestLevel},
    {"FiveFriendsThroughARestartOnTheLargestLevel", &StrangerRows::friendsThroughARestart},
    {"HalfOpenEchoesFromNewPorts", &StrangerRows::halfOpenEchoes},
    {"ForgedGoodbyesAndSweepsFromTheJoinersPort", &StrangerRows::forgedGoodbyesAndSweeps},
    {"BlindEchoSweepFromManyAddressesAndTheJoiners", &StrangerRows::blindEchoSweep},
    {"EchoThenDeafFromThreeAddresses", &StrangerRows::echoThenDeaf},
    {"ForgedDataFromTheJoinersPort", &StrangerRows::forgedDataFromTheJoinersPort},
    {"EarlierConnectionsReplayedFromOnePort", &StrangerRows::earlierConnectionsReplayedFromOnePort},
};

// Every cell: Ann is in the match within her time on each of her entries, nobody she plays with
// is dropped, and the row's own rule holds at every tick. Each cell's slowest entry is printed.
TEST_P(StrangerRows, TheJoinerIsInTheMatchInTimeAndNobodyInItIsDropped)
{
    (this->*std::get<0>(GetParam()).run)();
    EXPECT_EQ(fault, "");
    EXPECT_FALSE(entries.empty());
    reportEntries();
}

INSTANTIATE_TEST_SUITE_P(Rows, StrangerRows,
                         ::testing::Combine(::testing::ValuesIn(ROWS),
                                            ::testing::Values(JoinerLine::LOOPBACK, JoinerLine::MS_100_LOSS_5,
                                                              JoinerLine::MS_300_LOSS_10)),
                         [](const ::testing::TestParamInfo<std::tuple<StrangerRow, JoinerLine>>& info)
                         {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    LINE_NAMES[static_cast<int>(std::get<1>(info.param))];
                         });
} // namespace
