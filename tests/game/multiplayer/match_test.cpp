#include "engine/core/zlibcompressor.h"
#include "game/level/level.h"
#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/entitymanager.h"
#include "game/world/eventdispatcher.h"
#include "game/world/human.h"

#include "support/badnetwork.h"
#include "support/game/matchpeer.h"
#include "support/game/rawpeer.h"
#include "support/ogre/sceneobjects.h"
#include "support/logcapture.h"
#include "support/loopback.h"

#include <OgreEntity.h>
#include <OgreSubEntity.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using game::Client;
using game::PlayerManager;
using game::Server;
using Lines = std::vector<std::string>;

const unsigned int MAX_TICKS = 3000;
const unsigned int TIMEOUT_MS = 20000;
// Ticks between the times a raw peer that keeps the host's stream from moving shows it still
// reads: well inside the packets the host takes acknowledgements of (one a tick at full speed).
const unsigned int STILL_READING = brix::NetworkManager::ACK_WINDOW / 5;
// Past the respawn delay and the kill streak window, so that every kill is a single one.
const int TICKS_BETWEEN_KILLS = 220;

bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The log lines a test's peers wrote that contain the text.
size_t count(const Lines& lines, const std::string& text)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

bool fileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

// A host with a player of its own, and two players joining over loopback who lack the level.
// Each screen shows new players' lines at the pace of a display that holds its lines that long.
class NetworkMatch : public ::testing::Test
{
protected:
    explicit NetworkMatch(float messageSeconds = test::MatchPeer::MESSAGE_SECONDS)
        : host(ground, true, messageSeconds), ann(ground, false, messageSeconds),
          bo(ground, false, messageSeconds)
    {
        port = test::freeUdpPort();
        address = "127.0.0.1:" + std::to_string(port);
    }

    // The joiners connect over a line of about 100 ms round trip that loses 5% of the datagrams
    // each way and doubles and reorders a few, at random from the seed. Its clock is the ticks, a
    // game's 25 ms each, so that what the line does is the same in ticks on any machine. A
    // connection request lost on it is asked again after a second of the wall clock: while a
    // joiner waits for an answer, a tick takes a game's 25 ms too.
    void overLine(unsigned int seed)
    {
        test::BadNetwork::Faults faults;
        faults.minDelay = 20;
        faults.maxDelay = 40;
        faults.loss = 0.05;
        faults.duplication = 0.02;
        faults.reordering = 0.05;
        faults.holdBack = 50;
        faults.seed = seed;
        line = std::make_unique<test::BadNetwork>(port, faults);
        address = line->address();
    }
    void tick()
    {
        if (line)
        {
            bool connecting = false;
            for (test::MatchPeer* joiner : joiners)
                for (unsigned int index = 0; index < joiner->clientCount(); ++index)
                    connecting = connecting ||
                                 joiner->client(index).getNetworkState() == brix::NetworkManager::CONNECTING;
            if (connecting)
                brix::Thread::sleep(Client::TICK_MS);
            line->pump(lineTime += Client::TICK_MS);
        }
        host.tick();
        ann.tick();
        bo.tick();
    }
    template <typename Done> bool runUntil(Done done)
    {
        return test::pollUntil([this] { tick(); }, done, TIMEOUT_MS, 1, MAX_TICKS);
    }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            tick();
    }
    // The host's world decides a kill: the victim's human takes a deadly hit from the killer's.
    void kill(unsigned int victim, unsigned int killer)
    {
        game::Human* human = host.human(victim);
        ASSERT_NE(human, nullptr);
        human->damage(1000.0f, human->getPosition(), Ogre::Vector3::ZERO, host.human(killer)->getId());
        run(TICKS_BETWEEN_KILLS);
    }
    // What each side shows and where its handshake stands, for a failure's report.
    std::string report()
    {
        std::string text;
        for (test::MatchPeer* peer : {&host, &ann, &bo})
        {
            text += "[";
            for (const std::string& line : peer->shown())
                text += line + "; ";
            text += "]";
        }
        return text;
    }
    bool inMatch(test::MatchPeer& peer)
    {
        return peer.client(0).getConnectionState() == Client::STATE_IN_MATCH;
    }

    test::MatchGround ground;
    test::MatchPeer host;
    test::MatchPeer ann;
    test::MatchPeer bo;
    unsigned short port = 0;
    // Where the joiners connect: the host's port, or the near end of the line.
    std::string address;
    std::unique_ptr<test::BadNetwork> line;
    unsigned int lineTime = 0;
    std::vector<test::MatchPeer*> joiners = {&ann, &bo};
};

TEST_F(NetworkMatch, JoinersDownloadTheLevelScoreChatAndOneLeavesBeforeTheScoreLimitEndsIt)
{
    // A second floor far to the right, out of sight of the starts.
    ASSERT_TRUE(host.startMatch(
        test::LevelBuilder().smallRoom().row("techfloor", 56, 64, 4, -0.5f).title("Duel"), "duel", 300));
    ASSERT_TRUE(host.server()->start(4, port, "secret", "Duel", "", 0));
    // Each player chose a skin, which every peer draws on that player's human.
    host.addClient("Host").configurePlayer("Host", 1);
    ASSERT_TRUE(host.client(0).connectLocal(host.server()));
    ASSERT_FALSE(fileExists(ann.levelFile("duel")));

    ann.addClient("Ann").configurePlayer("Ann", 2);
    ASSERT_TRUE(ann.client(0).connect(address, "secret"));
    ASSERT_TRUE(runUntil([&] { return inMatch(host) && inMatch(ann); })) << report();
    bo.addClient("Bo").configurePlayer("Bo", 3);
    ASSERT_TRUE(bo.client(0).connect(address, "secret"));
    // What a joiner knows comes over the network: each check waits for it, bounded in ticks.
    auto named = [&](test::MatchPeer& peer, unsigned int index, const std::string& name)
    { return peer.players().getPlayer(index) && peer.players().getPlayer(index)->getName() == name; };
    const std::vector<std::string> skins = {"skinsecurityguard", "skinmilitaryguard", "skinsupporter"};
    auto worn = [&](test::MatchPeer& peer)
    {
        std::vector<std::string> materials;
        for (unsigned int index = 1; index <= 3; ++index)
        {
            game::Human* human = peer.human(index);
            Ogre::Entity* figure = human ? human->getMeshEntity() : nullptr;
            materials.push_back(figure ? figure->getSubEntity(0)->getMaterialName() : "-");
        }
        return materials;
    };
    ASSERT_TRUE(runUntil(
        [&]
        {
            bool known = inMatch(bo);
            for (test::MatchPeer* peer : {&host, &ann, &bo})
                known = known && named(*peer, 1, "Host") && named(*peer, 2, "Ann") && named(*peer, 3, "Bo");
            return known;
        }))
        << report();
    EXPECT_TRUE(runUntil([&] { return worn(host) == skins && worn(ann) == skins && worn(bo) == skins; }));
    for (test::MatchPeer* peer : {&host, &ann, &bo})
        EXPECT_EQ(worn(*peer), skins);

    // Each joiner fetched the level into its own folder and runs the host's copy of it.
    EXPECT_TRUE(fileExists(ann.levelFile("duel")));
    EXPECT_TRUE(fileExists(bo.levelFile("duel")));
    EXPECT_EQ(ann.level().getChecksum(), host.level().getChecksum());
    EXPECT_EQ(bo.level().getChecksum(), host.level().getChecksum());
    EXPECT_TRUE(has(ann.shown(), "Match level 'duel' not found, requesting download from server"));
    EXPECT_EQ(host.server()->getAnnounceFlags(), 0x43800000u);
    for (test::MatchPeer* peer : {&host, &ann, &bo})
        EXPECT_EQ(peer->players().getMatchState(), PlayerManager::Running);
    EXPECT_EQ(bo.client(0).getPlayerIndex(), 3u);
    EXPECT_EQ(bo.client(0).getSlotCount(), 4u);
    EXPECT_TRUE(has(host.shown(), "Player Bo entered match"));

    // Ann's input reaches her human on the host.
    ann.controller(0).script.assign(40, game::Controller::TInput{0, 1.0f, 0.0f, 0.0f, 0});
    const float start = host.human(2)->getPosition().x;
    EXPECT_TRUE(runUntil([&] { return host.human(2)->getPosition().x > start + 0.5f; }));
    // Out of sight of the host's own player, Ann's human is not drawn there but still obeys her.
    host.human(2)->respawn(Ogre::Vector3(60.0f, 1.0f, 0.0f), true);
    run(20);
    EXPECT_FALSE(host.human(2)->isEnabled());
    ann.controller(0).script.assign(40, game::Controller::TInput{0, 1.0f, 0.0f, 0.0f, 0});
    const float away = host.human(2)->getPosition().x;
    EXPECT_TRUE(runUntil([&] { return host.human(2)->getPosition().x > away + 0.5f; }));

    kill(3, 2);
    kill(3, 2);
    auto scored = [&](test::MatchPeer& peer, unsigned int index, unsigned int score)
    { return peer.players().getPlayer(index) && peer.players().getPlayer(index)->getScore() == score; };
    EXPECT_TRUE(runUntil([&] { return scored(ann, 2, 200) && scored(bo, 2, 200); }));
    for (test::MatchPeer* peer : {&host, &ann, &bo})
    {
        EXPECT_EQ(peer->players().getPlayer(2)->getScore(), 200u);
        EXPECT_EQ(peer->players().getPlayer(2)->getKills(), 2u);
        EXPECT_EQ(peer->players().getPlayer(3)->getScore(), 0u);
    }
    EXPECT_TRUE(has(bo.shown(), "Player Bo was killed by Ann"));
    // Back from the dead, Bo wears what he chose.
    EXPECT_TRUE(runUntil([&] { return host.players().getPlayer(3)->getState() == game::Player::Alive; }));
    for (test::MatchPeer* peer : {&host, &ann, &bo})
        EXPECT_EQ(worn(*peer), skins);

    // Control characters go, and chat is cut to 100 bytes before anyone sees it.
    bo.client(0).sendChatMessage("gg\x07 \tnext" + std::string(120, 'x'));
    const std::string chat = "Bo: gg next" + std::string(93, 'x');
    EXPECT_TRUE(
        runUntil([&] { return has(host.shown(), chat) && has(ann.shown(), chat) && has(bo.shown(), chat); }))
        << report();

    const unsigned int boHuman = host.players().getPlayer(3)->getEntityId();
    bo.client(0).disconnect();
    ASSERT_TRUE(runUntil(
        [&]
        {
            return host.server()->getSlotState(2) == Server::SLOT_FREE && !ann.players().getPlayer(3) &&
                   has(ann.shown(), "Player Bo left match");
        }));
    EXPECT_TRUE(has(ann.shown(), "Player Bo left match"));
    // Bo's human gives its place back once its end has shown, so that comings and goings
    // never use up the places for new players and shots.
    run(game::EntityManager::DEATH_TICKS + 1);
    EXPECT_EQ(host.entities().getEntity(boHuman), nullptr);
    EXPECT_EQ(host.server()->getAnnounceFlags(), 0x42800000u);

    kill(1, 2);
    EXPECT_TRUE(runUntil(
        [&]
        {
            return ann.players().getMatchState() == PlayerManager::Complete &&
                   has(ann.shown(), "Match complete, player Ann wins");
        }))
        << report();
    for (test::MatchPeer* peer : {&host, &ann})
    {
        EXPECT_EQ(peer->players().getMatchState(), PlayerManager::Complete);
        EXPECT_EQ(peer->players().getPlayer(2)->getScore(), 300u);
        EXPECT_TRUE(has(peer->shown(), "Match complete, player Ann wins"));
    }
    // Labels name the others with their scores; one's own human carries no name.
    EXPECT_EQ(host.human(2)->getDisplayName(), "Ann (300)");
    EXPECT_EQ(ann.human(1)->getDisplayName(), "Host (0)");
    EXPECT_EQ(ann.human(2)->getDisplayName(), "");
    // Bo left before the end and saw none of it.
    EXPECT_EQ(bo.players().getMatchState(), PlayerManager::NoMatch);
}

