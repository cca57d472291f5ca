#include "game/multiplayer/client.h"
#include "engine/core/zlibcompressor.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/eventdispatcher.h"
#include "network/networkencodestream.h"
#include "network/networkmessagequeue.h"
#include "network/networkserver.h"
#include "network/udpsocket.h"
#include "toolkit/thread.h"

#include "support/badnetwork.h"
#include "support/heldlookups.h"
#include "support/logcapture.h"
#include "support/game/matchpeer.h"
#include "support/loopback.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using game::Client;
using game::EventProxy;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

// The file packed the way the server sends a level.
Bytes pack(const std::string& path)
{
    Bytes data(game::Server::MAX_LEVEL_DATA);
    brix::ZLibCompressor compressor;
    data.resize(compressor.compressFile(path, data.data(), static_cast<unsigned>(data.size())));
    return data;
}

// A system event's message as a host's event stream carries it.
Bytes systemEvent(unsigned int id, unsigned int b, const std::string& text, const Bytes& data)
{
    Bytes message(EventProxy::SYSTEM_EVENT_SIZE);
    brix::NetworkEncodeStream stream(message.data(), EventProxy::SYSTEM_EVENT_SIZE);
    stream.encodeUInt8(static_cast<unsigned char>(id));
    stream.encodeUIntVar(0);
    stream.encodeUIntVar(b);
    stream.encodeString(text);
    stream.encodeRaw(data.data(), static_cast<unsigned int>(data.size()));
    message.resize(stream.getOffset());
    return message;
}

// A joiner's client, told by hand what a server would say.
class ClientDownload : public ::testing::Test
{
protected:
    ClientDownload() : peer(ground, false), client(peer.addClient("Ann")) {}

    // The host's level is the one the joiner's lists hold of that name, when they hold one.
    void prepare(const std::string& level)
    {
        peer.level().updateLevelCache();
        prepare(level, peer.level().getLevelCache()->getChecksum(level));
    }
    void prepare(const std::string& level, unsigned int checksum)
    {
        client.onSystemEvent(0, EventProxy::PrepareMatch, 0, checksum, level, nullptr, 0);
    }
    void respond(const std::string& level, const Bytes& data)
    {
        client.onSystemEvent(0, EventProxy::LevelDownloadResponse, 0, 0, level, data.data(),
                             static_cast<unsigned>(data.size()));
    }
    // The file of a level the joiner's world plays: the shipped ones name prototypes it lacks.
    std::string room()
    {
        EXPECT_TRUE(test::LevelBuilder().smallRoom().save(peer.level(), "room"));
        return peer.levelFile("room");
    }

    test::TempDir dir;
    test::MatchGround ground;
    test::MatchPeer peer;
    Client& client;
};

