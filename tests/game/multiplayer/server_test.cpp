#include "game/multiplayer/server.h"
#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/world/human.h"
#include "network/networkdecodestream.h"
#include "network/udpsocket.h"
#include "toolkit/thread.h"

#include "support/game/eventlink.h"
#include "support/game/matchpeer.h"
#include "support/game/rawpeer.h"
#include "support/loopback.h"

#include <OgreEntity.h>
#include <OgreSubEntity.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using game::Server;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A connection request: application version, protocol version, then the password when given.
Bytes request(unsigned application, unsigned protocol, const char* password)
{
    Bytes bytes;
    for (unsigned value : {application, protocol})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(value >> shift));
    if (password)
    {
        bytes.push_back(static_cast<unsigned char>(std::string(password).size()));
        bytes.insert(bytes.end(), password, password + std::string(password).size());
    }
    return bytes;
}

class Hosting : public ::testing::Test
{
protected:
    Hosting() : host(ground, true) { port = test::freeUdpPort(); }

    // The node given, and the reason left, for the request.
    std::pair<unsigned short, unsigned> connect(const Bytes& bytes,
                                                const std::string& from = "192.168.1.5:5000")
    {
        brix::NetworkDecodeStream stream(bytes.data(), static_cast<unsigned>(bytes.size()));
        unsigned reason = 0;
        const unsigned short node = host.server()->onClientConnect(from, stream, reason);
        return {node, reason};
    }

    test::MatchGround ground;
    test::MatchPeer host;
    unsigned short port = 0;
};

const unsigned short REFUSED = 65535;

TEST_F(Hosting, ChecksRequestsInOrderAndRefusesWithTheirReasons)
{
    ASSERT_TRUE(host.server()->start(3, port, "pw", "Duel", "", 0));
    // Unreadable before anything else: a missing password with a wrong protocol version.
    EXPECT_EQ(connect(request(0x01040200, 0x00130000, nullptr)), std::make_pair(REFUSED, 100u));
    EXPECT_EQ(connect(Bytes{0, 2}), std::make_pair(REFUSED, 100u));
    EXPECT_EQ(connect(request(0x01040200, 0x00130000, "pw")), std::make_pair(REFUSED, 101u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "PW")), std::make_pair(REFUSED, 102u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "")), std::make_pair(REFUSED, 102u));
    // Another application version is welcome. A third of one address is told to wait at his
    // request, two seats outside the match being its share, and another address is seated.
    EXPECT_EQ(connect(request(0x01050000, 0x00170000, "pw")), std::make_pair<unsigned short>(1, 103u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw")), std::make_pair<unsigned short>(2, 103u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw")), std::make_pair(REFUSED, 104u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw"), "192.168.1.6:5000"),
              std::make_pair<unsigned short>(3, 103u));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw"), "192.168.1.7:5000"),
              std::make_pair(REFUSED, 103u));
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_CONNECTED);
    EXPECT_NE(host.players().getPlayer(3), nullptr);
    EXPECT_TRUE(has(host.shown(), "Remote client from 192.168.1.5:5000 connected"));
    // The first address had five refusals answered on its port, the first as a new port's: none
    // more is answered there, while a new port's first still is.
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw")),
              std::make_pair(REFUSED, brix::NetworkServer::UNANSWERED));
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw"), "192.168.1.5:5001"),
              std::make_pair(REFUSED, 103u));

    // A disconnection frees the slot on the next tick, and its player with it.
    host.server()->onClientDisconnect(2, "192.168.1.5:5000", Server::REASON_CLIENT_SHUTDOWN);
    EXPECT_EQ(host.server()->getSlotState(1), Server::SLOT_REMOVING);
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(1), Server::SLOT_FREE);
    EXPECT_EQ(host.players().getPlayer(2), nullptr);
    EXPECT_EQ(connect(request(0x01040200, 0x00170000, "pw")), std::make_pair<unsigned short>(2, 103u));
}