TEST_F(NetworkMatch, RefusesAWrongPasswordAnotherLevelOfItsNameAndAFullServer)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "secret", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));

    // Strangers behind her router guess the password again and again from four ports, at the
    // game's pace and always ahead of her: asking from a new port, she is still told why.
    std::vector<std::unique_ptr<test::RawPeer>> guessers;
    for (int i = 0; i < 4; ++i)
        guessers.push_back(std::make_unique<test::RawPeer>(port));
    auto guess = [&]
    {
        host.tick();
        for (auto& guesser : guessers)
            guesser->connect("guess", Server::PROTOCOL_VERSION);
        ann.tick();
    };
    test::pollUntil(
        guess, [] { return false; }, TIMEOUT_MS, Client::TICK_MS, 120);
    ASSERT_TRUE(ann.addClient("Ann").connect(address, "Secret"));
    ASSERT_TRUE(test::pollUntil(
        guess, [&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; },
        TIMEOUT_MS, Client::TICK_MS, MAX_TICKS));
    EXPECT_TRUE(has(ann.shown(), "Unable to join " + address + " (Wrong password)")) << report();

    // A level of the same name that differs from the host's is not played.
    ASSERT_TRUE(test::LevelBuilder().smallRoom().title("Other").save(ann.level(), "duel"));
    ann.level().updateLevelCache();
    ASSERT_TRUE(ann.client(0).connect(address, "secret"));
    ASSERT_TRUE(
        runUntil([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    EXPECT_TRUE(has(ann.shown(), "Match level 'duel' checksum mismatch!")) << report();
    EXPECT_EQ(ann.players().getMatchState(), PlayerManager::NoMatch);
    // Nor is one her lists took for the host's and that was rewritten since: what she would
    // play is checked, not what her lists read last.
    ASSERT_TRUE(test::LevelBuilder().smallRoom().save(ann.level(), "duel"));
    ann.level().updateLevelCache();
    ASSERT_TRUE(test::LevelBuilder().smallRoom().title("Other").save(ann.level(), "duel"));
    ann.clearShown();
    ASSERT_TRUE(ann.client(0).connect(address, "secret"));
    ASSERT_TRUE(
        runUntil([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    EXPECT_TRUE(has(ann.shown(), "Match level 'duel' checksum mismatch!")) << report();
    EXPECT_EQ(ann.players().getMatchState(), PlayerManager::NoMatch);
    std::remove(ann.levelFile("duel").c_str());
    ann.level().updateLevelCache();

    ASSERT_TRUE(ann.client(0).connect(address, "secret"));
    ASSERT_TRUE(runUntil([&] { return inMatch(ann); }));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, "secret"));
    ASSERT_TRUE(
        runUntil([&] { return bo.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    // He was never let in: nothing was lost.
    EXPECT_TRUE(has(bo.shown(), "Unable to join " + address + " (Server full)")) << report();
    EXPECT_FALSE(has(bo.shown(), "Disconnected from server (Server full)"));
    EXPECT_FALSE(fileExists(bo.levelFile("duel")));

    // The host shutting down tells the joiner why.
    host.server()->stop();
    ASSERT_TRUE(
        runUntil([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    EXPECT_TRUE(has(ann.shown(), "Disconnected from server (Server shutdown)"));

    // A host that answered and then falls silent has lost the connection: it timed out.
    ASSERT_TRUE(host.server()->start(2, port, "secret", "Duel", "", 0));
    ASSERT_TRUE(ann.client(0).connect(address, "secret"));
    ASSERT_TRUE(runUntil([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::CONNECTED; }));
    ASSERT_TRUE(
        test::pollUntil([&] { ann.tick(); },
                        [&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; },
                        TIMEOUT_MS, 1));
    EXPECT_EQ(ann.shown().back(), "Disconnected from server (Timeout)");
}

// A busy match: the host's player and a joiner chat and score, and strangers chat, each at a
// person's pace, while another joiner downloads the largest level a host sends. It gets in.
TEST_F(NetworkMatch, AJoinerGetsTheLargestLevelIntoABusyMatch)
{
    ASSERT_TRUE(host.startMatch(test::largestSentLevel(host, "busy"), "busy", 0));
    ASSERT_TRUE(host.server()->start(8, port, "", "Busy", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && bo.human(2); })) << report();
    std::vector<std::unique_ptr<test::RawPeer>> strangers;
    for (int i = 0; i < 4; ++i)
    {
        strangers.push_back(std::make_unique<test::RawPeer>(port));
        strangers.back()->connect("", Server::PROTOCOL_VERSION);
    }

    // The joiner's packets as far apart in ticks as in a game: a test's tick takes about a
    // millisecond, a game's 25.
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ann.client(0).setUpdateInterval(Client::UPDATE_INTERVAL_MS / Client::TICK_MS);
    unsigned int round = 0;
    const std::string line(game::EventProxy::MAX_CHAT_SIZE, 'c');
    auto busy = [&]
    {
        if (round % game::AddressAllowances::REQUEST_INTERVAL == 0)
        {
            host.client(0).sendChatMessage(line);
            bo.client(0).sendChatMessage(line);
            for (auto& stranger : strangers)
                stranger->send({test::RawPeer::event(game::EventProxy::ChatRequest, 0, 0, line)});
        }
        // Host and Bo kill each other in turn.
        const unsigned int victim = round / (2 * game::AddressAllowances::REQUEST_INTERVAL) % 2 + 1;
        if (round % (2 * game::AddressAllowances::REQUEST_INTERVAL) == 0 && host.human(1) && host.human(2))
            host.human(victim)->damage(1000.0f, host.human(victim)->getPosition(), Ogre::Vector3::ZERO,
                                       host.human(3 - victim)->getId());
        ++round;
        tick();
    };
    ASSERT_TRUE(test::pollUntil(
        busy,
        [&] { return inMatch(ann) || ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; },
        TIMEOUT_MS, 1, MAX_TICKS));
    ASSERT_TRUE(inMatch(ann)) << report();
    EXPECT_TRUE(fileExists(ann.levelFile("busy")));
    EXPECT_EQ(ann.level().getChecksum(), host.level().getChecksum());
}

// A level still arriving at a joiner on a slow line keeps her seat however long it takes: the
// host's handshake limit counts none of the ticks its blocks go on arriving, those after a
// restart of the host included.
TEST_F(NetworkMatch, ALevelStillArrivingPastTheHandshakeLimitKeepsTheJoinersSeat)
{
    test::BadNetwork::Faults faults;
    faults.minDelay = faults.maxDelay = 300;
    line = std::make_unique<test::BadNetwork>(port, faults);
    address = line->address();
    ASSERT_TRUE(host.startMatch(test::largestSentLevel(host, "busy"), "busy", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Busy", "", 0));
    // Her own limit is not the host's: her ticks wait while the level comes.
    ann.holdClients(true);
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    unsigned int ticks = 0;
    auto step = [&]
    {
        ++ticks;
        tick();
    };
    ASSERT_TRUE(test::pollUntil(
        step, [&] { return host.server()->getSlotState(0) == Server::SLOT_PREPARING; }, TIMEOUT_MS, 1,
        MAX_TICKS));
    const unsigned int asked = ticks;
    bool restarted = false;
    ASSERT_TRUE(test::pollUntil(
        [&]
        {
            step();
            // Ten seconds into the download, which goes on: the new preparation comes after it.
            if (!restarted && ticks == asked + 400)
            {
                EXPECT_TRUE(host.server()->getSlot(0)->levelSent);
                restarted = host.server()->restartMatch("busy", 0);
            }
        },
        [&]
        { return fileExists(ann.levelFile("busy")) || host.server()->getSlotState(0) == Server::SLOT_FREE; },
        6 * TIMEOUT_MS, 1, 4 * MAX_TICKS));
    EXPECT_TRUE(restarted);
    EXPECT_GT(ticks - asked, Server::HANDSHAKE_TIMEOUT);
    ASSERT_EQ(host.server()->getSlotState(0), Server::SLOT_PREPARING) << report();
    ann.holdClients(false);
    EXPECT_TRUE(runUntil([&] { return inMatch(ann); })) << report();
}

// A host serves a level whose values the game reads in place of what it holds (a crate without
// a direction, a stretched block, a hint that is nowhere): the joiner downloads it, plays the
// same level and has its missing maps made, as the host has.
TEST_F(NetworkMatch, AJoinerPlaysADownloadedLevelOfUnusableValuesAndMakesItsMaps)
{
    const float nowhere = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(
        host.startMatch(test::LevelBuilder()
                            .smallRoom()
                            .block("techfloor", Ogre::Vector3(12, -0.5f, 0), Ogre::Quaternion(1, 80, 0, 0))
                            .entity("crate", Ogre::Vector3(0, 3, 0), "", Ogre::Quaternion(0, 0, 0, 0))
                            .special("hint", Ogre::Vector3(nowhere, 1, 0), "Up"),
                        "odd", 0));
    EXPECT_EQ(2u, host.level().getMapGeneratorCount());
    ASSERT_TRUE(host.server()->start(2, port, "", "Odd", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(ann); })) << report();

    EXPECT_TRUE(fileExists(ann.levelFile("odd")));
    EXPECT_EQ(ann.level().getChecksum(), host.level().getChecksum());
    EXPECT_EQ(2u, ann.level().getMapGeneratorCount());
    EXPECT_EQ(Ogre::Vector3::ZERO, ann.level().getPoints().back().getPosition());
    run(80);
    EXPECT_TRUE(inMatch(ann));
    EXPECT_EQ(ann.players().getMatchState(), PlayerManager::Running);
    ASSERT_TRUE(runUntil([&] { return ann.human(2) != nullptr; }));
    EXPECT_FALSE(ann.human(2)->getPosition().isNaN());
}

// A level whose compressed copy does not fit one event plays on the host; a joiner is told at
// once that its download failed, rather than after waiting out its limit.
TEST_F(NetworkMatch, AJoinerIsToldAtOnceThatALevelTooLargeToSendFailed)
{
    std::minstd_rand random(7);
    std::string noise;
    for (int letter = 0; letter < 60000; ++letter)
        noise += static_cast<char>('a' + random() % 26);
    ASSERT_TRUE(host.startMatch(
        test::LevelBuilder().smallRoom().special("hint", Ogre::Vector3(0, 1, 0), noise), "vast", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Vast", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(
        runUntil([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }))
        << report();
    EXPECT_TRUE(has(ann.shown(), "Match level 'vast' download failed (the host sent no data)")) << report();
    // Nothing of its own shutdown comes after the reason it gave up.
    EXPECT_EQ("Match level 'vast' download failed (the host sent no data)", ann.shown().back()) << report();
    EXPECT_FALSE(fileExists(ann.levelFile("vast")));

    // A stranger that asks for it, leaves and comes back, again and again, has the failure
    // said about once a second, the rest counted.
    test::LogCapture log;
    test::RawPeer fetcher(port);
    unsigned int round = 0;
    const unsigned int began = brix::Thread::timer();
    test::pollFor(
        [&]
        {
            // It asks once it has shown that it receives, and stays until the level could go.
            fetcher.receive();
            switch (round++ % 6)
            {
            case 0:
                fetcher.connect("", Server::PROTOCOL_VERSION);
                break;
            case 3:
                fetcher.send({test::RawPeer::event(game::EventProxy::LevelDownloadRequest, 0, 0, "vast")});
                break;
            case 5:
                fetcher.leave();
                break;
            default:
                fetcher.send();
            }
            tick();
        },
        1500);
    const unsigned int seconds = (brix::Thread::timer() - began) / 1000 + 1;
    EXPECT_LE(count(log.lines(), "Level 'vast' data compression failed"), seconds) << round;
    // Coming back gains it nothing: the level goes to its address at that address's pace, the
    // joiner's download before it counted.
    unsigned int sent = 0;
    for (const std::string& line : log.lines())
        if (line.find("I Level 'vast' download request from client") != std::string::npos)
            ++sent;
        else if (line.find("more level downloads sent") != std::string::npos)
            sent += static_cast<unsigned int>(std::stoul(line.substr(line.find_first_of("0123456789"))));
    EXPECT_GE(sent, 1u) << round;
    EXPECT_LE(sent,
              game::AddressAllowances::DOWNLOAD_BURST + round / game::AddressAllowances::DOWNLOAD_INTERVAL)
        << round;
}
} // namespace

namespace
{
using test::RawPeer;

TEST_F(NetworkMatch, SquattersLoseTheirSeatsSoThatARealJoinerGetsIn)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    // Three strangers, each on an address of his own, take the other seats and keep talking,
    // but never prepare; the host restarts more often than the handshake's limit, which keeps
    // no squatter longer. The second asks for the level in each preparation and then keeps
    // something of his stream always going, one block every two seconds (the host's answers
    // to his empty chat lines): only the level's own blocks hold his time. Told to go, each
    // comes back at once on a new port and asks in every tick until seated, always ahead of the
    // joiner.
    std::vector<std::unique_ptr<RawPeer>> squatters(3);
    auto hostOf = [](size_t i) { return "127.0.0." + std::to_string(2 + i); };
    auto comeBack = [&](size_t i)
    {
        squatters[i] = std::make_unique<RawPeer>(port, hostOf(i));
        squatters[i]->connect("", Server::PROTOCOL_VERSION);
    };
    auto seated = [&](size_t i)
    {
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            if (seat.state >= Server::SLOT_CONNECTED && seat.state <= Server::SLOT_IN_MATCH &&
                game::AddressAllowances::hostOf(seat.address) == hostOf(i))
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < squatters.size(); ++i)
        comeBack(i);
    unsigned int ticks = 0;
    std::vector<unsigned int> gone(squatters.size(), 0);
    // Once Ann is in, what each was told coming back, how often "Server full" while a seat was
    // free, and whether a squatter took the last free seat; the seats the squatters held at the
    // tick before.
    std::vector<std::vector<unsigned int>> told(squatters.size());
    std::vector<unsigned int> fullWhileFree(squatters.size(), 0);
    unsigned int annIn = 0, squatting = 0;
    bool lastSeatTaken = false;
    const unsigned int restartTicks = Server::HANDSHAKE_TIMEOUT / 2;
    const unsigned int ackTicks = 80;
    // The joiner tries again a second after she was refused.
    unsigned int refused = 0;
    auto talk = [&]
    {
        if (++ticks % restartTicks == 0)
        {
            ASSERT_TRUE(host.server()->restartMatch("duel", 0));
        }
        host.tick();
        unsigned int free = 0, held = 0;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        {
            const Server::ClientSlot& seat = *host.server()->getSlot(slot);
            free += seat.state == Server::SLOT_FREE;
            for (size_t i = 0; i < squatters.size(); ++i)
                held += seat.state != Server::SLOT_FREE &&
                        game::AddressAllowances::hostOf(seat.address) == hostOf(i);
        }
        if (ann.clientCount() > 0 && inMatch(ann))
        {
            annIn = annIn == 0 ? ticks : annIn;
            lastSeatTaken = lastSeatTaken || (held > squatting && free == 0);
        }
        squatting = held;
        for (size_t i = 0; i < squatters.size(); ++i)
        {
            RawPeer& squatter = *squatters[i];
            squatter.receive();
            if (squatter.reason() != 0 && gone[i] == 0)
            {
                gone[i] = ticks;
                EXPECT_EQ(squatter.reason(), Server::REASON_TIMEOUT) << i;
            }
            // (A refusal takes a few ticks to come.)
            else if (squatter.reason() != 0 && annIn != 0 && ticks - annIn > 10)
            {
                told[i].push_back(squatter.reason());
                fullWhileFree[i] += squatter.reason() == Server::REASON_SERVER_FULL && free > 0;
            }
            if (squatter.reason() != 0 || (squatter.seated() && !seated(i)))
            {
                comeBack(i);
                continue;
            }
            if (!squatter.seated())
            {
                squatter.connect("", Server::PROTOCOL_VERSION);
                continue;
            }
            if (i != 1)
                squatter.send();
            else if (ticks % 40 == 0)
                squatter.send({RawPeer::event(game::EventProxy::LevelDownloadRequest, 0, 0, "duel"),
                               RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "")});
            else
                squatter.send({RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "")});
            if (i == 1 && ticks % ackTicks == 0)
                squatter.acknowledge();
        }
        ann.tick();
        if (ann.clientCount() > 0 && ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED &&
            (refused == 0 || ticks - refused >= 40))
        {
            if (refused != 0)
                ann.client(0).connect(address, "");
            refused = ticks;
        }
    };
    auto until = [&](auto done) { return test::pollUntil(talk, done, TIMEOUT_MS, 1, 2 * MAX_TICKS); };
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(3) == Server::SLOT_PREPARING; }));

    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    const unsigned int asked = ticks;
    ASSERT_TRUE(until([&] { return ann.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    EXPECT_TRUE(has(ann.shown(), "Unable to join " + address + " (Server full)"));

    // Their time is up: each is told "Timeout", and coming back gains him no seat until his
    // address has regained its time; the joiner, trying again, is in within a minute.
    EXPECT_TRUE(until([&] { return inMatch(ann); })) << report();
    EXPECT_LE(ticks - asked, 60u * 40u);
    ASSERT_TRUE(until([&] { return gone[0] != 0 && gone[1] != 0 && gone[2] != 0; }))
        << gone[0] << " " << gone[1] << " " << gone[2];
    EXPECT_LE(gone[0], Server::HANDSHAKE_TIMEOUT + 100);
    EXPECT_LE(gone[2], Server::HANDSHAKE_TIMEOUT + 100);
    // Besides, what the level may take over a slow line, however slowly he takes it: once,
    // though it was sent to him again in each preparation (the door's own test holds it to
    // exactly that through many restarts).
    // (The small room's level, compressed, takes a few blocks: fewer than eight.)
    const unsigned int levelTicks = 8 * Server::LEVEL_BLOCK_TICKS;
    EXPECT_LE(gone[1], Server::HANDSHAKE_TIMEOUT + levelTicks + 100);
    // Coming back, each owes his address's time: he is seated again only while more than one
    // seat is free, and told what keeps him out otherwise, never that the host is full while
    // a seat is free (it is, truly, while the others still hold theirs); the last free seat is
    // never his. Watched for 50 s after Ann is in, less than any squatter owes: his address's
    // seat time is full again only after four times what it spent.
    const unsigned int watched = ticks + 50 * 40;
    ASSERT_TRUE(until([&] { return ticks >= watched; }));
    for (size_t i = 0; i < squatters.size(); ++i)
    {
        EXPECT_EQ(fullWhileFree[i], 0u) << i;
        if (!seated(i))
        {
            EXPECT_GT(std::count(told[i].begin(), told[i].end(), Server::REASON_SEAT_TIME_SPENT), 0) << i;
        }
    }
    EXPECT_FALSE(lastSeatTaken);
    // Each was told in the log, one line a second at most and the rest counted.
    unsigned long dropsLogged = count(log.lines(), "did not join the match in time");
    for (const std::string& line : log.lines())
        if (line.find(" more remote clients dropped for their time out of the match") != std::string::npos)
            dropsLogged += std::stoul(line.substr(2));
    EXPECT_GE(dropsLogged, 3u);
    EXPECT_TRUE(inMatch(ann));
}

// A joiner whose download stalls gives up after her own wait and comes back: three times on
// one address, and the fourth time she is seated at once and plays. What she spent out of the match
// is her address's, and it held that much.
TEST_F(NetworkMatch, AJoinerWhoseDownloadsStalledThreeTimesIsSeatedAtOnceTheFourth)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        RawPeer joiner(port);
        joiner.connect("", Server::PROTOCOL_VERSION);
        ASSERT_TRUE(test::pollUntil(
            [&]
            {
                tick();
                joiner.send();
            },
            [&] { return host.server()->getSlotState(0) == Server::SLOT_PREPARING; }, TIMEOUT_MS, 1,
            MAX_TICKS));
        // Asked for, the level never gets further than its first packet.
        joiner.send({RawPeer::event(game::EventProxy::LevelDownloadRequest, 0, 0, "duel")});
        for (unsigned int wait = 0; wait < Client::LEVEL_DOWNLOAD_TIMEOUT; ++wait)
        {
            tick();
            joiner.send();
        }
        joiner.receive();
        ASSERT_EQ(joiner.reason(), 0u) << attempt;
        joiner.leave();
        ASSERT_TRUE(runUntil([&] { return host.server()->getSlotState(0) == Server::SLOT_FREE; }));
    }
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    EXPECT_TRUE(runUntil([&] { return inMatch(ann); })) << report();
    EXPECT_EQ(count(log.lines(), "refused a seat"), 0u);
}

// Ann shares her address with a connection that never reads what the host sends (a forger's,
// or a stranger's behind her router), and then with a squatter that does and is taken back at
// its limit. The first gets no seat and costs her address nothing, the second puts it in debt:
// she is seated all the same while more than one seat is free, and a refusal says what it is,
// never that the host is full while a seat is free.
TEST_F(NetworkMatch, AJoinerBehindADebtorsAddressIsSeatedWhileSeatsAreFree)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    RawPeer blind(port);
    blind.setBlind(true);
    // Asking again and kept up with data for longer than a connection has to show it reads, it
    // never holds the remote seat.
    bool seatTaken = false;
    const unsigned int began = brix::Thread::timer();
    ASSERT_TRUE(test::pollUntil(
        [&]
        {
            blind.connect("", Server::PROTOCOL_VERSION);
            blind.send();
            tick();
            seatTaken = seatTaken || host.server()->getSlotState(1) != Server::SLOT_FREE;
        },
        [&] { return brix::Thread::timer() - began > brix::NetworkServer::RECEIVE_PROOF_TIMEOUT + 500; },
        TIMEOUT_MS, 5, MAX_TICKS));
    EXPECT_FALSE(seatTaken);
    EXPECT_EQ(count(log.lines(), "Client connection request from"), 0u);
    EXPECT_EQ(count(log.lines(), "did not join the match in time"), 0u);
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    EXPECT_TRUE(runUntil([&] { return inMatch(ann); })) << report();
    ann.client(0).disconnect();
    ASSERT_TRUE(runUntil([&] { return host.server()->getSlotState(1) == Server::SLOT_FREE; }));

    // A squatter of her address that reads and never prepares, taken back at its limit.
    host.server()->stop();
    ASSERT_TRUE(host.server()->start(3, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.client(0).connectLocal(host.server()));
    RawPeer squatter(port);
    squatter.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(test::pollUntil(
        [&]
        {
            tick();
            squatter.receive();
            squatter.send();
        },
        [&] { return squatter.reason() != 0; }, TIMEOUT_MS, 1, 2 * MAX_TICKS));
    EXPECT_EQ(squatter.reason(), Server::REASON_TIMEOUT);
    // In debt, with two seats free: Ann is seated.
    ASSERT_TRUE(ann.client(0).connect(address, ""));
    EXPECT_TRUE(runUntil([&] { return inMatch(ann); })) << report();
    // With one left, her address is told why it waits.
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(
        runUntil([&] { return bo.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED; }));
    EXPECT_TRUE(
        has(bo.shown(), "Unable to join " + address + " (Your address used its time to join, try again later)"))
        << report();
    EXPECT_FALSE(has(bo.shown(), "Unable to join " + address + " (Server full)"));
    EXPECT_EQ(host.server()->getSlotState(2), Server::SLOT_FREE);
}

// Ann watches over a line of 300 ms round trip that loses 10% each way while the host's
// player, Bo and two players behind one router chat at their pace, more than her line carries:
// her stream stays at its chat mark, moving. A newcomer who says he is prepared enters within
// seconds all the same: chat never takes the room kept for entries.
TEST_F(NetworkMatch, ANewcomerEntersWithinSecondsWhileFourChatWithAJoinerOnASlowLine)
{
    test::BadNetwork::Faults faults;
    faults.minDelay = 150;
    faults.maxDelay = 150;
    faults.loss = 0.1;
    faults.seed = 77;
    line = std::make_unique<test::BadNetwork>(port, faults);
    address = line->address();
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(8, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(test::pollUntil([&] { tick(); }, [&] { return inMatch(ann); }, TIMEOUT_MS, 1, 2 * MAX_TICKS))
        << report();
    bo.clearShown();
    ASSERT_TRUE(bo.addClient("Bo").connect("127.0.0.1:" + std::to_string(port), ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo); })) << report();
    const RawPeer::Bytes ready = RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "");
    std::vector<std::unique_ptr<RawPeer>> raw;
    // A raw player that reads all it is sent, seated; its slot.
    auto seat = [&](const std::string& from)
    {
        std::vector<bool> wasFree;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
            wasFree.push_back(host.server()->getSlotState(slot) == Server::SLOT_FREE);
        raw.push_back(std::make_unique<RawPeer>(port, from));
        raw.back()->acknowledgeAll(true);
        raw.back()->connect("", Server::PROTOCOL_VERSION);
        for (unsigned int wait = 0; wait < 400; ++wait)
        {
            raw.back()->receive();
            raw.back()->send();
            tick();
            for (unsigned int slot = 0; slot < wasFree.size(); ++slot)
                if (wasFree[slot] && host.server()->getSlotState(slot) == Server::SLOT_PREPARING &&
                    host.server()->getUsher().isReceiving(slot))
                    return slot;
        }
        return static_cast<unsigned int>(wasFree.size());
    };
    unsigned int ticks = 0;
    // Everybody's packets, and a line from each chatter a second.
    auto talk = [&]
    {
        if (++ticks % 40 == 0)
            host.client(0).sendChatMessage(std::string(100, 'h'));
        if (ticks % 40 == 10)
            bo.client(0).sendChatMessage(std::string(100, 'b'));
        for (size_t i = 0; i < raw.size(); ++i)
        {
            raw[i]->receive();
            if (i < 2 && ticks % 40 == 20 + 10 * i)
                raw[i]->send({RawPeer::event(game::EventProxy::ChatRequest, 0, 0, std::string(100, 'r'))});
            else
                raw[i]->send();
        }
        tick();
    };
    for (int chatter = 0; chatter < 2; ++chatter)
    {
        const unsigned int slot = seat("127.0.0.2");
        ASSERT_LT(slot, host.server()->getSlotCount());
        raw.back()->send({ready});
        ASSERT_TRUE(test::pollUntil(
            talk, [&] { return host.server()->getSlotState(slot) == Server::SLOT_IN_MATCH; }, TIMEOUT_MS, 1,
            MAX_TICKS));
    }
    const Server::ClientSlot* annSeat = nullptr;
    for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
        if (host.server()->getSlot(slot)->player &&
            host.server()->getSlot(slot)->player->getIndex() == ann.client(0).getPlayerIndex())
            annSeat = host.server()->getSlot(slot);
    ASSERT_NE(annSeat, nullptr);
    // Thirty seconds of chat: her stream reaches its chat mark.
    unsigned int peak = 0;
    for (unsigned int t = 0; t < 1200; ++t)
    {
        talk();
        peak = std::max(peak, annSeat->proxy->getUnacknowledgedSize());
    }
    EXPECT_GE(peak, game::EventProxy::MARK);

    const unsigned int slot = seat("127.0.0.3");
    ASSERT_LT(slot, host.server()->getSlotCount());
    raw.back()->send({ready});
    const unsigned int asked = ticks;
    ASSERT_TRUE(test::pollUntil(
        talk, [&] { return host.server()->getSlotState(slot) == Server::SLOT_IN_MATCH; }, TIMEOUT_MS, 1,
        MAX_TICKS))
        << peak;
    RecordProperty("newcomer_entry_ticks", static_cast<int>(ticks - asked));
    EXPECT_LE(ticks - asked, 2u * 40u);
    EXPECT_TRUE(inMatch(ann) && inMatch(bo));
}

// Three friends behind one router join together: two are seated at once, the third is told
// to wait while his address holds its two seats outside the match, and asking again a second
// later each time, he is seated as soon as one of the others is in; all three play.
TEST_F(NetworkMatch, ThreeFriendsBehindOneRouterAreAllSeatedInTurn)
{
    test::MatchPeer cy(ground, false);
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(6, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(cy.addClient("Cy").connect(address, ""));
    unsigned int ticks = 0, refused = 0, told = 0;
    bool waited = false;
    auto step = [&]
    {
        tick();
        cy.tick();
        ++ticks;
        waited = waited || cy.client(0).isWaitingToJoinAgain();
        if (cy.client(0).getNetworkState() == brix::NetworkManager::DISCONNECTED && ticks - refused >= 40)
        {
            ++told;
            refused = ticks;
            cy.client(0).connect(address, "");
        }
    };
    ASSERT_TRUE(test::pollUntil(
        step, [&] { return inMatch(ann) && inMatch(bo) && inMatch(cy); }, TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    EXPECT_TRUE(waited);
    EXPECT_LE(told, 3u);
    RecordProperty("three_friends_ticks", static_cast<int>(ticks));
}

// What a peer holds of every player: index, name, and out of the match, dead or alive.
std::string roster(test::MatchPeer& peer)
{
    std::vector<game::Player*> players;
    peer.players().getPlayers(players);
    std::string text;
    for (const game::Player* player : players)
        text += std::to_string(player->getIndex()) + " " + player->getName() +
                (player->getState() == game::Player::NotInMatch ? " out; "
                 : player->getState() == game::Player::Alive    ? " alive; "
                                                                : " dead; ");
    return text;
}

// How often a peer has shown each player leaving: "Ann 1, Bo 2, ".
std::string departures(test::MatchPeer& peer, const std::vector<std::string>& names)
{
    const Lines lines = peer.shown();
    std::string text;
    for (const std::string& name : names)
        text += name + " " +
                std::to_string(std::count(lines.begin(), lines.end(), "Player " + name + " left match")) +
                ", ";
    return text;
}

// The name a peer holds for the player of that index, "-" when it holds none.
std::string nameOf(test::MatchPeer& peer, unsigned int index)
{
    const game::Player* player = peer.players().getPlayer(index);
    return player ? player->getName() : "-";
}

// Who a peer holds in each seat, by index and name: "1 Host; 3 ; ".
std::string seats(test::MatchPeer& peer)
{
    std::vector<game::Player*> players;
    peer.players().getPlayers(players);
    std::string text;
    for (const game::Player* player : players)
        text += std::to_string(player->getIndex()) + " " + player->getName() + "; ";
    return text;
}

// What a peer holds of the match beyond its roster: the match state, each player's score, and
// whose human its scene holds.
std::string standing(test::MatchPeer& peer)
{
    std::vector<game::Player*> players;
    peer.players().getPlayers(players);
    std::string text = std::to_string(peer.players().getMatchState()) + ": ";
    for (const game::Player* player : players)
        text += std::to_string(player->getIndex()) + " " + std::to_string(player->getScore()) +
                (peer.human(player->getIndex()) ? " drawn; " : "; ");
    return text;
}

// The four-peer match over loopback (0) and over a line of a real network's faults (its seed).
// Its screens let each line go at once, and so have room for every new player's lines: each
// tells every departure it hears.
class NetworkMatchOver : public NetworkMatch, public ::testing::WithParamInterface<unsigned int>
{
protected:
    NetworkMatchOver() : NetworkMatch(0.0f)
    {
        if (GetParam() != 0)
            overLine(GetParam());
    }
};

TEST_P(NetworkMatchOver, EveryPeerHoldsTheHostsPlayersThroughLeavesRestartsAndDropOuts)
{
    // A level none of the joiners has, for a restart.
    ASSERT_TRUE(test::LevelBuilder().smallRoom().title("Arena").save(host.level(), "arena"));
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(6, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    test::MatchPeer cy(ground, false, 0.0f);
    joiners.push_back(&cy);
    // A stranger takes a seat under a name and never enters the match. Each stranger is of an
    // address of its own.
    RawPeer stranger(port, "127.0.0.2");
    // Another that comes later.
    RawPeer newcomer(port, "127.0.0.3");
    bool strangerHere = true, cyHeld = false, newcomerHere = false;
    auto step = [&]
    {
        tick();
        if (!cyHeld)
            cy.tick();
        // Each keeps its connection as a client does, acknowledging what it read.
        if (strangerHere)
        {
            stranger.acknowledge();
            stranger.send();
        }
        stranger.receive();
        if (newcomerHere)
        {
            newcomer.acknowledge();
            newcomer.send();
        }
        newcomer.receive();
    };
    auto until = [&](auto done) { return test::pollUntil(step, done, TIMEOUT_MS, 1, MAX_TICKS); };
    stranger.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(1) == Server::SLOT_PREPARING; }));
    // Its name waits for its entry: nobody holds it, the host neither.
    auto waits = [&](unsigned int slot, const std::string& name)
    {
        const Server::ClientSlot* seat = host.server()->getSlot(slot);
        return seat->configurationPending && seat->pendingName == name;
    };
    stranger.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Raw")});
    ASSERT_TRUE(until([&] { return waits(1, "Raw"); }));
    EXPECT_EQ(nameOf(host, 2), "");

    const std::vector<std::string> names = {"Host", "Raw", "Ann", "Bo", "Cy"};
    auto agreed = [&](std::initializer_list<test::MatchPeer*> peers)
    {
        for (test::MatchPeer* peer : peers)
            if (roster(*peer) != roster(host) || standing(*peer) != standing(host))
                return false;
        return true;
    };
    auto seated = [&](std::initializer_list<unsigned int> slots)
    {
        for (unsigned int slot : slots)
            if (host.server()->getSlotState(slot) != Server::SLOT_IN_MATCH)
                return false;
        return true;
    };
    auto told = [&](test::MatchPeer& peer, const std::string& expected)
    { return departures(peer, names) == expected; };
    auto state = [&]
    {
        std::string text;
        for (test::MatchPeer* peer : {&host, &ann, &bo, &cy})
            text += "\n[" + roster(*peer) + "] [" + standing(*peer) + "] left: " + departures(*peer, names);
        return text;
    };
    auto restart = [&](unsigned int scoreLimit)
    { ASSERT_TRUE(host.server()->restartMatch("duel", scoreLimit)); };

    // Joiners take seats in the order their requests come, which a line may change: each one
    // is in the match before the next asks, as their address holds two seats out of it at most.
    auto join = [&](test::MatchPeer& peer, unsigned int slot)
    {
        ASSERT_TRUE(peer.client(0).connect(address, ""));
        ASSERT_TRUE(until([&] { return host.server()->getSlotState(slot) == Server::SLOT_IN_MATCH; }))
            << state();
    };
    ann.addClient("Ann");
    bo.addClient("Bo");
    cy.addClient("Cy");
    join(ann, 2);
    join(bo, 3);
    join(cy, 4);
    EXPECT_TRUE(until([&] { return seated({0, 2, 3, 4}) && agreed({&ann, &bo, &cy}); })) << state();

    // Bo leaves in the match; back, he is told who is there.
    const std::string boLeft = "Host 0, Raw 0, Ann 0, Bo 1, Cy 0, ";
    bo.client(0).disconnect();
    EXPECT_TRUE(until(
        [&]
        {
            return !host.players().getPlayer(4) && agreed({&ann, &cy}) && told(host, boLeft) &&
                   told(ann, boLeft) && told(cy, boLeft);
        }))
        << state();
    ASSERT_TRUE(bo.client(0).connect(address, ""));
    EXPECT_TRUE(until([&] { return seated({0, 2, 3, 4}) && agreed({&ann, &bo, &cy}); })) << state();

    // A restart takes everyone out of the match, and Ann quits before she is back in it.
    restart(0);
    ann.client(0).disconnect();
    EXPECT_TRUE(until(
        [&]
        {
            return !host.players().getPlayer(3) && seated({0, 3, 4}) && agreed({&bo, &cy}) &&
                   told(host, "Host 1, Raw 0, Ann 1, Bo 2, Cy 1, ") &&
                   told(bo, "Host 1, Raw 0, Ann 1, Bo 1, Cy 1, ") &&
                   told(cy, "Host 1, Raw 0, Ann 1, Bo 2, Cy 1, ");
        }))
        << state();

    // Another restart: Bo is back in the match while Cy still prepares, and Cy drops out.
    restart(0);
    cyHeld = true;
    EXPECT_TRUE(until(
        [&] {
            return seated({0, 3}) && host.server()->getSlotState(4) == Server::SLOT_PREPARING;
        }))
        << state();
    cyHeld = false;
    cy.client(0).disconnect();
    EXPECT_TRUE(until(
        [&]
        {
            return !host.players().getPlayer(5) && agreed({&bo}) &&
                   told(host, "Host 2, Raw 0, Ann 1, Bo 3, Cy 2, ") &&
                   told(bo, "Host 2, Raw 0, Ann 1, Bo 2, Cy 2, ");
        }))
        << state();

    // Out of the match, a seat's new name is no news: the seat may have been given again
    // before a block showed it free.
    stranger.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Eve")});
    EXPECT_TRUE(until([&] { return waits(1, "Eve") && nameOf(host, 2) == "" && agreed({&bo}); }));
    EXPECT_FALSE(has(bo.shown(), "Player Raw is now known as Eve")) << state();

    // The stranger goes as it came, never told as in the match.
    strangerHere = false;
    stranger.leave();
    EXPECT_TRUE(until([&] { return !host.players().getPlayer(2) && agreed({&bo}); })) << state();
    EXPECT_EQ(roster(bo), "1 Host alive; 4 Bo alive; ");
    EXPECT_TRUE(told(host, "Host 2, Raw 0, Ann 1, Bo 3, Cy 2, ")) << state();
    EXPECT_TRUE(told(bo, "Host 2, Raw 0, Ann 1, Bo 2, Cy 2, ")) << state();

    // Bo leaves, and the frame that frees his seat gives it to a stranger, new to everyone.
    join(ann, 1);
    join(cy, 2);
    EXPECT_TRUE(until([&] { return seated({0, 1, 2, 3}) && agreed({&ann, &bo, &cy}); })) << state();
    bo.client(0).disconnect();
    ASSERT_TRUE(until(
        [&]
        {
            return host.players().getPlayer(4) &&
                   host.players().getPlayer(4)->getState() == game::Player::NotInMatch;
        }));
    stranger.connect("", Server::PROTOCOL_VERSION);
    strangerHere = true;
    EXPECT_TRUE(until(
        [&] {
            return roster(host) == "1 Host alive; 2 Ann alive; 3 Cy alive; 4  out; " && agreed({&ann, &cy});
        }))
        << state();
    stranger.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Dee")});
    EXPECT_TRUE(until([&] { return waits(3, "Dee") && nameOf(host, 4) == "" && agreed({&ann, &cy}); }));
    EXPECT_FALSE(has(ann.shown(), "Player Bo is now known as Dee")) << state();

    // Host shoots Ann while Bo prepares, and Bo is back before she is: he holds her dead, and was
    // shown no death.
    auto shoot = [&](unsigned int victim, unsigned int killer = 1)
    {
        ASSERT_TRUE(host.human(victim) && host.human(killer)) << state();
        host.human(victim)->damage(1000.0f, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO,
                                   host.human(killer)->getId());
    };
    bo.holdClients(true);
    ASSERT_TRUE(bo.client(0).connect(address, ""));
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(4) == Server::SLOT_PREPARING; })) << state();
    shoot(2);
    bo.holdClients(false);
    EXPECT_TRUE(until(
        [&]
        {
            return seated({0, 1, 2, 4}) && roster(host).find("2 Ann dead") != std::string::npos &&
                   agreed({&ann, &bo, &cy});
        }))
        << state();
    EXPECT_TRUE(has(cy.shown(), "Player Ann was killed by Host"));
    EXPECT_EQ(count(bo.shown(), "Player Ann was killed") + count(bo.shown(), "Player Ann died"), 0u);

    // A match to 100 ends while Bo is away; back, he is told who won, as the others were.
    restart(100);
    EXPECT_TRUE(until([&] { return seated({0, 1, 2, 4}) && agreed({&ann, &bo, &cy}); })) << state();
    bo.client(0).disconnect();
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(4) == Server::SLOT_FREE; }));
    shoot(3);
    const std::string result = "Match complete, player Host wins";
    EXPECT_TRUE(until([&] { return has(ann.shown(), result) && has(cy.shown(), result); })) << state();
    ASSERT_TRUE(bo.client(0).connect(address, ""));
    EXPECT_TRUE(until(
        [&] {
            return inMatch(bo) && agreed({&ann, &bo, &cy}) && has(bo.shown(), result);
        }))
        << state();

    // A restart takes everyone out of the match, not out of their seats: every peer holds each
    // seated player under his name at every step of the handshake, its own player too.
    restart(0);
    std::string renamed;
    EXPECT_TRUE(until(
        [&]
        {
            for (test::MatchPeer* peer : {&ann, &bo, &cy})
                if (renamed.empty() && seats(*peer) != seats(host))
                    renamed = seats(*peer) + " where the host holds " + seats(host);
            return seated({0, 1, 2, 4}) && agreed({&ann, &bo, &cy});
        }))
        << state();
    EXPECT_EQ(renamed, "");

    // Cy and Bo wait out of the match; Cy leaves, and the frame that frees his seat gives it to
    // a stranger who never names itself. The seat is new on every peer, under no name as on the
    // host: for Ann, who hears the match, and for Bo, who hears no events out of it.
    restart(0);
    cyHeld = true;
    bo.holdClients(true);
    EXPECT_TRUE(until(
        [&]
        {
            return seated({0, 1}) && host.server()->getSlotState(2) == Server::SLOT_PREPARING &&
                   host.server()->getSlotState(4) == Server::SLOT_PREPARING && agreed({&ann}) &&
                   seats(bo) == seats(host);
        }))
        << state();
    cy.client(0).disconnect();
    cyHeld = false;
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_REMOVING; }));
    newcomer.connect("", Server::PROTOCOL_VERSION);
    newcomerHere = true;
    step();
    ASSERT_EQ(host.server()->getSlotState(2), Server::SLOT_CONNECTED) << "given in the frame it was freed";
    ASSERT_EQ(nameOf(host, 3), "");
    EXPECT_TRUE(until([&] { return agreed({&ann}) && seats(bo) == seats(host); })) << state() << seats(bo);
    // What it says and its entry bear no one's name: it speaks as a player who names none, and
    // only in the match: what it says before is no person's and goes unanswered.
    ann.clearShown();
    newcomer.send({RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "early")});
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_PREPARING; }));
    newcomer.send({RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "ready soon"),
                   RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_IN_MATCH; }));
    newcomer.send({RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "hello")});
    EXPECT_TRUE(until(
        [&]
        {
            return seated({0, 1, 2}) && agreed({&ann}) && seats(bo) == seats(host) &&
                   has(ann.shown(), "Unknown: hello");
        }))
        << state();
    EXPECT_EQ(ann.shown(), Lines{"Unknown: hello"});
    EXPECT_TRUE(has(host.shown(), "Unknown: hello"));
    bo.holdClients(false);
    EXPECT_TRUE(until([&] { return seated({0, 1, 2, 4}) && agreed({&ann, &bo}); })) << state();
    newcomerHere = false;
    newcomer.leave();
    EXPECT_TRUE(until([&] { return !host.players().getPlayer(3) && agreed({&ann, &bo}); })) << state();

    // Gus plays and leaves, and a restart comes between the frame that frees his seat and the
    // one that gives it to a stranger without a name: Ann, in the match when it was freed and out
    // of it when it was given, holds the seat as new too.
    newcomer.connect("", Server::PROTOCOL_VERSION);
    newcomerHere = true;
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_PREPARING; }));
    newcomer.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Gus"),
                   RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
    EXPECT_TRUE(until(
        [&] {
            return seated({0, 1, 2, 4}) && agreed({&ann, &bo}) && nameOf(ann, 3) == "Gus";
        }))
        << state();
    newcomerHere = false;
    newcomer.leave();
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_REMOVING; }));
    // Out of the match, then freed: server ticks alone, with no packet between them and the restart.
    for (int i = 0; i < 2 && host.server()->getSlotState(2) != Server::SLOT_FREE; ++i)
        host.server()->tick();
    ASSERT_EQ(host.server()->getSlotState(2), Server::SLOT_FREE);
    restart(0);
    newcomer.connect("", Server::PROTOCOL_VERSION);
    newcomerHere = true;
    ann.holdClients(true);
    // Seated by the first update that reads its echo, which waits for the host's answer when the
    // newcomer's proof has grown old.
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) != Server::SLOT_FREE; }));
    EXPECT_TRUE(until([&] { return seats(ann) == seats(host); })) << state() << seats(ann);
    ann.holdClients(false);
    newcomerHere = false;
    newcomer.leave();
    EXPECT_TRUE(until(
        [&] {
            return !host.players().getPlayer(3) && seated({0, 1, 4}) && agreed({&ann, &bo});
        }))
        << state();

    // Gus plays again, and a restart takes everyone out of the match. Over the line, what Ann
    // sends is lost from when she is prepared, and what the host sends the joiners is lost while
    // Gus leaves and Fay takes his seat and plays: Ann enters never shown the seat free. Fay is
    // new to her, not Gus renamed.
    auto cut = [&](test::BadNetwork::Direction direction, bool lost)
    {
        if (line)
            line->cut(direction, lost);
    };
    auto arrive = [&](const std::string& name)
    {
        newcomer.connect("", Server::PROTOCOL_VERSION);
        newcomerHere = true;
        ASSERT_TRUE(until([&] { return host.server()->getSlotState(2) == Server::SLOT_PREPARING; }));
        newcomer.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, name),
                       RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
        ASSERT_TRUE(until([&] { return seated({2}) && nameOf(host, 3) == name; })) << state();
    };
    auto depart = [&]
    {
        newcomerHere = false;
        newcomer.leave();
        ASSERT_TRUE(until([&] { return !host.players().getPlayer(3); })) << state();
    };
    arrive("Gus");
    EXPECT_TRUE(until([&] { return agreed({&ann, &bo}) && nameOf(ann, 3) == "Gus"; })) << state();
    restart(0);
    ASSERT_TRUE(until([&] { return ann.client(0).getConnectionState() == Client::STATE_PREPARED; }));
    cut(test::BadNetwork::TO_SERVER, true);
    // Her readiness goes out with the packets after the next one she hears.
    const unsigned int heard = ann.client(0).getStatistics().receivedPackets;
    ASSERT_TRUE(until([&] { return ann.client(0).getStatistics().receivedPackets > heard; }));
    cut(test::BadNetwork::TO_CLIENTS, true);
    depart();
    arrive("Fay");
    cut(test::BadNetwork::TO_SERVER, false);
    ASSERT_TRUE(until([&] { return seated({1}); })) << state();
    cut(test::BadNetwork::TO_CLIENTS, false);
    EXPECT_TRUE(until(
        [&] {
            return seated({0, 1, 2, 4}) && agreed({&ann, &bo}) && nameOf(ann, 3) == "Fay";
        }))
        << state();
    EXPECT_FALSE(has(ann.shown(), "Player Gus is now known as Fay")) << state();
    depart();

    // Two quick restarts, the second onto a level no joiner has: Ann's readiness for the first is
    // on its way when the second comes. Every joiner downloads the level and enters the match it
    // prepared.
    restart(0);
    ASSERT_TRUE(until([&] { return ann.client(0).getConnectionState() == Client::STATE_PREPARED; }));
    ASSERT_TRUE(host.server()->restartMatch("arena", 0));
    ASSERT_TRUE(until(
        [&] {
            return seated({0, 1, 4}) && agreed({&ann, &bo}) && inMatch(ann) && inMatch(bo);
        }))
        << state();
    for (test::MatchPeer* peer : {&ann, &bo})
    {
        EXPECT_TRUE(fileExists(peer->levelFile("arena")));
        EXPECT_EQ(peer->level().getChecksum(), host.level().getChecksum());
    }

    // Bo speaks and takes another name: every peer shows the line and the new name.
    bo.client(0).sendChatMessage("gg");
    bo.client(0).configurePlayer("Bob", 0);
    EXPECT_TRUE(until(
        [&]
        {
            bool shown = agreed({&ann, &bo});
            for (test::MatchPeer* peer : {&host, &ann, &bo})
                shown = shown && has(peer->shown(), "Bo: gg") && nameOf(*peer, 5) == "Bob" &&
                        has(peer->shown(), "Player Bo is now known as Bob");
            return shown;
        }))
        << state();

    // A match to 100 that Ann wins. She leaves, and Cy comes back into her seat: entering the
    // complete match, he is told it is complete, and nobody in the seat that won.
    restart(100);
    EXPECT_TRUE(until([&] { return seated({0, 1, 4}) && agreed({&ann, &bo}); })) << state();
    shoot(1, 2);
    EXPECT_TRUE(until([&] { return has(bo.shown(), "Match complete, player Ann wins"); })) << state();
    ann.client(0).disconnect();
    ASSERT_TRUE(until([&] { return host.server()->getSlotState(1) == Server::SLOT_FREE; }));
    cy.clearShown();
    ASSERT_TRUE(cy.client(0).connect(address, ""));
    EXPECT_TRUE(until(
        [&] {
            return inMatch(cy) && agreed({&bo, &cy}) && has(cy.shown(), "Match complete");
        }))
        << state();
    EXPECT_EQ(cy.client(0).getPlayerIndex(), 2u);
    EXPECT_FALSE(has(cy.shown(), "Match complete, player Cy wins"));
}
// Ann and Bo leave together while Dee prepares, and the host restarts twice before a tick:
// every screen tells the departure of each player it showed in the match exactly once, its own
// player's too, and none of a player it never showed; back in, each is told who is there.
TEST_P(NetworkMatchOver, DeparturesThroughRestartsAreToldOnceOnEveryScreenThatShowedThePlayer)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(6, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    test::MatchPeer cy(ground, false, 0.0f), dee(ground, false, 0.0f);
    joiners.push_back(&cy);
    joiners.push_back(&dee);
    auto step = [&]
    {
        tick();
        cy.tick();
        dee.tick();
    };
    auto until = [&](auto done) { return test::pollUntil(step, done, TIMEOUT_MS, 1, MAX_TICKS); };
    // Each is in the match before the next asks: their address holds two seats out of it at most.
    auto join =
        [&](test::MatchPeer& peer, const std::string& name, unsigned int slot, Server::SlotState state)
    {
        ASSERT_TRUE(peer.addClient(name).connect(address, ""));
        ASSERT_TRUE(until([&] { return host.server()->getSlotState(slot) == state; }));
    };
    join(ann, "Ann", 1, Server::SLOT_IN_MATCH);
    join(bo, "Bo", 2, Server::SLOT_IN_MATCH);
    join(cy, "Cy", 3, Server::SLOT_IN_MATCH);
    ASSERT_TRUE(until(
        [&]
        {
            for (test::MatchPeer* peer : {&ann, &bo, &cy})
                if (!inMatch(*peer) || roster(*peer) != roster(host))
                    return false;
            return roster(host) == "1 Host alive; 2 Ann alive; 3 Bo alive; 4 Cy alive; ";
        }))
        << roster(host) << roster(cy);
    // Dee's name waits for her entry.
    dee.holdClients(true);
    join(dee, "Dee", 4, Server::SLOT_PREPARING);
    ASSERT_TRUE(until([&] { return host.server()->getSlot(4)->pendingName == "Dee"; }));
    run(10);
    for (test::MatchPeer* peer : {&host, &cy, &dee})
        peer->clearShown();

    // Over the line a goodbye may be lost, and the host hears of it when the connection times
    // out: the restarts come as soon as both are going.
    ann.client(0).disconnect();
    bo.client(0).disconnect();
    ASSERT_TRUE(test::pollUntil(
        step,
        [&]
        {
            return host.server()->getSlotState(1) != Server::SLOT_IN_MATCH &&
                   host.server()->getSlotState(2) != Server::SLOT_IN_MATCH;
        },
        TIMEOUT_MS, 1, 10 * MAX_TICKS));
    if (GetParam() == 0)
    {
        ASSERT_EQ(roster(host), "1 Host alive; 2 Ann alive; 3 Bo alive; 4 Cy alive; 5  out; ");
    }
    ASSERT_TRUE(host.server()->restartMatch("duel", 0));
    ASSERT_TRUE(host.server()->restartMatch("duel", 0));
    ASSERT_TRUE(until([&] { return inMatch(cy) && roster(cy) == roster(host) && host.human(4); }));
    dee.holdClients(false);
    ASSERT_TRUE(until(
        [&]
        {
            return inMatch(dee) && roster(dee) == roster(host) && roster(cy) == roster(host) &&
                   roster(host) == "1 Host alive; 4 Cy alive; 5 Dee alive; ";
        }))
        << roster(host) << roster(dee);
    run(10);
    const std::vector<std::string> names = {"Host", "Ann", "Bo", "Cy", "Dee"};
    EXPECT_EQ(departures(host, names), "Host 1, Ann 1, Bo 1, Cy 1, Dee 0, ") << report();
    EXPECT_EQ(departures(cy, names), "Host 1, Ann 1, Bo 1, Cy 1, Dee 0, ");
    EXPECT_EQ(departures(dee, names), "Host 0, Ann 0, Bo 0, Cy 0, Dee 0, ");
    for (test::MatchPeer* peer : {&host, &cy, &dee})
        for (const std::string name : {"Host", "Cy", "Dee"})
            EXPECT_EQ(count(peer->shown(), "Player " + name + " entered match"), 1u) << name;
}
INSTANTIATE_TEST_SUITE_P(Loopback, NetworkMatchOver, ::testing::Values(0u));
INSTANTIATE_TEST_SUITE_P(BadLine, NetworkMatchOver, ::testing::Values(1u, 2u));