TEST_F(ClientDownload, StoresOnlyTheRequestedPlainNewLevelWithinItsSize)
{
    // The host's file says it is built in; in the joiner's folder it is the joiner's.
    std::string claim = readFile(room());
    claim.replace(claim.find("<builtin>false"), 14, "<builtin>true");
    const std::string file = dir.file("claim.xml");
    std::ofstream(file) << claim;
    const Bytes packed = pack(file);
    ASSERT_FALSE(packed.empty());

    prepare("fresh");
    EXPECT_EQ(client.getConnectionState(), Client::STATE_PREPARING);
    respond("fresh", packed);
    EXPECT_EQ(readFile(peer.levelFile("fresh")), claim);
    EXPECT_TRUE(peer.level().getLevelCache()->hasLevel("fresh"));
    EXPECT_EQ(peer.level().getLevelCache()->getFlags("fresh") & game::LevelCache::FLAG_BUILTIN, 0u);
    EXPECT_EQ(client.getConnectionState(), Client::STATE_PREPARING);

    // A second answer without a request is not taken.
    respond("fresh2", packed);
    EXPECT_EQ(readFile(peer.levelFile("fresh2")), "");

    // Another name than the one asked for, even a plain one.
    prepare("duel");
    respond("duel2", packed);
    EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE);
    EXPECT_EQ(readFile(peer.levelFile("duel2")), "");

    // A file of that name that the cache does not know is never overwritten, nor asked for: the
    // player is told which file to mend or remove. The same for a level file he cannot read, and
    // for a link that leads nowhere.
    std::ofstream(peer.levelFile("taken")) << "keep";
    std::ofstream(peer.levelFile("locked")) << readFile(room());
    chmod(peer.levelFile("locked").c_str(), 0);
    ASSERT_EQ(symlink(dir.file("nowhere.xml").c_str(), peer.levelFile("link").c_str()), 0);
    std::vector<std::string> names = {"taken", "link"};
    // A file mode keeps out all but the superuser.
    if (access(peer.levelFile("locked").c_str(), R_OK) != 0)
        names.push_back("locked");
    for (const std::string& name : names)
    {
        peer.clearShown();
        prepare(name, 1);
        EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE) << name;
        EXPECT_EQ(peer.shown(), Lines{"Match level file '" + peer.levelFile(name) +
                                      "' cannot be played, mend or remove it"});
        respond(name, packed);
    }
    EXPECT_EQ(readFile(peer.levelFile("taken")), "keep");
    chmod(peer.levelFile("locked").c_str(), 0644);
    EXPECT_EQ(readFile(peer.levelFile("locked")), readFile(peer.levelFile("room")));
    EXPECT_FALSE(std::ifstream(peer.levelFile("link")).good());

    // Nor is a level the lists hold under another checksum played: refused as the host names it.
    peer.level().updateLevelCache();
    prepare("room", peer.level().getLevelCache()->getChecksum("room") + 1);
    EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE);
    EXPECT_TRUE(has(peer.shown(), "Match level 'room' checksum mismatch!"));

    // Five MiB of zeros pack into a few KiB but unpack past the cap.
    const std::string zeros = dir.file("zeros");
    std::ofstream(zeros, std::ios::binary) << std::string(5 * 1024 * 1024, '\0');
    const Bytes bomb = pack(zeros);
    ASSERT_FALSE(bomb.empty());
    prepare("bomb");
    respond("bomb", bomb);
    EXPECT_EQ(readFile(peer.levelFile("bomb")), "");
    EXPECT_FALSE(peer.level().getLevelCache()->hasLevel("bomb"));
    EXPECT_TRUE(has(peer.shown(), "Match level 'bomb' download failed (larger than 2097152 bytes)"));

    // A level of more points than the game reads is not kept.
    std::string crowd = "<level><points>";
    for (unsigned int i = 0; i <= game::Level::MAX_POINTS; ++i)
        crowd += "<point><type>special</type><position>0 0 0</position><name>x</name></point>";
    std::ofstream(dir.file("crowd.xml")) << crowd << "</points></level>";
    const Bytes crowded = pack(dir.file("crowd.xml"));
    ASSERT_FALSE(crowded.empty());
    prepare("crowd");
    respond("crowd", crowded);
    EXPECT_FALSE(std::ifstream(peer.levelFile("crowd")).good());
    EXPECT_TRUE(has(peer.shown(), "Match level 'crowd' download failed (not a level this game plays)"));

    // Nor is a level the game would not play: a point of no known type.
    std::ofstream(dir.file("odd.xml"))
        << "<level><points><point><type>portal</type><position>0 0 0</position>"
           "<name>mpstart</name></point></points></level>";
    prepare("odd");
    respond("odd", pack(dir.file("odd.xml")));
    EXPECT_FALSE(std::ifstream(peer.levelFile("odd")).good());
    EXPECT_FALSE(peer.level().getLevelCache()->hasLevel("odd"));
    EXPECT_TRUE(has(peer.shown(), "Match level 'odd' download failed (not a level this game plays)"));

    // Data too long for one event arrives empty.
    prepare("empty");
    respond("empty", Bytes());
    EXPECT_EQ(readFile(peer.levelFile("empty")), "");
    EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE);
    EXPECT_TRUE(has(peer.shown(), "Match level 'empty' download failed (the host sent no data)"));

    // A level that cannot be written says why.
    prepare("full");
    {
        test::FullDisk disk(16);
        respond("full", packed);
    }
    EXPECT_TRUE(has(peer.shown(), "Match level 'full' download failed (File too large)"));
    EXPECT_FALSE(std::ifstream(peer.levelFile("full")).good());
}

