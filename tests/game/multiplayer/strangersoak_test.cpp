#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/server.h"
#include "game/multiplayer/player.h"
#include "game/world/human.h"
#include "network/networkmanager.h"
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
#include <map>
#include <memory>
#include <random>
#include <string>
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
        test::BadNetwork::Faults faults;
        faults.minDelay = 40;
        faults.maxDelay = 60;
        faults.loss = 0.05;
        faults.seed = GetParam();
        line = std::make_unique<test::BadNetwork>(port, faults);
        for (unsigned int i = 0; i < STRANGERS; ++i)
            strangers.push_back(std::make_unique<RawPeer>(port, STRANGERS_ADDRESS));
    }

    void tick()
    {
        if (ann.client(0).getNetworkState() == brix::NetworkManager::CONNECTING)
            brix::Thread::sleep(Client::TICK_MS);
        line->pump(lineTime += Client::TICK_MS);
        host.tick();
        ann.tick();
        bo.tick();
        // What the network layer times by the wall clock has at least a millisecond a tick.
        brix::Thread::sleep(1);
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
    std::vector<std::unique_ptr<RawPeer>> strangers;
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
    auto inMatch = [](test::MatchPeer& peer)
    {
        return peer.client(0).getConnectionState() == Client::STATE_IN_MATCH &&
               peer.client(0).getNetworkState() == brix::NetworkManager::CONNECTED;
    };
    for (unsigned int round = 0; round < 40 * TICKS_PER_SECOND && !(inMatch(ann) && inMatch(bo)); ++round)
        tick();
    ASSERT_TRUE(inMatch(ann) && inMatch(bo));
    const Server::ClientSlot* annSeat = nullptr;
    for (unsigned int slot = 0; slot < 3; ++slot)
        if (host.server()->getSlot(slot)->player->getIndex() == ann.client(0).getPlayerIndex())
            annSeat = host.server()->getSlot(slot);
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
                const unsigned int n = random() % ADDRESSES;
                comer.address = "127.0." + std::to_string(2 + n / 200) + "." + std::to_string(1 + n % 200);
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