TEST_F(NetworkMatch, AFloodOfRequestsNeitherKeepsAJoinerOutNorFillsTheLog)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    // Requests of another protocol version from many ports, a thousand or more a second; a
    // stranger that is let in and leaves at once, again and again; strangers let in that send
    // a message no queue can take; and one that fetches the level and goes as far as the match
    // before it leaves.
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 64; ++i)
        flood.push_back(std::make_unique<RawPeer>(port));
    // Those let in have shown that they receive at their address, which makes them anybody's
    // there a neighbour who shares its seats: they come from addresses of their own. The churner's
    // and the breakers' leave theirs in debt, never having received; the visitor's is its own.
    std::vector<std::unique_ptr<RawPeer>> breakers;
    for (int i = 0; i < 8; ++i)
        breakers.push_back(std::make_unique<RawPeer>(port, "127.0.0.3"));
    RawPeer churner(port, "127.0.0.4");
    RawPeer visitor(port, "127.0.0.2");
    size_t next = 0;
    unsigned int round = 0;
    auto attack = [&]
    {
        for (int i = 0; i < 4; ++i)
            flood[next++ % flood.size()]->connect("", 0x00130000);
        churner.connect("", Server::PROTOCOL_VERSION);
        churner.leave();
        RawPeer& breaker = *breakers[round % breakers.size()];
        breaker.connect("", Server::PROTOCOL_VERSION);
        breaker.send({RawPeer::Bytes{0xFF, 0xFF}});
        visitor.receive();
        switch (round++ % 16)
        {
        case 0:
            visitor.connect("", Server::PROTOCOL_VERSION);
            visitor.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Visitor")});
            break;
        case 1:
            visitor.send({RawPeer::event(game::EventProxy::LevelDownloadRequest, 0, 0, "duel"),
                          RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
            break;
        case 15:
            visitor.leave();
            break;
        default:
            visitor.send();
        }
        tick();
    };
    const unsigned int began = brix::Thread::timer();
    test::pollFor(attack, 1200);
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    EXPECT_TRUE(test::pollUntil(
        attack, [&] { return inMatch(ann); }, TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    test::pollFor(attack, 1500);
    // The visitor comes in every 16 rounds: on a machine too busy for two of those in a second,
    // no entry is held back for a while, so the count of them is waited for, bounded.
    EXPECT_TRUE(test::pollUntil(
        attack, [&] { return round % 16 == 0 && count(log.lines(), "more players added to the match") > 0; },
        TIMEOUT_MS, 1, MAX_TICKS));
    const unsigned int seconds = (brix::Thread::timer() - began) / 1000 + 1;
    // Many times more requests than the log may hold lines, however fast this machine sends.
    EXPECT_GT(next, 20u * seconds);
    // About one line a second for all the refusals, and one for the comings and goings, with
    // the count of the others.
    const Lines lines = log.lines();
    EXPECT_LE(count(lines, "Incompatible network protocol versions"), seconds + 1);
    EXPECT_LE(count(lines, "Client connection request from"), 2 * seconds + 2);
    EXPECT_GE(count(lines, "more connection requests refused"), 1u);
    EXPECT_LE(count(lines, "' connected"), seconds + 2);
    EXPECT_LE(count(lines, "' disconnected (reason 3)"), seconds + 1);
    // The host's screen shows the comings and goings of the first two newcomers alone, and
    // keeps its room for the players' lines.
    EXPECT_LE(count(host.shown(), "Remote client from"), 2 * game::NewcomerLines::BURST);
    EXPECT_LE(count(lines, "Added player"), seconds + 2);
    EXPECT_LE(count(lines, "Removed player"), seconds + 1);
    EXPECT_LE(count(lines, "Level 'duel' download request from client"), seconds + 2);
    EXPECT_LE(count(lines, "Invalid data for network object 4"), seconds + 1);
    EXPECT_GE(count(lines, "more packets of invalid data from peers"), 1u);
    EXPECT_LE(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line[0] == 'E'; }),
        3 * seconds + 3);

    // The churner's last connection may be seated after his last goodbye, which went with its
    // request: once it is, he says another, or it would hold a seat of the visitor's address to
    // its limit and leave that address in debt.
    test::pollUntil([&] { tick(); }, [&] { return churner.seated(); }, 1000, 1, MAX_TICKS);
    churner.leave();

    // The players come back: the host, who is shown his own entry though the flood spent what
    // his screen shows of newcomers; Dee, whose display holds a line a second; Ann anew.
    ASSERT_TRUE(runUntil(
        [&]
        {
            unsigned int used = 0;
            for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
                used += host.server()->getSlotState(slot) != Server::SLOT_FREE;
            return used == 1;
        }));
    const unsigned int deeLifetime = 1000;
    test::MatchPeer dee(ground, false, deeLifetime / 1000.0f);
    // The visitor reads what it is sent, and acknowledges it while it is there.
    bool visiting = false;
    auto all = [&]
    {
        tick();
        dee.tick();
        visitor.receive();
        if (visiting)
            visitor.send();
    };
    auto until = [&](auto done) { return test::pollUntil(all, done, TIMEOUT_MS, 1, MAX_TICKS); };
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(until([&] { return inMatch(host); }));
    EXPECT_TRUE(has(host.shown(), "Player Host entered match"));
    const unsigned int deeJoined = brix::Thread::timer();
    ASSERT_TRUE(dee.addClient("Dee").connect(address, ""));
    ASSERT_TRUE(until([&] { return inMatch(dee) && host.human(dee.client(0).getPlayerIndex()); }));
    ASSERT_TRUE(ann.client(0).connect(address, ""));
    ASSERT_TRUE(
        until([&] { return inMatch(ann) && dee.players().getPlayer(ann.client(0).getPlayerIndex()); }));
    for (test::MatchPeer* peer : {&host, &ann, &dee})
        peer->clearShown();

    // The visitor goes round the match as fast as it can, named, in and out again and again,
    // back in the frame its seat is freed, while Ann chats and the host shoots Dee. Each screen
    // shows two new players' lines at once, then one more's each time it lets a line go: Ann's
    // the visitor's first two visits, Dee's about one a second, the host's none, nor of the
    // visitor's connections. Chat and kills reach every screen.
    auto visits = [&]
    {
        unsigned int made = 0;
        for (unsigned int index = 1; index <= PlayerManager::MAX_PLAYERS; ++index)
            made += host.players().getSeatVisit(index);
        return made;
    };
    const std::string entry = "Player Visitor entered match", leaving = "Player Visitor left match";
    const std::string chat = "Ann: still here", death = "Player Dee was killed by Host";
    const unsigned int before = visits();
    unsigned int turn = 0;
    auto seatFree = [&]
    {
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
            if (host.server()->getSlotState(slot) == Server::SLOT_FREE)
                return true;
        return false;
    };
    EXPECT_TRUE(test::pollUntil(
        [&]
        {
            // Back in the frame its seat is freed: asking before, it would be told the host is full.
            if (turn % 6 == 0 && !seatFree())
            {
                all();
                return;
            }
            switch (turn++ % 6)
            {
            case 0:
                visitor.connect("", Server::PROTOCOL_VERSION);
                visitor.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Visitor")});
                visiting = true;
                break;
            case 1:
                visitor.send({RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
                break;
            case 4:
                visitor.leave();
                visiting = false;
                break;
            }
            if (turn == 60)
            {
                ann.client(0).sendChatMessage("still here");
                game::Human* victim = host.human(dee.client(0).getPlayerIndex());
                victim->damage(1000.0f, victim->getPosition(), Ogre::Vector3::ZERO,
                               host.human(host.client(0).getPlayerIndex())->getId());
            }
            all();
        },
        [&]
        {
            return visits() >= before + 40 && count(ann.shown(), entry) >= game::NewcomerLines::BURST &&
                   count(dee.shown(), entry) > game::NewcomerLines::BURST && has(dee.shown(), death);
        },
        TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    const unsigned int deeVisits =
        game::NewcomerLines::BURST + (brix::Thread::timer() - deeJoined) / deeLifetime;
    EXPECT_EQ(count(ann.shown(), entry), game::NewcomerLines::BURST);
    EXPECT_LE(count(ann.shown(), leaving), game::NewcomerLines::BURST);
    EXPECT_LE(count(dee.shown(), entry), deeVisits);
    EXPECT_LE(count(dee.shown(), leaving), deeVisits);
    EXPECT_EQ(count(host.shown(), "Visitor"), 0u);
    EXPECT_EQ(count(host.shown(), "Remote client from"), 0u);
    EXPECT_GE(count(log.lines(), "Line withheld: Player Visitor"), 1u);
    EXPECT_GE(count(log.lines(), "Line withheld: Remote client from"), 1u);
    for (test::MatchPeer* peer : {&host, &ann, &dee})
    {
        EXPECT_TRUE(has(peer->shown(), chat)) << report();
        EXPECT_TRUE(has(peer->shown(), death)) << report();
    }

    // A visit whose entry Dee was not shown is shown once her screen may show one more, if it
    // lasts past the second her screen holds a line: its entry, then its leaving.
    auto visitorHere = [&](test::MatchPeer& peer, bool entered)
    {
        std::vector<game::Player*> players;
        peer.players().getPlayers(players);
        for (const game::Player* player : players)
            if (player->getName() == "Visitor")
                return !entered || player->getState() != game::Player::NotInMatch;
        return false;
    };
    // Its name goes with its entry: seated, it is one seat more.
    auto seated = [&]
    {
        unsigned int used = 0;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
            used += host.server()->getSlotState(slot) != Server::SLOT_FREE;
        return used == 4;
    };
    bool unshown = false;
    for (int attempt = 0; attempt < 10 && !unshown; ++attempt)
    {
        visitor.leave();
        visiting = false;
        ASSERT_TRUE(
            until([&] { return !visitorHere(host, false) && !visitorHere(dee, false) && !seated(); }));
        const size_t entries = count(dee.shown(), entry);
        visitor.connect("", Server::PROTOCOL_VERSION);
        visitor.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "Visitor")});
        visiting = true;
        ASSERT_TRUE(until(seated));
        visitor.send({RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
        ASSERT_TRUE(until([&] { return visitorHere(dee, true); }));
        unshown = count(dee.shown(), entry) == entries;
    }
    ASSERT_TRUE(unshown);
    const size_t entries = count(dee.shown(), entry), leavings = count(dee.shown(), leaving);
    const unsigned int entered = brix::Thread::timer();
    ASSERT_TRUE(test::pollUntil(
        [&]
        {
            visitor.send();
            all();
        },
        [&] { return count(dee.shown(), entry) > entries; }, 3 * deeLifetime + TIMEOUT_MS, 1,
        10 * MAX_TICKS));
    EXPECT_GE(brix::Thread::timer() - entered, deeLifetime);
    EXPECT_EQ(count(dee.shown(), entry), entries + 1);
    EXPECT_EQ(count(dee.shown(), leaving), leavings);
    visitor.leave();
    visiting = false;
    ASSERT_TRUE(until([&] { return !visitorHere(dee, false); }));
    for (int i = 0; i < 5; ++i)
        all();
    EXPECT_EQ(count(dee.shown(), entry), entries + 1);
    EXPECT_EQ(count(dee.shown(), leaving), leavings + 1);
    EXPECT_EQ(dee.shown().back(), leaving);
}

// Counts the chat messages a peer's dispatcher delivers.
class ChatCounter : public game::EventDispatcher::Listener
{
public:
    void onEvent(unsigned int id, int, int, const std::string&) override
    {
        count += id == game::EventDispatcher::ChatMessage;
    }
    unsigned int count = 0;
};

TEST_F(NetworkMatch, OneFloodingPeerCostsAWatcherNoEventAndIsDroppedWhenItFallsBehind)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && bo.human(2); }));

    ChatCounter watched;
    bo.events().addListener(&watched);
    // A flooder that goes as far as the match, so that it hears the match's events.
    RawPeer flooder(port);
    flooder.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(runUntil([&] { return host.server()->getSlotState(2) == Server::SLOT_PREPARING; }));
    const RawPeer::Bytes ready = RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "");
    flooder.receive();
    flooder.send({ready});
    ASSERT_TRUE(runUntil(
        [&]
        {
            flooder.receive();
            flooder.send();
            return host.server()->getSlotState(2) == Server::SLOT_IN_MATCH;
        }));

    // Three long chat lines in every packet after a handshake event it has no use for, and Bo
    // dies in the middle of it.
    const RawPeer::Bytes chat = RawPeer::event(game::EventProxy::ChatRequest, 0, 0, std::string(100, 'x'));
    const unsigned int began = brix::Thread::timer();
    for (int round = 0; round < 400; ++round)
    {
        flooder.send({ready, chat, chat, chat});
        if (round % STILL_READING == 0)
        {
            flooder.receive();
            flooder.acknowledge();
        }
        tick();
        if (round == 100)
            host.human(2)->damage(1000.0f, host.human(2)->getPosition(), Ogre::Vector3::ZERO,
                                  host.human(1)->getId());
    }
    const unsigned int seconds = (brix::Thread::timer() - began) / 1000 + 1;
    ASSERT_TRUE(runUntil([&] { return has(bo.shown(), "Player Bo was killed by Host"); })) << report();
    // A person's pace: a few at once, then one a second.
    EXPECT_GE(watched.count, game::AddressAllowances::REQUEST_BURST);
    EXPECT_LE(watched.count,
              game::AddressAllowances::REQUEST_BURST + 400 / game::AddressAllowances::REQUEST_INTERVAL + 1);
    EXPECT_LE(count(log.lines(), "Chat request from client 3 dropped"), seconds + 1);
    // The dropped lines are written at their own level, whatever else the flooder sends, and
    // their count says what it counts.
    EXPECT_GE(count(log.lines(), "I Chat request from client 3 dropped: too many"), 1u);
    EXPECT_TRUE(runUntil(
        [&] { return count(log.lines(), "more chat requests from clients dropped: too many") > 0; }));

    // The host's own chat outruns a peer that never acknowledges: past its stream's mark the
    // lines to it are passed over, counted for the notice it is owed, and it keeps its seat;
    // the watcher still gets every one.
    const unsigned int before = watched.count;
    for (int round = 0; round < 500; ++round)
    {
        if (round % 2 == 0)
            host.events().post(game::EventDispatcher::ChatMessage, 1, 0, std::string(90, 'h'));
        flooder.send();
        flooder.receive();
        // A block now and then, so that its packets still acknowledge some the host sent lately.
        if (round % STILL_READING == 0)
            flooder.acknowledge();
        tick();
    }
    ASSERT_TRUE(runUntil([&] { return watched.count == before + 250; })) << watched.count - before;
    flooder.receive();
    EXPECT_EQ(flooder.reason(), 0u);
    ASSERT_EQ(host.server()->getSlotState(2), Server::SLOT_IN_MATCH);
    // Its stream holds none of the 250 lines past the mark: one crossing it, and the notices.
    EXPECT_LT(host.server()->getSlot(2)->proxy->getUnacknowledgedSize(), game::EventProxy::MARK + 512);
    EXPECT_EQ(count(log.errors(), "routing to node 3 failed"), 0u);
    // Nor do names cost it its seat, however many: past the mark only the latest waits. The
    // watcher holds the last one.
    for (int round = 0; round < 1000; ++round)
    {
        host.client(0).configurePlayer("Host " + std::string(50, 'h') + std::to_string(round), round % 4);
        flooder.send();
        flooder.receive();
        if (round % STILL_READING == 0)
            flooder.acknowledge();
        tick();
    }
    ASSERT_TRUE(runUntil([&] { return nameOf(bo, 1) == "Host " + std::string(50, 'h') + "999"; }));
    host.client(0).configurePlayer("Host", 0);
    ASSERT_TRUE(runUntil([&] { return nameOf(bo, 1) == "Host"; }));
    flooder.receive();
    EXPECT_EQ(flooder.reason(), 0u);
    ASSERT_EQ(host.server()->getSlotState(2), Server::SLOT_IN_MATCH);
    EXPECT_LT(host.server()->getSlot(2)->proxy->getUnacknowledgedSize(), game::EventProxy::MARK + 512);
    EXPECT_EQ(count(log.errors(), "routing to node 3 failed"), 0u);
    // What it must have is never passed over: the host's scores overflow its stream, and it is
    // dropped with "Timeout".
    for (int round = 0; round < 1000 && host.server()->getSlotState(2) == Server::SLOT_IN_MATCH; ++round)
    {
        for (int score = 0; score < 4; ++score)
            host.events().post(game::EventDispatcher::KillScore, 1, 0, "0");
        flooder.send();
        flooder.receive();
        tick();
    }
    ASSERT_TRUE(runUntil(
        [&]
        {
            flooder.receive();
            return flooder.reason() != 0;
        }));
    EXPECT_EQ(flooder.reason(), Server::REASON_TIMEOUT);
    EXPECT_EQ(host.server()->getSlotState(2), Server::SLOT_FREE);
    EXPECT_EQ(count(log.errors(), "routing to node 3 failed"), 1u);
    bo.events().removeListener(&watched);
    // The scores reached Bo too: what follows finds his stream empty again.
    ASSERT_TRUE(runUntil([&] { return host.server()->getSlot(1)->proxy->getUnacknowledgedSize() == 0; }));

    // A person typing fast: the host's own player is never held back; a joiner is told of the
    // line it lost, and a rename after its chat is not lost but waits, the latest applying.
    for (unsigned int line = 0; line <= game::AddressAllowances::REQUEST_BURST + 1; ++line)
    {
        host.client(0).sendChatMessage("h" + std::to_string(line));
        bo.client(0).sendChatMessage("b" + std::to_string(line));
    }
    bo.client(0).configurePlayer("Bob", 3);
    bo.client(0).configurePlayer("Bobby", 5);
    ASSERT_TRUE(runUntil(
        [&]
        {
            return has(bo.shown(), "Host: h" + std::to_string(game::AddressAllowances::REQUEST_BURST + 1)) &&
                   has(bo.shown(), "Chat message dropped: too many") &&
                   host.players().getPlayer(2)->getName() == "Bobby";
        }))
        << report();
    EXPECT_EQ(host.players().getPlayer(2)->getAppearance(), 5u);
    EXPECT_TRUE(has(host.shown(), "Bo: b0"));
    EXPECT_FALSE(has(host.shown(), "Bo: b" + std::to_string(game::AddressAllowances::REQUEST_BURST)));
    EXPECT_FALSE(has(host.shown(), "Chat message dropped: too many"));
    ASSERT_TRUE(runUntil([&] { return bo.players().getPlayer(2)->getName() == "Bobby"; }));

    // Once the budget has grown again, a line dropped again is told again.
    run(game::AddressAllowances::REQUEST_INTERVAL);
    for (unsigned int line = 0; line <= game::AddressAllowances::REQUEST_BURST; ++line)
        bo.client(0).sendChatMessage("again" + std::to_string(line));
    auto drops = [&]
    {
        const Lines lines = bo.shown();
        return std::count(lines.begin(), lines.end(), "Chat message dropped: too many");
    };
    EXPECT_TRUE(runUntil([&] { return drops() == 2; })) << report();
}