TEST_F(ClientDownload, RefusesLevelNamesThatAreNotPlainBeforeAskingForThem)
{
    const auto isPlainLevelName = [](const std::string& name)
    {
        std::string reason;
        return game::Level::checkLevelName(name, reason);
    };
    EXPECT_TRUE(isPlainLevelName("Arena 2_b-c.v1"));
    EXPECT_TRUE(isPlainLevelName(std::string(64, 'a')));
    EXPECT_FALSE(isPlainLevelName(std::string(65, 'a')));
    EXPECT_FALSE(isPlainLevelName(""));
    EXPECT_FALSE(isPlainLevelName(".hidden"));
    for (const char* name :
         {"../evil", "a/b", "a\\b", "a\"b", "a'b", "a|b", "a<b", "a>b", "a\bb", "a\tb", "a:b"})
        EXPECT_FALSE(isPlainLevelName(name)) << name;

    prepare("../evil");
    EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE);
    EXPECT_TRUE(has(peer.shown(), "Match level '../evil' not found!"));

    // A host's name for its level reaches neither the screen nor the log with its controls.
    test::LogCapture log;
    prepare("\x1b[2Jev\xe2\x80\xaeil\xff");
    EXPECT_TRUE(has(peer.shown(), "Match level '[2Jevil' not found!"));
    // Nor when it begins a match with a level of that name, nor in a name it gives a player.
    client.onSystemEvent(0, EventProxy::ConnectionReady, 1, 2, "", nullptr, 0);
    peer.players().createPlayer();
    std::ofstream(peer.levelFile("here")) << readFile(room());
    peer.level().updateLevelCache();
    prepare("here");
    client.tick(0);
    ASSERT_EQ(client.getConnectionState(), Client::STATE_PREPARED);
    client.onSystemEvent(0, EventProxy::BeginMatch, 0, 0, "\x1b[2Jgo\xe2\x80\xaene", nullptr, 0);
    EXPECT_TRUE(has(peer.shown(), "Match level '[2Jgone' not found!"));
    peer.events().post(game::EventDispatcher::PlayerEnteredMatch, 1, 0, "");
    peer.events().post(game::EventDispatcher::PlayerRenamed, 1, 0, "Ann");
    peer.events().post(game::EventDispatcher::PlayerRenamed, 1, 0, "E\x1b[2Jve\xe2\x80\xae");
    peer.events().dispatch();
    EXPECT_TRUE(has(peer.shown(), "Player Ann is now known as E[2Jve"));
    for (const std::string& line : log.lines())
        EXPECT_EQ(std::string::npos, line.find_first_of("\x1b\xe2\xff")) << line;
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(ClientDownload, GivesUpWaitingForALevelAfterThirtySeconds)
{
    // A new preparation for a level at hand ends the wait for the one asked for before.
    std::ofstream(peer.levelFile("here")) << readFile(room());
    peer.level().updateLevelCache();
    prepare("gone");
    prepare("here");
    for (unsigned int tick = 0; tick <= Client::LEVEL_DOWNLOAD_TIMEOUT; ++tick)
        client.tick(static_cast<unsigned short>(tick));
    EXPECT_EQ(client.getConnectionState(), Client::STATE_PREPARING);
    EXPECT_FALSE(has(peer.shown(), "Match level 'gone' download timed out"));

    prepare("slow");
    for (unsigned int tick = 1; tick < Client::LEVEL_DOWNLOAD_TIMEOUT; ++tick)
        client.tick(static_cast<unsigned short>(tick));
    EXPECT_EQ(client.getConnectionState(), Client::STATE_PREPARING);
    client.tick(0);
    EXPECT_EQ(client.getConnectionState(), Client::STATE_IDLE);
    EXPECT_TRUE(has(peer.shown(), "Match level 'slow' download timed out"));
}

// A host and a joiner who lacks its level, on loopback or on a line that loses 5% of the
// datagrams each way, clocked by the ticks (a game's 25 ms each). Both peers send a packet every
// tick, so that what the line does is the same in ticks on any machine.
class JoinerOfAHost : public ::testing::Test
{
protected:
    JoinerOfAHost() : host(ground, true), ann(ground, false), port(test::freeUdpPort()) {}

    void overLine(unsigned int roundTrip)
    {
        test::BadNetwork::Faults faults;
        faults.minDelay = roundTrip / 2 - 10;
        faults.maxDelay = roundTrip / 2 + 10;
        faults.loss = 0.05;
        faults.seed = 62;
        line = std::make_unique<test::BadNetwork>(port, faults);
    }
    std::string address() const { return line ? line->address() : "127.0.0.1:" + std::to_string(port); }
    // A connection request lost on the line is asked again after a second of the wall clock:
    // while the joiner waits for an answer, a tick takes a game's 25 ms too.
    void tick()
    {
        if (line)
        {
            if (ann.client(0).getNetworkState() == brix::NetworkManager::CONNECTING)
                brix::Thread::sleep(Client::TICK_MS);
            line->pump(lineTime += Client::TICK_MS);
        }
        host.tick();
        ann.tick();
        // What the network layer times by the wall clock (a connection's retries and silence)
        // has at least a millisecond a tick.
        brix::Thread::sleep(1);
    }
    // Until the joiner is in the match or leaving, within that many ticks.
    bool runUntilSettled(
        unsigned int ticks, const std::function<void()>& watch = [] {})
    {
        for (unsigned int round = 0; round < ticks; ++round)
        {
            tick();
            watch();
            const brix::NetworkManager::ConnectionState network = ann.client(0).getNetworkState();
            if (ann.client(0).getConnectionState() == Client::STATE_IN_MATCH ||
                (network != brix::NetworkManager::CONNECTING && network != brix::NetworkManager::CONNECTED))
                return true;
        }
        return false;
    }

    test::MatchGround ground;
    test::MatchPeer host;
    test::MatchPeer ann;
    unsigned short port;
    std::unique_ptr<test::BadNetwork> line;
    unsigned int lineTime = 0;
};