// A stranger guessing passwords on new connections from one address is answered a few times,
// then once a second: coming back on another port gains him nothing. Asked as the host's
// network layer asks for each echo of its proof. Requests from more addresses than the host
// remembers, sent over loopback, are answered from one pool, and nothing past it reaches them.
// A right password still gets in.
TEST_F(Hosting, AnswersAnAddresssRefusedRequestsAtAPersonsPace)
{
    using Allowances = game::AddressAllowances;
    ASSERT_TRUE(host.server()->start(2, port, "pw", "Duel", "", 0));
    const unsigned int NONE = brix::NetworkServer::UNANSWERED;
    // The answer to a request from the port; no tick passes.
    auto ask = [&](const std::string& password, unsigned int from)
    {
        return connect(request(Server::APPLICATION_VERSION, Server::PROTOCOL_VERSION, password.c_str()),
                       "127.0.0.1:" + std::to_string(from))
            .second;
    };
    // The same from a new port.
    unsigned int newPort = 6000;
    auto answer = [&](const std::string& password) { return ask(password, newPort++); };
    for (unsigned int guess = 0; guess < Allowances::REFUSAL_BURST; ++guess)
        EXPECT_EQ(answer("guess"), Server::REASON_WRONG_PASSWORD) << guess;
    EXPECT_EQ(answer("guess"), NONE);
    for (unsigned int tick = 0; tick < Allowances::REFUSAL_INTERVAL; ++tick)
        host.server()->tick();
    EXPECT_EQ(answer("guess"), Server::REASON_WRONG_PASSWORD);
    EXPECT_EQ(answer("guess"), NONE);
    // A joiner of the same address who got no answer is answered asking again from his port,
    // however many new ports the stranger takes.
    const unsigned int joiner = 7000;
    EXPECT_EQ(ask("typo", joiner), NONE);
    EXPECT_EQ(answer("guess"), NONE);
    EXPECT_EQ(ask("typo", joiner), Server::REASON_WRONG_PASSWORD);

    // On loopback two rounds carry an exchange (the request and its proof, then the echo and its
    // answer, if any), and a third an update that stopped reading at its budget.
    const unsigned int EXCHANGE_ROUNDS = 3;
    // Requests from more addresses than the host remembers are answered from one pool.
    std::vector<std::unique_ptr<test::RawPeer>> many;
    auto answered = [&]
    {
        return static_cast<unsigned int>(
            std::count_if(many.begin(), many.end(), [](const auto& asker) { return asker->reason() != 0; }));
    };
    auto exchange = [&]
    {
        host.server()->update();
        for (auto& asker : many)
            asker->receive();
    };
    for (unsigned int address = 0; address < Allowances::MAX_ADDRESSES + 2 * Allowances::REFUSAL_BURST;
         ++address)
    {
        many.push_back(std::make_unique<test::RawPeer>(port, "127.0." + std::to_string(2 + address / 200) +
                                                                 "." + std::to_string(1 + address % 200)));
        many.back()->connect("guess", Server::PROTOCOL_VERSION);
        // In batches the host's socket buffer holds.
        if (many.size() % 50 == 0)
            for (int round = 0; round < 5; ++round)
                exchange();
    }
    // The table holds the guessers' address and as many more; the count waited for is the most.
    // An update reads 64 datagrams at least: the rounds after it carry every echo there is.
    const unsigned int expected = Allowances::MAX_ADDRESSES - 1 + Allowances::REFUSAL_BURST;
    for (unsigned int round = 0; round < 100 && answered() < expected; ++round)
        exchange();
    for (unsigned int round = 0; round < 2 * many.size() / 64 + EXCHANGE_ROUNDS; ++round)
        exchange();
    EXPECT_EQ(answered(), expected);
    test::RawPeer player(port);
    player.connect("pw", Server::PROTOCOL_VERSION);
    for (unsigned int round = 0;
         round < EXCHANGE_ROUNDS && host.server()->getSlotState(0) != Server::SLOT_CONNECTED; ++round)
    {
        host.server()->update();
        player.receive();
    }
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_CONNECTED);
}

TEST_F(Hosting, AnnouncesSlotsPlayersPasswordAndTheLowTwentyBitsOfTheMatchFlags)
{
    ASSERT_TRUE(host.server()->start(8, port, "", "Duel", "", 0xFFFFFFFF));
    EXPECT_EQ(host.server()->getAnnounceFlags(), 0x800FFFFFu);
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    EXPECT_EQ(host.server()->getAnnounceFlags(), 0x810FFFFFu);
    ASSERT_TRUE(host.server()->start(4, port, "x", "Duel", "", 0x12345));
    EXPECT_EQ(host.server()->getAnnounceFlags(), 0x40812345u);
}