// A stranger who connects, enters the match, says five lines and leaves, again and again,
// gains nothing by coming back: his address's allowance, and his seat's, go with him. A joiner
// watching over the line stays in the match and is shown no more lines than they let through.
TEST_F(NetworkMatch, AStrangerComingBackEveryTickChatsNoFasterThanHisAddress)
{
    using Allowances = game::AddressAllowances;
    overLine(5);
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && bo.human(2); })) << report();

    ChatCounter watched;
    bo.events().addListener(&watched);
    RawPeer stranger(port);
    const RawPeer::Bytes chat = RawPeer::event(game::EventProxy::ChatRequest, 0, 0, std::string(60, 's'));
    const RawPeer::Bytes ready = RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "");
    // How many of the seats Host and Bo leave him are in the state asked.
    auto seated = [&](Server::SlotState state)
    { return (host.server()->getSlotState(2) == state) + (host.server()->getSlotState(3) == state); };
    const unsigned int rounds = 60;
    unsigned int ticks = 0;
    auto step = [&]
    {
        tick();
        ++ticks;
    };
    for (unsigned int round = 0; round < rounds; ++round)
    {
        stranger.connect("", Server::PROTOCOL_VERSION);
        for (unsigned int wait = 0; wait < 100 && !seated(Server::SLOT_IN_MATCH); ++wait)
        {
            stranger.receive();
            stranger.send({ready});
            step();
        }
        stranger.send({chat, chat, chat, chat, chat});
        stranger.leave();
        step();
        for (unsigned int wait = 0; wait < 100 && seated(Server::SLOT_FREE) < 2; ++wait)
            step();
        // Nor does he regain anything by refused requests from more forged addresses than the
        // host remembers, sent between his rounds.
        if (round % 2 == 1)
        {
            for (unsigned int forged = 0; forged <= Allowances::MAX_ADDRESSES; ++forged)
                RawPeer::sendRefused(port, "127.1." + std::to_string(forged / 200) + "." +
                                               std::to_string(1 + forged % 200));
            step();
        }
    }
    host.client(0).sendChatMessage("still here");
    ASSERT_TRUE(runUntil([&] { return has(bo.shown(), "Host: still here"); })) << report();
    bo.events().removeListener(&watched);
    EXPECT_TRUE(inMatch(bo));
    EXPECT_GE(watched.count, Allowances::REQUEST_BURST + 1);
    EXPECT_LE(watched.count,
              Allowances::ADDRESS_REQUEST_BURST + ticks / Allowances::ADDRESS_REQUEST_INTERVAL + 2);
}