// A hostile host made of the network layer's own parts: it seats whoever asks, names a level
// and answers before it is asked, its event stream moving one byte a block, one block every
// `period` ticks.
class DrippingHost : public brix::NetworkServer::Listener, public brix::NetworkObject
{
public:
    DrippingHost(unsigned short port, unsigned int period)
        : mServer(0, 8, 600000, 0), mStream(1, EventProxy::QUEUE_BUFFER_SIZE, 1), mPeriod(period)
    {
        mServer.registerObject(this, game::Server::OBJECT_EVENTS);
        EXPECT_TRUE(mServer.start(port, this, "", "", 0, 0));
        for (const Bytes& message : {systemEvent(EventProxy::PrepareMatch, 1, "vast", Bytes()),
                                     systemEvent(EventProxy::LevelDownloadResponse, 0, "vast",
                                                 Bytes(game::Server::MAX_LEVEL_DATA, 7))})
            EXPECT_TRUE(mStream.transmit(message.data(), static_cast<unsigned short>(message.size())));
    }
    ~DrippingHost() override { mServer.stop(0); }
    // A byte is let out every period ticks, once the last has arrived: a tick that sends no
    // packet delays it, and never lets two go in one period.
    void tick()
    {
        if (++mTicks % mPeriod == 0 && mGranted == mStream.getAcknowledgedBytes())
            ++mGranted;
        mServer.update();
    }

    unsigned short onClientConnect(const std::string&, brix::NetworkDecodeStream&, unsigned int&) override
    {
        return 1;
    }
    void onClientDisconnect(unsigned short, const std::string&, unsigned int) override {}
    void onAnnounceVerification(bool) override {}
    void acknowledgeNetworkData(unsigned short node, unsigned short sequence) override
    {
        mStream.acknowledgeNetworkData(node, sequence);
    }
    void encodeNetworkData(unsigned short node, brix::NetworkEncodeStream& stream,
                           unsigned short sequence) override
    {
        if (mStream.getAcknowledgedBytes() < mGranted)
            mStream.encodeNetworkData(node, stream, sequence);
    }
    void decodeNetworkData(unsigned short, brix::NetworkDecodeStream&, unsigned short) override {}

private:
    brix::NetworkServer mServer;
    brix::NetworkMessageQueue mStream;
    unsigned int mPeriod;
    unsigned int mTicks = 0;
    unsigned long long mGranted = 0;
};

// A host that lets its level out a byte at a time keeps its joiner only while a block's worth
// comes in each wait: at a byte every 9 ticks (a block in 1152) she waits on past two waits; at
// a byte every 10 (a block in 1280) she leaves on the tick the first wait is up.
TEST_F(JoinerOfAHost, LeavesAHostThatDripsItsLevelSlowerThanABlockAWait)
{
    Client& client = ann.addClient("Ann");
    for (const unsigned int period : {9u, 10u})
    {
        ann.clearShown();
        const unsigned short hostPort = test::freeUdpPort();
        DrippingHost dripper(hostPort, period);
        ASSERT_TRUE(client.connect("127.0.0.1:" + std::to_string(hostPort), ""));
        unsigned int round = 0, asked = 0;
        for (; round < 4 * Client::LEVEL_DOWNLOAD_TIMEOUT; ++round)
        {
            dripper.tick();
            ann.tick();
            brix::Thread::sleep(1);
            if (asked == 0 &&
                has(ann.shown(), "Match level 'vast' not found, requesting download from server"))
                asked = round;
            const brix::NetworkManager::ConnectionState network = client.getNetworkState();
            if ((asked != 0 && round == asked + 2 * Client::LEVEL_DOWNLOAD_TIMEOUT) ||
                (network != brix::NetworkManager::CONNECTING && network != brix::NetworkManager::CONNECTED))
                break;
        }
        ASSERT_NE(asked, 0u);
        if (period == 9)
        {
            EXPECT_EQ(client.getConnectionState(), Client::STATE_PREPARING);
            EXPECT_TRUE(has(ann.shown(), "Downloading level 'vast': 0 of 17 KB"))
                << ::testing::PrintToString(ann.shown());
            client.disconnect();
        }
        else
        {
            EXPECT_EQ(round, asked + Client::LEVEL_DOWNLOAD_TIMEOUT - 1);
            EXPECT_TRUE(has(ann.shown(), "Match level 'vast' download timed out"));
        }
    }
}

// A host whose door refuses every request with one reason, counting the requests it hears.
class RefusingHost : public brix::NetworkServer::Listener
{
public:
    RefusingHost(unsigned short port, unsigned int reason) : mServer(0, 8, 5000, 0), mReason(reason)
    {
        EXPECT_TRUE(mServer.start(port, this, "", "", 0, 0));
    }
    ~RefusingHost() override { mServer.stop(0); }
    void update() { mServer.update(); }