TEST_F(Hosting, SaysItListensOnlyWhenThePortOpened)
{
    brix::UDPSocket taken;
    ASSERT_TRUE(taken.open(port));
    EXPECT_FALSE(host.server()->start(4, port, "", "Duel", "", 0));
    EXPECT_FALSE(host.server()->isStarted());
    EXPECT_EQ(host.server()->getSlotCount(), 0u);
    const std::string number = std::to_string(port);
    EXPECT_TRUE(
        has(host.shown(), "Unable to start server on port " + number + ", see application.log for details"));
    EXPECT_FALSE(has(host.shown(), "Server listening on port " + number));

    // Single player opens no socket at all.
    EXPECT_TRUE(host.server()->start(1, port, "", "", "", 0));
    EXPECT_TRUE(host.server()->isStarted());

    const unsigned short free = test::freeUdpPort();
    EXPECT_TRUE(host.server()->start(4, free, "", "Duel", "", 0));
    EXPECT_TRUE(has(host.shown(), "Server listening on port " + std::to_string(free)));
}

TEST_F(Hosting, PreparesALocalPlayerAndPreparesItAgainForTheNextMatch)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(1, 0, "", "", "", 0));
    game::Client& client = host.addClient("Solo");
    ASSERT_TRUE(client.connectLocal(host.server()));
    EXPECT_FALSE(host.addClient("Second").connectLocal(host.server()));
    for (int i = 0; i < 6; ++i)
        host.tick();
    EXPECT_EQ(client.getConnectionState(), game::Client::STATE_IN_MATCH);
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_IN_MATCH);
    ASSERT_NE(host.human(1), nullptr);
    EXPECT_EQ(host.human(1)->getController(), &host.controller(0));
    EXPECT_EQ(host.players().getPlayer(1)->getName(), "Solo");
    EXPECT_TRUE(host.players().getPlayer(1)->isLocal());

    host.server()->updateMatch("", 0);
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_CONNECTED);
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_PREPARING);
    // A controller changed between matches drives the next match's human.
    auto changed = std::make_unique<test::ScriptedController>();
    const game::Controller* next = changed.get();
    client.setController(std::move(changed));
    for (int i = 0; i < 6; ++i)
        host.tick();
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_IN_MATCH);
    ASSERT_NE(host.human(1), nullptr);
    EXPECT_EQ(host.human(1)->getController(), next);

    // Leaving takes the human out of the level first; the seat goes a tick later, after the
    // others heard who left.
    client.disconnect();
    host.tick();
    EXPECT_EQ(host.human(1), nullptr);
    EXPECT_EQ(host.players().getPlayer(1)->getState(), game::Player::NotInMatch);
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_FREE);
    EXPECT_EQ(host.players().getPlayer(1), nullptr);
}

// Split screen on a level with two starts: match after match, the second local player enters
// on the start the first one leaves free, and each wears the skin he chose.
TEST_F(Hosting, TwoLocalPlayersEnterEveryMatchOnDifferentStartsInTheirSkins)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, 0, "", "", "", 0));
    host.addClient("Left").configurePlayer("Left", 3);
    host.addClient("Right").configurePlayer("Right", 1);
    ASSERT_TRUE(host.client(0).connectLocal(host.server()));
    ASSERT_TRUE(host.client(1).connectLocal(host.server()));
    for (int match = 0; match < 8; ++match)
    {
        SCOPED_TRACE(match);
        if (match > 0)
        {
            host.players().endMatch();
            ASSERT_TRUE(host.players().startMatch("duel", 0, false, false));
            host.server()->updateMatch("duel", 0);
        }
        for (int i = 0; i < 6; ++i)
            host.tick();
        ASSERT_TRUE(host.human(1) && host.human(2));
        // The starts of the room are 4 apart.
        EXPECT_NEAR(4.0f, std::fabs(host.human(1)->getPosition().x - host.human(2)->getPosition().x), 0.5f);
        EXPECT_EQ(host.human(1)->getMeshEntity()->getSubEntity(0)->getMaterialName(), "skinsupporter");
        EXPECT_EQ(host.human(2)->getMeshEntity()->getSubEntity(0)->getMaterialName(), "skinsecurityguard");
    }
}