// Nobody's entry waits on another's rename: while a stranger connects, renames itself and
// leaves in every tick, and the host's own player renames itself in every tick, a joiner who
// downloads the level enters within a second of having it, and holds the host's latest name.
// Nor does her chat wait on the renames of her address's players, nor a newcomer's name on
// their chat.
TEST_F(NetworkMatch, AJoinerEntersOnTimeWhileOthersRenameThemselvesEveryTick)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(5, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(runUntil([&] { return inMatch(host); }));
    // From an address of his own: the seats he holds for a moment each tick are no debt of the
    // address whose players join below.
    RawPeer stranger(port, "127.0.0.3");
    unsigned int turn = 0;
    auto rename = [&]
    {
        ++turn;
        stranger.connect("", Server::PROTOCOL_VERSION);
        stranger.send({RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "S" + std::to_string(turn))});
        stranger.leave();
        host.client(0).configurePlayer("Host" + std::to_string(turn), turn % 4);
        tick();
    };
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(test::pollUntil(
        rename, [&] { return fileExists(ann.levelFile("duel")); }, TIMEOUT_MS, 1, MAX_TICKS));
    const unsigned int present = turn;
    ASSERT_TRUE(test::pollUntil(
        rename, [&] { return inMatch(ann); }, TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    EXPECT_LE(turn - present, 1000u / Client::TICK_MS);
    ASSERT_TRUE(runUntil([&] { return ann.human(2) != nullptr; }));
    EXPECT_EQ(nameOf(ann, 1), "Host" + std::to_string(turn));
    EXPECT_EQ(ann.players().getPlayer(1)->getAppearance(), turn % 4);
    EXPECT_EQ(nameOf(host, 2), "Ann");
    EXPECT_TRUE(has(host.shown(), "Player Ann entered match")) << report();

    // Nor does a newcomer's name wait on the chat of his address's players: while two of them in
    // the match say five lines in every tick, as much as the address's pace, Bo joins from it and
    // enters named within a second of having the level, not taken back at the handshake's limit.
    const RawPeer::Bytes ready = RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "");
    const RawPeer::Bytes chat = RawPeer::event(game::EventProxy::ChatRequest, 0, 0, "chatter");
    // The renaming stranger's last goodbye is taken once his silence has passed: until then his
    // seat is one of the address's, as a player's who may still be there.
    auto used = [&]
    {
        unsigned int seats = 0;
        for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
            seats += host.server()->getSlotState(slot) != Server::SLOT_FREE;
        return seats;
    };
    ASSERT_TRUE(runUntil([&] { return used() == 2; })) << report();
    std::vector<std::unique_ptr<RawPeer>> chatters;
    for (unsigned int chatter = 0; chatter < 2; ++chatter)
    {
        chatters.push_back(std::make_unique<RawPeer>(port));
        chatters.back()->connect("", Server::PROTOCOL_VERSION);
    }
    // One told his address is busy asks again a while later, as the game's client does.
    std::vector<unsigned int> refusedFor(chatters.size(), 0);
    auto chatting = [&]
    {
        for (size_t index = 0; index < chatters.size(); ++index)
        {
            RawPeer* chatter = chatters[index].get();
            chatter->receive();
            if (chatter->reason() == Server::REASON_ADDRESS_BUSY &&
                ++refusedFor[index] >= Client::ADDRESS_BUSY_RETRY)
            {
                refusedFor[index] = 0;
                chatter->connect("", Server::PROTOCOL_VERSION);
            }
            chatter->acknowledge();
            chatter->send({ready, chat, chat, chat, chat, chat});
        }
        tick();
    };
    ASSERT_TRUE(test::pollUntil(
        chatting,
        [&]
        {
            unsigned int playing = 0;
            for (unsigned int slot = 0; slot < host.server()->getSlotCount(); ++slot)
                playing += host.server()->getSlotState(slot) == Server::SLOT_IN_MATCH;
            return playing == 4;
        },
        TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(test::pollUntil(
        chatting, [&] { return fileExists(bo.levelFile("duel")); }, TIMEOUT_MS, 1, MAX_TICKS))
        << report();
    unsigned int waited = 0;
    ASSERT_TRUE(test::pollUntil(
        [&]
        {
            chatting();
            ++waited;
        },
        [&] { return inMatch(bo) || bo.client(0).getNetworkState() != brix::NetworkManager::CONNECTED; },
        TIMEOUT_MS, 1, MAX_TICKS));
    EXPECT_TRUE(inMatch(bo)) << report();
    EXPECT_LE(waited, 1000u / Client::TICK_MS);
    EXPECT_EQ(nameOf(host, bo.client(0).getPlayerIndex()), "Bo");
    for (auto& chatter : chatters)
        chatter->leave();
    bo.client(0).disconnect();
    ASSERT_TRUE(runUntil(
        [&]
        {
            return host.server()->getSlotState(2) == Server::SLOT_FREE &&
                   host.server()->getSlotState(3) == Server::SLOT_FREE &&
                   host.server()->getSlotState(4) == Server::SLOT_FREE;
        }))
        << report();

    // Players of her address in the match who rename themselves in every tick (that many more
    // each time): their renames wait for their pace, not her chat. Once her address's pace is
    // what it is with them there, ten lines, one every 1.5 s; how many the host's screen showed,
    // and how many times she was told one was dropped.
    std::vector<std::unique_ptr<RawPeer>> renamers;
    auto talk = [&](unsigned int more)
    {
        for (unsigned int renamer = 0; renamer < more; ++renamer)
        {
            renamers.push_back(std::make_unique<RawPeer>(port));
            renamers.back()->connect("", Server::PROTOCOL_VERSION);
        }
        // In the match, their time outside it ends: none is taken back for it while they rename.
        const unsigned int players = static_cast<unsigned int>(renamers.size()) + 2;
        EXPECT_TRUE(test::pollUntil(
            [&]
            {
                for (auto& renamer : renamers)
                {
                    renamer->receive();
                    renamer->send({ready});
                }
                tick();
            },
            [&]
            {
                unsigned int inMatch = 0;
                for (unsigned int slot = 0; slot < 5; ++slot)
                    inMatch += host.server()->getSlotState(slot) == Server::SLOT_IN_MATCH;
                return inMatch == players;
            },
            TIMEOUT_MS, 1, MAX_TICKS));
        const unsigned int settled = 10 * game::AddressAllowances::REQUEST_INTERVAL;
        for (unsigned int round = 0; round < settled + 10 * 60 + 40; ++round)
        {
            for (auto& renamer : renamers)
            {
                // Now and then they show they still read, or the host stops counting their packets.
                if (round % STILL_READING == 0)
                {
                    renamer->receive();
                    renamer->acknowledge();
                }
                renamer->send(
                    {RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0, "R" + std::to_string(round))});
            }
            if (round == settled)
            {
                host.clearShown();
                ann.clearShown();
            }
            if (round >= settled && (round - settled) % 60 == 30 && (round - settled) / 60 < 10)
                ann.client(0).sendChatMessage("line " + std::to_string((round - settled) / 60));
            tick();
        }
        size_t shown = 0;
        for (unsigned int line = 0; line < 10; ++line)
            shown += has(host.shown(), "Ann: line " + std::to_string(line));
        return std::make_pair(shown, count(ann.shown(), Server::CHAT_DROPPED));
    };
    EXPECT_EQ(talk(1), std::make_pair(size_t{10}, size_t{0})) << report();
    // Three of them ask more than her address's pace, and their renames go first: she loses
    // most of her lines, and each she loses she is told of.
    const std::pair<size_t, size_t> three = talk(2);
    EXPECT_EQ(three.first + three.second, 10u) << report();
    EXPECT_GT(three.second, three.first);
}

TEST_F(NetworkMatch, AStrangerGetsTheLevelOnceAndJoinsUnderItsCleanedName)
{
    test::LogCapture log;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    RawPeer stranger(port);
    stranger.connect("", Server::PROTOCOL_VERSION);
    ASSERT_TRUE(runUntil([&] { return host.server()->getSlotState(0) == Server::SLOT_PREPARING; }));

    // Requests for the level, and an event only a host may send.
    const RawPeer::Bytes request = RawPeer::event(game::EventProxy::LevelDownloadRequest, 0, 0, "duel");
    const RawPeer::Bytes unexpected = RawPeer::event(game::EventDispatcher::MatchComplete, 0, 0, "");
    const unsigned int began = brix::Thread::timer();
    for (int round = 0; round < 100; ++round)
    {
        stranger.receive();
        stranger.send({request, request, request, request, unexpected});
        tick();
    }
    const unsigned int seconds = (brix::Thread::timer() - began) / 1000 + 1;
    // A message cut after its id; then its name and its readiness, the name with a
    // right-to-left override.
    stranger.send({RawPeer::Bytes{1, 0, game::EventProxy::ChatRequest},
                   RawPeer::event(game::EventProxy::ConfigurePlayer, 0, 0,
                                  "Raw\xE2\x80\xAE"
                                  "dlo\xC2\x9B"),
                   RawPeer::event(game::EventProxy::PrepareReady, 1, 0, "")});
    ASSERT_TRUE(runUntil([&] { return host.server()->getSlotState(0) == Server::SLOT_IN_MATCH; }));
    const Lines lines = log.lines();
    EXPECT_EQ(count(lines, "I Level 'duel' download request from client 1"), 1u);
    EXPECT_LE(count(lines, "download request event from client 1"), seconds + 2);
    EXPECT_LE(count(lines, "Unexpected event 2 received from node 1"), seconds + 2);
    // Lines of their own, not hidden by the flood of the others.
    EXPECT_EQ(count(lines, "D Received configure player event from client 1"), 1u);
    EXPECT_EQ(count(lines, "D Received prepare ready event from client 1"), 1u);
    EXPECT_EQ(count(lines, "D Event 206 decoding from node 1 failed"), 1u);
    EXPECT_EQ(count(lines, "I Added player 'Rawdlo' to match"), 1u);
    EXPECT_EQ(host.players().getPlayer(1)->getName(), "Rawdlo");
}

// Ann shoots along a long floor, away from the host's player and Bo, with both joiners' worlds
// ahead of the host's states as over a real line. What a joiner was shown of the shots leaves
// its scene with them, nothing of them comes back after a restart, and nothing of the match
// stays in the scene of a joiner who left.
TEST_F(NetworkMatch, NothingOfShotsOrOfTheMatchStaysInAJoinersScene)
{
    ASSERT_TRUE(
        host.startMatch(test::LevelBuilder().smallRoom().row("techfloor", -42, -10, 4, -0.5f), "range", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Range", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    const std::map<std::string, unsigned> unplayed = test::sceneObjects(bo.scene());
    ann.setLead(2);
    bo.setLead(2);
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(ann); })) << report();
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && host.human(3); })) << report();

    // Shots in the slots, shown or not.
    auto shots = [](test::MatchPeer& peer)
    {
        size_t count = 0;
        for (unsigned int id = 1; id <= game::EntityManager::DYNAMIC_ENTITY_COUNT; ++id)
            if (const game::Entity* entity = peer.entities().getEntity(id))
                count += entity->getType() == "projectile" ? 1 : 0;
        return count;
    };
    auto drawn = [](test::MatchPeer& peer) { return test::sceneObjects(peer.scene())["projectile.mesh"]; };
    auto volley = [&]
    {
        host.human(1)->respawn(Ogre::Vector3(6.0f, 1.0f, 0.0f), true);
        host.human(2)->respawn(Ogre::Vector3(0.0f, 1.0f, 0.0f), true);
        host.human(3)->respawn(Ogre::Vector3(4.0f, 1.0f, 0.0f), true);
        ann.controller(0).script.assign(
            80, game::Controller::TInput{0, 0.0f, -1.0f, 0.0f, game::Controller::BUTTON_SHOOT});
        size_t seen = 0;
        ASSERT_TRUE(runUntil(
            [&]
            {
                seen = std::max(seen, shots(bo));
                return ann.controller(0).script.empty() && shots(host) == 0 && shots(ann) == 0 &&
                       shots(bo) == 0;
            }))
            << report();
        EXPECT_GT(seen, 0u) << "Bo was shown the shots";
        EXPECT_EQ(drawn(bo), 0u);
        EXPECT_EQ(drawn(ann), 0u);
    };
    volley();

    ASSERT_TRUE(host.server()->restartMatch("range", 0));
    bool annOut = false, boOut = false;
    ASSERT_TRUE(runUntil(
        [&]
        {
            annOut = annOut || !inMatch(ann);
            boOut = boOut || !inMatch(bo);
            return annOut && boOut && inMatch(ann) && inMatch(bo) && host.human(2) && host.human(3);
        }))
        << report();
    EXPECT_EQ(drawn(bo), 0u);
    volley();

    bo.client(0).disconnect();
    run(10);
    EXPECT_EQ(test::sceneObjects(bo.scene()), unplayed);
}
} // namespace