    unsigned short onClientConnect(const std::string&, brix::NetworkDecodeStream&,
                                   unsigned int& reason) override
    {
        ++requests;
        reason = mReason;
        return brix::NetworkManager::NO_NODE;
    }
    void onClientDisconnect(unsigned short, const std::string&, unsigned int) override {}
    void onAnnounceVerification(bool) override {}

    unsigned int requests = 0;

private:
    brix::NetworkServer mServer;
    unsigned int mReason;
};

// Told that too many join from her address, the joiner is shown why on one line that counts
// down, never that she was disconnected, and asks again by herself every few seconds, her join
// going on meanwhile (the game stays on it), until she gives up with the reason once her
// patience is spent; leaving while she waits asks nothing more.
TEST_F(JoinerOfAHost, AsksAgainBySelfWhileTooManyJoinFromHerAddressAndGivesUpInTime)
{
    const unsigned short doorPort = test::freeUdpPort();
    RefusingHost door(doorPort, game::Server::REASON_ADDRESS_BUSY);
    Client& client = ann.addClient("Ann");
    const std::string at = "127.0.0.1:" + std::to_string(doorPort);
    const std::string connecting = "Connecting to " + at + "..";
    // She asks again from her port, whose refusal the host keeps a second of the wall clock
    // (brix::NetworkServer::DISCONNECT_LINGER): each wait spans it, as its ticks of 25 ms do.
    bool waiting = false;
    auto step = [&]
    {
        door.update();
        ann.tick();
        if (client.isWaitingToJoinAgain() && !waiting)
            brix::Thread::sleep(brix::NetworkServer::DISCONNECT_LINGER);
        waiting = client.isWaitingToJoinAgain();
        brix::Thread::sleep(1);
    };
    ASSERT_TRUE(client.connect(at, ""));
    // The ticks at which each request came, and the lines shown while waiting.
    std::vector<unsigned int> asked;
    unsigned int round = 0;
    bool countdown = false;
    const unsigned int rounds = Client::ADDRESS_BUSY_PATIENCE + 4 * Client::ADDRESS_BUSY_RETRY;
    for (; round < rounds && client.getNetworkState() != brix::NetworkManager::DISCONNECTED; ++round)
    {
        step();
        while (asked.size() < door.requests)
            asked.push_back(round);
        const Lines shown = ann.shown();
        countdown = countdown ||
                    (!shown.empty() && shown.back() == std::string(Client::ADDRESS_BUSY_RETRY_LINE) + "3 s");
    }
    EXPECT_TRUE(countdown) << ::testing::PrintToString(ann.shown());
    ASSERT_GE(asked.size(), 2u);
    // One try and then one every retry interval, each asked a whole interval after the refusal
    // of the one before (and the host's round trip), while the first refusal is within the
    // patience: the try after the last would have come past it.
    EXPECT_LE(asked.back() - asked.front(), Client::ADDRESS_BUSY_PATIENCE) << ::testing::PrintToString(asked);
    EXPECT_GT(asked.back() - asked.front() + Client::ADDRESS_BUSY_RETRY + 2, Client::ADDRESS_BUSY_PATIENCE)
        << ::testing::PrintToString(asked);
    for (size_t i = 1; i < asked.size(); ++i)
    {
        EXPECT_GE(asked[i] - asked[i - 1], Client::ADDRESS_BUSY_RETRY) << i;
        EXPECT_LE(asked[i] - asked[i - 1], Client::ADDRESS_BUSY_RETRY + 20) << i;
    }
    EXPECT_LE(round, asked.back() + 20);
    EXPECT_EQ(client.getNetworkState(), brix::NetworkManager::DISCONNECTED);
    EXPECT_EQ(ann.shown(), (Lines{connecting, Client::ADDRESS_BUSY_GIVEN_UP_LINE}));

    // Left while waiting: nothing more is asked, and the join is over at once. She joins again
    // once the host has forgotten her last refusal.
    ann.clearShown();
    brix::Thread::sleep(brix::NetworkServer::DISCONNECT_LINGER);
    ASSERT_TRUE(client.connect(at, ""));
    const unsigned int first = door.requests + 1;
    for (round = 0; round < 400 && !client.isWaitingToJoinAgain(); ++round)
        step();
    ASSERT_TRUE(client.isWaitingToJoinAgain());
    EXPECT_EQ(client.getNetworkState(), brix::NetworkManager::CONNECTING);
    client.disconnect();
    EXPECT_EQ(client.getNetworkState(), brix::NetworkManager::DISCONNECTED);
    for (round = 0; round < 2 * Client::ADDRESS_BUSY_RETRY; ++round)
        step();
    EXPECT_EQ(door.requests, first);
    EXPECT_EQ(client.getNetworkState(), brix::NetworkManager::DISCONNECTED);
}