// Remote seats that enter in the tick one in the match leaves: each is told every player in
// the match, and its name, once, from the others' states or as it happens, and told of the
// departure.
TEST_F(Hosting, SeatsEnteringTogetherAreToldEachEntryAndDepartureOnce)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(3, port, "", "Duel", "", 0));
    // Three peers, each of an address of its own, that read and acknowledge all they are sent;
    // what they say is said for them.
    std::vector<std::unique_ptr<test::RawPeer>> peers;
    auto exchange = [&]
    {
        for (auto& peer : peers)
        {
            peer->receive();
            peer->send();
        }
        host.tick();
        brix::Thread::sleep(1);
    };
    for (unsigned int slot = 0; slot < 3; ++slot)
    {
        peers.push_back(std::make_unique<test::RawPeer>(port, "127.0.0." + std::to_string(slot + 2)));
        peers.back()->acknowledgeAll(true);
        peers.back()->connect("", Server::PROTOCOL_VERSION);
        for (unsigned int round = 0;
             round < 400 && !(host.server()->getUsher().isReceiving(slot) &&
                              host.server()->getSlotState(slot) == Server::SLOT_PREPARING);
             ++round)
            exchange();
        ASSERT_EQ(host.server()->getSlotState(slot), Server::SLOT_PREPARING);
    }
    auto ready = [&](unsigned short node)
    { host.server()->onSystemEvent(node, game::EventProxy::PrepareReady, 1, 0, "", nullptr, 0); };
    // A name given out of the match reaches nobody: it goes with the seat's entry, told once to
    // the seats in the match then, and a seat ready then enters named on the next tick.
    ready(3);
    host.server()->onSystemEvent(1, game::EventProxy::ConfigurePlayer, 0, 0, "Ann", nullptr, 0);
    host.server()->onSystemEvent(2, game::EventProxy::ConfigurePlayer, 0, 0, "Bo", nullptr, 0);
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(2), Server::SLOT_IN_MATCH);
    EXPECT_EQ(host.players().getPlayer(1)->getName(), "");
    ready(1);
    ready(2);
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_PREPARED);
    // The streams flow, and no tick passes.
    for (unsigned int round = 0; round < 100; ++round)
    {
        for (auto& peer : peers)
        {
            peer->receive();
            peer->send();
        }
        host.server()->update();
        brix::Thread::sleep(1);
    }
    host.server()->onClientDisconnect(3, "127.0.0.1:5000", 3);
    host.tick();
    ASSERT_EQ(host.players().getPlayer(3)->getState(), game::Player::NotInMatch);
    for (unsigned int round = 0; round < 100; ++round)
        exchange();

    // "id:player" of the entries and departures sent to a seat.
    auto told = [&](unsigned int slot)
    {
        std::string text;
        for (const Bytes& message : peers[slot]->messages())
            if (message[0] == game::EventDispatcher::PlayerEnteredMatch ||
                message[0] == game::EventDispatcher::PlayerLeftMatch)
                text += std::to_string(message[0]) + ":" + std::to_string(message[1]) + " ";
        return text;
    };
    EXPECT_EQ(told(0), "14:3 14:1 14:2 15:3 ");
    EXPECT_EQ(told(1), "14:1 14:3 14:2 15:3 ");
    const std::vector<Bytes>& third = peers[2]->messages();
    EXPECT_EQ(std::count(third.begin(), third.end(), Bytes{17, 1, 0, 3, 'A', 'n', 'n'}), 1);
}

TEST_F(Hosting, FreesTheSeatOfAClientThatLeavesBeforeAnyMatch)
{
    ASSERT_TRUE(host.server()->start(1, 0, "", "", "", 0));
    game::Client& client = host.addClient("Early");
    ASSERT_TRUE(client.connectLocal(host.server()));
    host.tick();
    host.tick();
    EXPECT_EQ(client.getConnectionState(), game::Client::STATE_IDLE);
    EXPECT_EQ(client.getPlayerIndex(), 1u);
    client.disconnect();
    host.tick();
    EXPECT_EQ(host.server()->getSlotState(0), Server::SLOT_FREE);
    EXPECT_TRUE(host.addClient("Next").connectLocal(host.server()));
}
} // namespace