namespace
{
// A restart onto a level the joiners lack: Ann is ready long after the others are back in the
// match. Each screen tells each player's departure from the old match once, and once it is in
// the new match, that each of the others is in it too.
TEST_F(NetworkMatch, AJoinerReadyLateAfterARestartIsShownWhoIsInTheNewMatch)
{
    ASSERT_TRUE(test::LevelBuilder().smallRoom().title("Arena").save(host.level(), "arena"));
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(ann); }));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && ann.human(3); }));
    for (test::MatchPeer* peer : {&host, &ann, &bo})
        peer->clearShown();

    ASSERT_TRUE(host.server()->restartMatch("arena", 0));
    ann.holdClients(true);
    ASSERT_TRUE(runUntil([&] { return inMatch(bo) && fileExists(ann.levelFile("arena")); })) << report();
    run(100);
    ann.holdClients(false);
    ASSERT_TRUE(runUntil([&] { return inMatch(ann) && ann.human(1) && ann.human(3); })) << report();
    run(20);
    for (test::MatchPeer* peer : {&host, &ann, &bo})
        for (const std::string name : {"Host", "Ann", "Bo"})
        {
            EXPECT_EQ(count(peer->shown(), "Player " + name + " left match"), 1u) << name << report();
            EXPECT_EQ(count(peer->shown(), "Player " + name + " entered match"), 1u) << name << report();
            // Told in, after told out.
            const Lines lines = peer->shown();
            EXPECT_LT(std::find(lines.begin(), lines.end(), "Player " + name + " left match"),
                      std::find(lines.begin(), lines.end(), "Player " + name + " entered match"))
                << name << report();
        }
}
} // namespace