// Prepared, the joiner waits for the host to let her in: when that takes a while (here her
// packets are lost for two seconds) she is shown that she waits, the line telling how long and
// going once she is in.
TEST_F(JoinerOfAHost, IsShownThatSheWaitsToBeLetIntoTheMatch)
{
    overLine(100);
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address(), ""));
    unsigned int round = 0;
    for (; round < 1200 && ann.client(0).getConnectionState() != Client::STATE_PREPARED; ++round)
        tick();
    ASSERT_EQ(ann.client(0).getConnectionState(), Client::STATE_PREPARED);
    line->cut(test::BadNetwork::TO_SERVER, true);
    auto waiting = [](const std::string& text) { return text.rfind(Client::ENTRY_WAIT_LINE, 0) == 0; };
    for (round = 0; round < 2 * 40; ++round)
    {
        tick();
        // Not before a second has passed.
        if (round + 1 < 40)
        {
            const Lines shown = ann.shown();
            ASSERT_EQ(std::count_if(shown.begin(), shown.end(), waiting), 0) << round;
        }
    }
    ASSERT_EQ(ann.client(0).getConnectionState(), Client::STATE_PREPARED);
    ASSERT_FALSE(ann.shown().empty());
    EXPECT_EQ(ann.shown().back(), std::string(Client::ENTRY_WAIT_LINE) + "2 s");
    const Lines shown = ann.shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), waiting), 1);

    line->cut(test::BadNetwork::TO_SERVER, false);
    ASSERT_TRUE(runUntilSettled(1200));
    ASSERT_EQ(ann.client(0).getConnectionState(), Client::STATE_IN_MATCH);
    const Lines after = ann.shown();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), waiting), 0) << ::testing::PrintToString(after);
    EXPECT_TRUE(has(after, "Player Ann entered match"));
}