namespace
{
// A screen that holds a line three seconds, and so shows the third newcomer's lines only once
// he has stayed that long.
class SlowScreenMatch : public NetworkMatch
{
protected:
    static constexpr float SCREEN_SECONDS = 3.0f;

    SlowScreenMatch() : NetworkMatch(SCREEN_SECONDS) {}
};

// Cy, the third to come, is withheld on the host's screen, and the host restarts twice before
// he is shown: what the screen tells of him once it may is true, and goes on from there, each
// leaving between two entries.
TEST_F(SlowScreenMatch, APlayerShownLateThroughRestartsIsToldInAndOutInTurn)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    test::MatchPeer cy(ground, false, SCREEN_SECONDS);
    joiners.push_back(&cy);
    auto step = [&]
    {
        tick();
        cy.tick();
    };
    auto until = [&](auto done) { return test::pollUntil(step, done, TIMEOUT_MS, 1, MAX_TICKS); };
    // The screen's interval is measured in time, the host's patience with a seat out of the
    // match in ticks: ticks of at least 5 ms see the interval out long before Cy's seat is
    // given up, however fast the machine runs them.
    auto slowly = [&](auto done) { return test::pollUntil(step, done, TIMEOUT_MS, 5, MAX_TICKS); };
    static_assert(SCREEN_SECONDS * 1000 / 5 < Server::HANDSHAKE_TIMEOUT / 2, "the interval ends first");
    // One address holds two seats out of the match at most: Cy asks once the others are in.
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    ASSERT_TRUE(bo.addClient("Bo").connect(address, ""));
    ASSERT_TRUE(until([&] { return inMatch(ann) && inMatch(bo); })) << report();
    ASSERT_TRUE(cy.addClient("Cy").connect(address, ""));
    ASSERT_TRUE(until([&] { return inMatch(ann) && inMatch(bo) && inMatch(cy); })) << report();
    const std::string entered = "Player Cy entered match", left = "Player Cy left match";
    ASSERT_TRUE(host.server()->restartMatch("duel", 0));
    ASSERT_TRUE(
        until([&] { return inMatch(cy) && host.server()->getSlotState(3) == Server::SLOT_IN_MATCH; }));
    cy.holdClients(true);
    ASSERT_TRUE(host.server()->restartMatch("duel", 0));
    run(10);
    // All of it within the interval: nothing of Cy is shown yet.
    ASSERT_EQ(count(host.shown(), "Player Cy"), 0u) << report();
    ASSERT_TRUE(slowly([&] { return has(host.shown(), entered); })) << report();
    cy.holdClients(false);
    ASSERT_TRUE(
        until([&] { return inMatch(cy) && host.server()->getSlotState(3) == Server::SLOT_IN_MATCH; }));
    run(10);
    std::string told;
    for (const std::string& line : host.shown())
        if (line == entered || line == left)
            told += line == entered ? "in " : "out ";
    EXPECT_EQ(told, "in out in ") << report();
}
} // namespace

namespace
{
// Every seat taken: the host's player and seven joiners, each on a screen of his own that holds
// a line half a second, and so shows the lines of one new player each half second after the
// first two. Each joins once the one before is in, then they leave one by one.
class FullNetworkMatch : public NetworkMatch
{
protected:
    static constexpr float SCREEN_SECONDS = 0.5f;

    FullNetworkMatch() : NetworkMatch(SCREEN_SECONDS)
    {
        for (int i = 0; i < 5; ++i)
            others.push_back(std::make_unique<test::MatchPeer>(ground, false, SCREEN_SECONDS));
    }

    std::vector<std::unique_ptr<test::MatchPeer>> others;
};

TEST_F(FullNetworkMatch, EverySeatsPlayerIsShownComingAndGoingOnEveryScreenOnce)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(PlayerManager::MAX_PLAYERS, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    // The screens in the order their players come; the host's first.
    std::vector<test::MatchPeer*> screens = {&host, &ann, &bo};
    for (auto& other : others)
        screens.push_back(other.get());
    std::vector<std::string> names = {"Host"};
    for (size_t seat = 1; seat < screens.size(); ++seat)
        names.push_back("P" + std::to_string(seat + 1));
    ASSERT_EQ(names.size(), PlayerManager::MAX_PLAYERS);

    std::vector<bool> present(screens.size(), false);
    present[0] = true;
    auto step = [&]
    {
        tick();
        for (auto& other : others)
            other->tick();
    };
    auto until = [&](auto done) { return test::pollUntil(step, done, TIMEOUT_MS, 1, MAX_TICKS); };
    // Whether every screen still in the match holds the host's players.
    auto agreed = [&]
    {
        for (size_t screen = 1; screen < screens.size(); ++screen)
            if (present[screen] && seats(*screens[screen]) != seats(host))
                return false;
        return true;
    };
    // How often each screen showed a line of each player ("-" for its own, when left out), and
    // how often it is to show it: each entry once (a joiner is told who was in before it), and
    // the departures of those who leave while it is there.
    auto tally = [&](const std::string& what, bool own)
    {
        std::string text;
        for (size_t screen = 0; screen < screens.size(); ++screen)
        {
            text += "\n" + names[screen] + ":";
            for (size_t player = 0; player < names.size(); ++player)
                text += player == screen && !own
                            ? std::string(" -")
                            : " " + std::to_string(count(screens[screen]->shown(),
                                                         "Player " + names[player] + " " + what));
        }
        return text;
    };
    auto expected = [&](bool entries)
    {
        std::string text;
        for (size_t screen = 0; screen < screens.size(); ++screen)
        {
            text += "\n" + names[screen] + ":";
            for (size_t player = 0; player < names.size(); ++player)
                text += player == screen ? (entries ? " 1" : " -") : entries || player > screen ? " 1" : " 0";
        }
        return text;
    };

    for (size_t seat = 1; seat < screens.size(); ++seat)
    {
        ASSERT_TRUE(screens[seat]->addClient(names[seat]).connect(address, ""));
        present[seat] = true;
        const std::string entered = "Player " + names[seat] + " entered match";
        ASSERT_TRUE(until(
            [&]
            {
                for (size_t screen = 0; screen <= seat; ++screen)
                    if (!has(screens[screen]->shown(), entered))
                        return false;
                for (size_t before = 0; before < seat; ++before)
                    if (!has(screens[seat]->shown(), "Player " + names[before] + " entered match"))
                        return false;
                return screens[seat]->client(0).getConnectionState() == Client::STATE_IN_MATCH && agreed();
            }))
            << tally("entered match", true);
        EXPECT_EQ(screens[seat]->client(0).getPlayerIndex(), seat + 1);
    }
    // A few more ticks: nothing is told twice.
    run(40);
    EXPECT_EQ(tally("entered match", true), expected(true));

    // They leave the last first, so that each screen left has a departure of every player who
    // came after it to tell, the last seat's included, once. The one who leaves is not asked.
    for (size_t seat = screens.size() - 1; seat > 0; --seat)
    {
        screens[seat]->client(0).disconnect();
        present[seat] = false;
        const std::string left = "Player " + names[seat] + " left match";
        ASSERT_TRUE(until(
            [&]
            {
                if (host.server()->getSlotState(static_cast<unsigned int>(seat)) != Server::SLOT_FREE)
                    return false;
                for (size_t screen = 0; screen < seat; ++screen)
                    if (!has(screens[screen]->shown(), left))
                        return false;
                return agreed();
            }))
            << tally("left match", false);
    }
    run(40);
    EXPECT_EQ(tally("left match", false), expected(false));
}
} // namespace

namespace
{
// A watcher on the lossy line, and someone who sends packets "from" her address: a disconnect,
// then two data packets half the sequence space apart, so that one runs far ahead of wherever
// her own packets are. Hers keep coming, so she keeps her seat and her match, on her
// screen and on the host's; her own leave over the same line is taken, once, with its reason.
TEST_F(NetworkMatch, PacketsForgedFromAWatchersAddressLeaveHerSeatWhileHerOwnLeaveIsTaken)
{
    test::LogCapture log;
    overLine(73);
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address, ""));
    auto seated = [&] { return inMatch(ann) && host.server()->getSlotState(1) == Server::SLOT_IN_MATCH; };
    ASSERT_TRUE(runUntil(seated)) << report();
    // From here both send at the game's rate, as a real match does: it bounds how far ahead of
    // the last a packet may run.
    host.server()->setUpdateInterval(Server::UPDATE_INTERVAL_MS);
    ann.client(0).setUpdateInterval(Client::UPDATE_INTERVAL_MS);
    const std::string from = host.server()->getSlot(1)->address;

    // After each forgery she and the host speak, and both screens show both lines; meanwhile, and
    // for a second after the forgery, she holds her seat on both sides.
    const unsigned int silence = 500;
    auto holds = [&](const std::string& said)
    {
        ann.client(0).sendChatMessage(said);
        host.client(0).sendChatMessage(said + " too");
        const unsigned int forged = brix::Thread::timer();
        bool kept = true;
        const bool heard = test::pollUntil(
            [&]
            {
                tick();
                kept = kept && seated();
            },
            [&]
            {
                bool shown = true;
                for (test::MatchPeer* peer : {&host, &ann})
                    shown = shown && has(peer->shown(), "Ann: " + said) &&
                            has(peer->shown(), "Host: " + said + " too");
                return !kept || (shown && brix::Thread::timer() - forged > 2 * silence);
            },
            // A round sleeps a millisecond at least: the wait past the silence fits its rounds.
            TIMEOUT_MS, 1, MAX_TICKS + 2 * silence);
        return heard && kept;
    };
    // A tick in which the host reads the forged datagrams after all that the line brought it.
    auto forge = [&](const std::vector<std::vector<unsigned char>>& datagrams)
    {
        line->pump(lineTime += Client::TICK_MS);
        for (const std::vector<unsigned char>& datagram : datagrams)
            ASSERT_TRUE(line->forge(from, datagram));
        host.tick();
        ann.tick();
        bo.tick();
    };
    // Goodbyes without her connection's secret: the old five bytes, and a guess at the secret.
    forge({{brix::NetworkManager::PACKET_DISCONNECT, Server::REASON_CLIENT_SHUTDOWN, 0, 0, 0},
           {brix::NetworkManager::PACKET_DISCONNECT, Server::REASON_CLIENT_SHUTDOWN, 0, 0, 0, 1, 2, 3, 4, 5,
            6, 7, 8}});
    EXPECT_TRUE(holds("after a goodbye not mine")) << report();
    std::vector<std::vector<unsigned char>> ahead;
    for (const unsigned short sequence : {0x1234, 0x1234 + 0x8000})
        ahead.push_back({brix::NetworkManager::PACKET_DATA, static_cast<unsigned char>(sequence),
                         static_cast<unsigned char>(sequence >> 8), 0, 0,
                         brix::NetworkManager::UNKNOWN_DELAY});
    forge(ahead);
    EXPECT_TRUE(holds("after packets not mine")) << report();
    EXPECT_EQ(count(log.lines(), "disconnected (reason"), 0u);

    // She leaves: the host frees her seat, tells its screen, and says why, once.
    ann.client(0).disconnect();
    EXPECT_TRUE(runUntil([&] { return host.server()->getSlotState(1) == Server::SLOT_FREE; })) << report();
    EXPECT_TRUE(runUntil([&] { return has(host.shown(), "Player Ann left match"); })) << report();
    run(40);
    EXPECT_EQ(count(log.lines(), "disconnected (reason 3)"), 1u);
    EXPECT_EQ(count(log.lines(), "disconnected (reason"), 1u);
}
} // namespace