// Three friends behind one router join a host of four seats together: the host seats two of an
// address out of the match at once, and the third, told too many join from his address, gets in
// by himself once one of the others is in, nobody joining again by hand.
TEST_F(JoinerOfAHost, ThreeFriendsBehindOneRouterAllGetInByThemselves)
{
    test::MatchPeer bo(ground, false), cy(ground, false);
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(4, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    test::MatchPeer* friends[] = {&ann, &bo, &cy};
    const char* names[] = {"Ann", "Bo", "Cy"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(friends[i]->addClient(names[i]).connect(address(), ""));
    auto allIn = [&]
    {
        for (test::MatchPeer* peer : friends)
            if (peer->client(0).getConnectionState() != Client::STATE_IN_MATCH)
                return false;
        return true;
    };
    unsigned int round = 0;
    for (; round < 3 * Client::ADDRESS_BUSY_RETRY && !allIn(); ++round)
    {
        host.tick();
        for (test::MatchPeer* peer : friends)
            peer->tick();
        brix::Thread::sleep(1);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(friends[i]->client(0).getConnectionState(), Client::STATE_IN_MATCH)
            << names[i] << ": " << ::testing::PrintToString(friends[i]->shown());
}

// A joiner whose copy of the level differs leaves before the host puts her in the match: no
// screen shows her entering.
TEST_F(JoinerOfAHost, LeavesWithAnotherCopyOfTheLevelBeforeTheHostAddsHer)
{
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(test::LevelBuilder().smallRoom().title("Other").save(ann.level(), "duel"));
    ann.level().updateLevelCache();
    ASSERT_TRUE(ann.addClient("Ann").connect(address(), ""));
    ASSERT_TRUE(runUntilSettled(600));
    EXPECT_EQ(ann.client(0).getConnectionState(), Client::STATE_IDLE);
    EXPECT_TRUE(has(ann.shown(), "Match level 'duel' checksum mismatch!"));
    for (int round = 0; round < 40; ++round)
        tick();
    for (const Lines& shown : {host.shown(), ann.shown()})
        EXPECT_FALSE(has(shown, "Player Ann entered match"));
}

// A host named by a name server that holds its answer: the joiner's ticks go on while she is
// connecting, and she joins once the answer comes. A name nobody knows is said so; one left while
// it was looked up connects to nothing when its answer comes late.
TEST_F(JoinerOfAHost, LooksTheHostsNameUpWhileTheTicksGoOnAndJoinsOnItsAnswer)
{
    test::HeldLookups names;
    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    // The password waits with the request for the answer.
    ASSERT_TRUE(host.server()->start(2, port, "secret", "Duel", "", 0));
    Client& joiner = ann.addClient("Ann");
    const std::string at = ":" + std::to_string(port);

    ASSERT_TRUE(joiner.connect("gone.held.test" + at, ""));
    names.refuse("gone.held.test");
    ASSERT_TRUE(runUntilSettled(600));
    EXPECT_EQ(ann.shown(), (Lines{"Looking up gone.held.test..",
                                  "Unable to look up gone.held.test (Name or service not known)"}));

    ann.clearShown();
    ASSERT_TRUE(joiner.connect("left.held.test" + at, ""));
    ASSERT_TRUE(names.awaitWaiting("left.held.test", 1, 5000));
    joiner.disconnect();
    EXPECT_EQ(joiner.getNetworkState(), brix::NetworkManager::DISCONNECTED);
    names.answer("left.held.test", test::LOOPBACK);
    ASSERT_TRUE(names.awaitWaiting("left.held.test", 0, 5000));
    for (int round = 0; round < 40; ++round)
        tick();
    EXPECT_EQ(joiner.getNetworkState(), brix::NetworkManager::DISCONNECTED);
    EXPECT_EQ(ann.shown(), Lines{"Looking up left.held.test.."});

    ann.clearShown();
    ASSERT_TRUE(joiner.connect("host.held.test" + at, "secret"));
    ASSERT_TRUE(names.awaitWaiting("host.held.test", 1, 5000));
    for (int round = 0; round < 40; ++round)
    {
        tick();
        ASSERT_EQ(joiner.getNetworkState(), brix::NetworkManager::CONNECTING);
    }
    EXPECT_EQ(names.waiting("host.held.test"), 1u);
    names.answer("host.held.test", test::LOOPBACK);
    ASSERT_TRUE(runUntilSettled(600));
    EXPECT_EQ(joiner.getConnectionState(), Client::STATE_IN_MATCH) << ::testing::PrintToString(ann.shown());
    EXPECT_TRUE(has(ann.shown(), "Connecting to host.held.test" + at + ".."));
}

// A host that places the joiner and shuts down before any match (or a stranger's that stops
// there on purpose) leaves nothing to her next connection: the next host's first words reach
// her, and she enters its match.
TEST_F(JoinerOfAHost, EntersTheNextHostsMatchAfterOneThatEndedBeforeAnyMatch)
{
    ASSERT_TRUE(host.server()->start(2, port, "", "Empty", "", 0));
    ASSERT_TRUE(ann.addClient("Ann").connect(address(), ""));
    for (unsigned int round = 0; round < 600 && ann.client(0).getPlayerIndex() == 0; ++round)
        tick();
    ASSERT_NE(ann.client(0).getPlayerIndex(), 0u);
    ASSERT_EQ(ann.client(0).getConnectionState(), Client::STATE_IDLE);
    host.server()->stop();
    ASSERT_TRUE(runUntilSettled(600));
    EXPECT_TRUE(has(ann.shown(), "Disconnected from server (Server shutdown)"));

    ASSERT_TRUE(host.startMatch(test::LevelBuilder().smallRoom(), "duel", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Duel", "", 0));
    ASSERT_TRUE(ann.client(0).connect(address(), ""));
    ASSERT_TRUE(runUntilSettled(600));
    EXPECT_EQ(ann.client(0).getConnectionState(), Client::STATE_IN_MATCH)
        << ::testing::PrintToString(ann.shown());
}

class JoinerOverLine : public JoinerOfAHost, public ::testing::WithParamInterface<unsigned int>
{
};

// A level that takes longer than the joiner's limit to arrive, block by block, is never cut
// while it arrives; the time from request to file is kept as the test's "downloadMs".
TEST_P(JoinerOverLine, GetsTheLargestLevelAHostSendsAndEnters)
{
    overLine(GetParam());
    ASSERT_TRUE(host.startMatch(test::largestSentLevel(host, "busy"), "busy", 0));
    ASSERT_TRUE(host.server()->start(2, port, "", "Busy", "", 0));
    ASSERT_TRUE(host.addClient("Host").connectLocal(host.server()));
    ASSERT_TRUE(ann.addClient("Ann").connect(address(), ""));
    unsigned int ticks = 0, asked = 0, arrived = 0;
    // The lines telling how far the download is, new ones with the tick they came: one at most
    // on the display, each replacing the last.
    const std::string progressLine = "Downloading level 'busy': ";
    std::vector<std::pair<unsigned int, std::string>> progress;
    auto watch = [&]
    {
        ++ticks;
        const Lines shown = ann.shown();
        if (asked == 0 && has(shown, "Match level 'busy' not found, requesting download from server"))
            asked = ticks;
        if (asked != 0 && arrived == 0 && std::ifstream(ann.levelFile("busy")).good())
            arrived = ticks;
        const auto isProgress = [&](const std::string& line) { return line.rfind(progressLine, 0) == 0; };
        EXPECT_LE(std::count_if(shown.begin(), shown.end(), isProgress), 1);
        if (!shown.empty() && isProgress(shown.back()) &&
            (progress.empty() || progress.back().second != shown.back()))
            progress.emplace_back(ticks, shown.back());
    };
    ASSERT_TRUE(runUntilSettled(3 * Client::LEVEL_DOWNLOAD_TIMEOUT, watch));
    ASSERT_EQ(ann.client(0).getConnectionState(), Client::STATE_IN_MATCH)
        << ::testing::PrintToString(ann.shown());
    EXPECT_EQ(ann.level().getChecksum(), host.level().getChecksum());

    // Every few seconds, of the whole answer in KB rounded up, the part come rounded down.
    const unsigned int answer = static_cast<unsigned int>(
        systemEvent(EventProxy::LevelDownloadResponse, 0, "busy", pack(host.levelFile("busy"))).size());
    const std::string total = " of " + std::to_string((answer + 1023) / 1024) + " KB";
    ASSERT_GE(progress.size(), 3u);
    unsigned int before = 0;
    for (const auto& line : progress)
    {
        EXPECT_EQ((line.first - progress[0].first) % Client::DOWNLOAD_LINE_INTERVAL, 0u) << line.second;
        const size_t of = line.second.find(total);
        ASSERT_EQ(of + total.size(), line.second.size()) << line.second;
        const unsigned int come =
            std::stoul(line.second.substr(progressLine.size(), of - progressLine.size()));
        EXPECT_GE(come, before) << line.second;
        EXPECT_LE(come * 1024, answer) << line.second;
        before = come;
    }
    EXPECT_GT(before, 0u);
    RecordProperty("downloadMs", std::to_string((arrived - asked) * Client::TICK_MS));
}

INSTANTIATE_TEST_SUITE_P(RoundTripMs, JoinerOverLine, ::testing::Values(100u, 200u));

TEST(Client, SendsTheConnectionRequestBytes)
{
    test::MatchGround ground;
    test::MatchPeer peer(ground, false);
    brix::UDPSocket server;
    const unsigned short port = test::freeUdpPort();
    ASSERT_TRUE(server.open(port));
    ASSERT_TRUE(peer.addClient("Ann").connect("127.0.0.1:" + std::to_string(port), "pw"));

    unsigned char packet[600];
    unsigned int length = 0;
    ASSERT_TRUE(test::pollUntil([&] { peer.client(0).update(); },
                                [&] { return server.receive(packet, sizeof(packet), length) && length > 0; },
                                5000));
    // After the type and the connection's nonce: the request, padded to the host's answer.
    ASSERT_EQ(length, brix::NetworkManager::ANSWER_SIZE);
    EXPECT_EQ(packet[0], brix::NetworkManager::PACKET_CONNECT);
    Bytes request = {0x00, 0x02, 0x04, 0x01, 0x00, 0x00, 0x17, 0x00, 2, 'p', 'w'};
    request.resize(brix::NetworkManager::ANSWER_SIZE - 1 - brix::NetworkManager::NONCE_SIZE);
    EXPECT_EQ(Bytes(packet + 1 + brix::NetworkManager::NONCE_SIZE, packet + length), request);

    // A host of the last version answers with the proof for the address and the nonce alone: the
    // player is told it runs another version, not that it did not answer.
    Bytes answer = {brix::NetworkManager::PACKET_DATA, 0x21, 0x43, 0, 0, 255, 0x21, 0x43, 1, 2, 3, 4, 5, 6};
    answer.insert(answer.end(), packet + 1, packet + 1 + brix::NetworkManager::NONCE_SIZE);
    ASSERT_EQ(answer.size(), brix::NetworkManager::OLD_ANSWER_SIZE);
    server.transmit(answer.data(), static_cast<unsigned int>(answer.size()), server.getRemoteAddress());
    const std::string told = "Unable to join 127.0.0.1:" + std::to_string(port) + " (Incompatible version)";
    auto shown = [&]
    {
        const std::vector<std::string> lines = peer.shown();
        return std::find(lines.begin(), lines.end(), told) != lines.end();
    };
    EXPECT_TRUE(test::pollUntil([&] { peer.client(0).update(); }, shown, 5000));
}

TEST(Client, NamesDisconnectReasonsAndPlansItsInputAdvance)
{
    const std::vector<std::pair<unsigned, std::string>> reasons = {
        {1, "Timeout"},
        {2, "Server shutdown"},
        {3, "Client shutdown"},
        {100, "Invalid data"},
        {101, "Incompatible version"},
        {102, "Wrong password"},
        {103, "Server full"},
        {104, "Too many joining from your address"},
        {105, "Your address used its time to join, try again later"},
        {4, "Unknown"},
        {106, "Unknown"}};
    for (const auto& reason : reasons)
        EXPECT_EQ(Client::getReasonText(reason.first), reason.second);

    // One tick more than the round trip plus twice its jitter, in whole 25 ms ticks.
    EXPECT_EQ(Client::getInputAdvanceTarget(0, 0), 1);
    EXPECT_EQ(Client::getInputAdvanceTarget(1, 0), 2);
    EXPECT_EQ(Client::getInputAdvanceTarget(25, 0), 2);
    EXPECT_EQ(Client::getInputAdvanceTarget(50, 10), 4);
    EXPECT_EQ(Client::getInputAdvanceTarget(200, 50), 13);
}
} // namespace
