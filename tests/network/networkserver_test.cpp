#include "network/networkclient.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkmessagequeue.h"
#include "network/networkserver.h"
#include "network/udpsocket.h"
#include "toolkit/logthrottle.h"

#include "support/clockedrounds.h"
#include "support/logcapture.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using brix::NetworkAddress;
using brix::NetworkManager;
using brix::NetworkServer;
using brix::Thread;
using brix::UDPSocket;

namespace
{
class Host : public NetworkServer::Listener
{
public:
    unsigned short onClientConnect(const std::string& address, brix::NetworkDecodeStream& data,
                                   unsigned int& reason) override
    {
        mConnects.push_back(address);
        mConnectData.push_back(data.decodeString());
        if (mRefuseWith != 0)
        {
            reason = mRefuseWith;
            return NetworkServer::NO_NODE;
        }
        return mNode != 0 ? mNode : static_cast<unsigned short>(10 + mConnects.size());
    }
    void onClientDisconnect(unsigned short node, const std::string&, unsigned int reason) override
    {
        mDisconnects.emplace_back(node, reason);
    }
    void onAnnounceVerification(bool verified) override { mVerifications.push_back(verified); }

    unsigned int mRefuseWith = 0;
    // The node given to the next seats, as the game gives a freed node again; 0 for new ones.
    unsigned short mNode = 0;
    std::vector<std::string> mConnects;
    std::vector<std::string> mConnectData;
    std::vector<std::pair<unsigned short, unsigned int>> mDisconnects;
    std::vector<bool> mVerifications;
};

// A data header of delay 0, then the bytes given (the tag, when there is one, goes first in them).
std::vector<unsigned char> dataPacket(unsigned short sequence, std::vector<unsigned char> chunks = {},
                                      unsigned short acknowledged = 0)
{
    std::vector<unsigned char> packet = {NetworkServer::PACKET_DATA,
                                         static_cast<unsigned char>(sequence),
                                         static_cast<unsigned char>(sequence >> 8),
                                         static_cast<unsigned char>(acknowledged),
                                         static_cast<unsigned char>(acknowledged >> 8),
                                         0};
    for (unsigned char byte : chunks)
        packet.push_back(byte);
    return packet;
}

// A client played by hand: one socket aimed at the server.
class Peer
{
public:
    explicit Peer(unsigned short serverPort, unsigned short ownPort = 0)
    {
        mSocket.open(ownPort);
        mSocket.setTransmitAddress(NetworkAddress(test::LOOPBACK, serverPort));
    }
    void send(std::vector<unsigned char> bytes)
    {
        mSocket.transmit(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
    // A connect packet only, with a nonce of its own and padded to the size of the answer as a
    // client pads it: the server answers it with its proof, and asks nobody yet.
    void ask(const std::string& text)
    {
        std::vector<unsigned char> packet = {NetworkServer::PACKET_CONNECT};
        mNonce = NONCE + mAsked++;
        const std::vector<unsigned char> nonce = secretBytes(mNonce);
        const std::vector<unsigned char> data = encoded(text);
        packet.insert(packet.end(), nonce.begin(), nonce.end());
        packet.insert(packet.end(), data.begin(), data.end());
        packet.resize(std::max<size_t>(packet.size(), NetworkServer::ANSWER_SIZE));
        send(packet);
    }
    static constexpr unsigned long long NONCE = 0x5EED5EED12345678ull;
    // Asks, waits for the server's proof through update, and echoes it with the connect data, as
    // a client does: the listener is asked then.
    template <typename Update> void connect(const std::string& text, Update update)
    {
        ask(text);
        test::pollUntil(
            update, [&] { return !drain().empty() && mProof != 0; }, 1000);
        send(echo(text));
    }
    // The echo of a proof (this peer's last one unless given): a data header of sequence 0
    // acknowledging the answer, the proof, the nonce, then text as the connect data.
    std::vector<unsigned char> echo(const std::string& text) const { return echo(text, mProof, mNonce); }
    std::vector<unsigned char> echo(const std::string& text, unsigned long long proof,
                                    unsigned long long nonce) const
    {
        std::vector<unsigned char> packet = {NetworkServer::PACKET_DATA,
                                             0,
                                             0,
                                             static_cast<unsigned char>(mAnswer),
                                             static_cast<unsigned char>(mAnswer >> 8),
                                             255};
        for (unsigned long long value : {proof, nonce})
        {
            const std::vector<unsigned char> bytes = secretBytes(value);
            packet.insert(packet.end(), bytes.begin(), bytes.end());
        }
        const std::vector<unsigned char> data = encoded(text);
        packet.insert(packet.end(), data.begin(), data.end());
        return packet;
    }
    // A data packet of this peer's connection: a header, the tag of its secret, then chunks.
    std::vector<unsigned char> data(unsigned short sequence, std::vector<unsigned char> chunks = {},
                                    unsigned short acknowledged = 0) const
    {
        return tagged(sequence, chunks, acknowledged, NetworkManager::getTag(mProof));
    }
    static std::vector<unsigned char> tagged(unsigned short sequence, std::vector<unsigned char> chunks,
                                             unsigned short acknowledged, unsigned long long tag)
    {
        std::vector<unsigned char> packet = dataPacket(sequence, {}, acknowledged);
        const std::vector<unsigned char> bytes = secretBytes(tag);
        packet.insert(packet.end(), bytes.begin(), bytes.end());
        packet.insert(packet.end(), chunks.begin(), chunks.end());
        return packet;
    }
    // A disconnect packet with a reason and a secret (this peer's proof unless given).
    std::vector<unsigned char> goodbye(unsigned int reason) const { return disconnect(reason, mProof); }
    static std::vector<unsigned char> disconnect(unsigned int reason, unsigned long long secret)
    {
        std::vector<unsigned char> packet = {
            NetworkServer::PACKET_DISCONNECT, static_cast<unsigned char>(reason),
            static_cast<unsigned char>(reason >> 8), static_cast<unsigned char>(reason >> 16),
            static_cast<unsigned char>(reason >> 24)};
        const std::vector<unsigned char> bytes = secretBytes(secret);
        packet.insert(packet.end(), bytes.begin(), bytes.end());
        return packet;
    }
    static std::vector<unsigned char> secretBytes(unsigned long long secret)
    {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<unsigned char>(secret >> (8 * i)));
        return bytes;
    }
    // Every datagram waiting now. The server's answer sets the proof; its other data packets the
    // newest sequence, which this peer's data acknowledges.
    std::vector<std::vector<unsigned char>> drain()
    {
        std::vector<std::vector<unsigned char>> packets;
        unsigned char buffer[1024];
        unsigned int length = 0;
        while (mSocket.receive(buffer, sizeof(buffer), length))
        {
            packets.emplace_back(buffer, buffer + length);
            if (length < 6 || buffer[0] != NetworkServer::PACKET_DATA)
                continue;
            const unsigned short sequence = static_cast<unsigned short>(buffer[1] | buffer[2] << 8);
            const unsigned long long tag = read(buffer, length, 6);
            if (length == NetworkServer::ANSWER_SIZE && sequence == static_cast<unsigned short>(tag))
            {
                // The answer carries our nonce back, then the proof for our request.
                EXPECT_EQ(read(buffer, length, 14), mNonce);
                mAddressProof = tag;
                mProof = read(buffer, length, 22);
                mAnswer = sequence;
            }
            else if (tag == NetworkManager::getTag(mProof))
            {
                mNewest = sequence;
                mHeardData = true;
            }
        }
        return packets;
    }
    static unsigned long long read(const unsigned char* data, unsigned int length, unsigned int offset)
    {
        unsigned long long value = 0;
        for (unsigned int i = 8; i-- > 0 && offset + 8 <= length;)
            value = value << 8 | data[offset + i];
        return value;
    }
    unsigned long long mNonce = NONCE;
    unsigned int mAsked = 0;
    unsigned long long mProof = 0;
    unsigned long long mAddressProof = 0;
    unsigned short mAnswer = 0;
    unsigned short mNewest = 0;
    bool mHeardData = false;
    UDPSocket mSocket;

private:
    static std::vector<unsigned char> encoded(const std::string& text)
    {
        unsigned char buffer[NetworkServer::PACKET_SIZE];
        brix::NetworkEncodeStream stream(buffer, sizeof(buffer));
        stream.encodeString(text);
        return std::vector<unsigned char>(buffer, buffer + stream.getOffset());
    }
};


class ServerTest : public testing::Test
{
protected:
    static constexpr unsigned char SERVER_FULL = 103;
    static constexpr unsigned char INVALID_DATA = 100;

    void SetUp() override { mPort = test::freeUdpPort(); }
    void TearDown() override { mServer->stop(0); }
    void start(unsigned int maxClients = 8, unsigned int timeout = 5000)
    {
        mServer.reset(new NetworkServer(1, maxClients, timeout, 50));
        // The game's numbers for what the layer finds itself.
        mServer->setServerFullReason(SERVER_FULL);
        mServer->setInvalidDataReason(INVALID_DATA);
        ASSERT_TRUE(mServer->start(mPort, &mHost, "", "", 0, 0));
    }
    void pump(unsigned int milliseconds)
    {
        test::pollFor([&] { mServer->update(); }, milliseconds);
    }
    void connect(Peer& peer, const std::string& text)
    {
        peer.connect(text, [&] { mServer->update(); });
    }
    // Connects and waits until the listener seated it and its first data packet was read.
    void seat(Peer& peer, const std::string& text)
    {
        const size_t before = mHost.mConnects.size();
        connect(peer, text);
        test::pollUntil([&] { mServer->update(); },
                        [&] { return (peer.drain(), mHost.mConnects.size() > before && peer.mHeardData); },
                        1000);
        ASSERT_GT(mHost.mConnects.size(), before);
        ASSERT_TRUE(peer.mHeardData);
    }

    unsigned short mPort = 0;
    Host mHost;
    std::unique_ptr<NetworkServer> mServer;
};
} // namespace

TEST_F(ServerTest, FillsEightSlotsAndTellsTheNinthClientTheServerIsFull)
{
    start();
    EXPECT_FALSE(mServer->start(mPort, &mHost, "", "", 0, 0));
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 9; ++i)
    {
        peers.emplace_back(new Peer(mPort));
        connect(*peers.back(), "player" + std::to_string(i));
    }
    test::pollUntil([&] { mServer->update(); }, [&] { return mHost.mConnects.size() >= 8; }, 2000);
    pump(300);
    ASSERT_EQ(mHost.mConnects.size(), 8u);
    EXPECT_EQ(mHost.mConnectData[7], "player7");
    EXPECT_EQ(mHost.mConnects[0].rfind("127.0.0.1:", 0), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(peers[i]->drain().empty()) << i;
    // Never asked about, and told at once rather than left to time out, with its proof.
    EXPECT_EQ(peers[8]->drain(), (std::vector<std::vector<unsigned char>>{peers[8]->goodbye(SERVER_FULL)}));
}

TEST_F(ServerTest, RefusedClientHearsItsReasonOnceAndKeepsNoNode)
{
    start(1);
    const unsigned int began = Thread::timer();
    mHost.mRefuseWith = 42;
    Peer refused(mPort);
    connect(refused, "wrong password");
    pump(100);
    refused.ask("wrong password");
    pump(100);
    auto packets = refused.drain();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], refused.goodbye(42));
    EXPECT_EQ(mHost.mConnects.size(), 1u);
    // Its echo is told the refusal again; a datagram from its port without the proof it was
    // refused with, of any length, is told nothing.
    refused.send({NetworkServer::PACKET_DATA});
    refused.send(
        std::vector<unsigned char>(NetworkServer::DISCONNECT_PACKET_SIZE, NetworkServer::PACKET_DATA));
    refused.send(Peer::tagged(3, {}, 0, refused.mProof + 1));
    pump(50);
    EXPECT_TRUE(refused.drain().empty());
    refused.send(refused.echo("wrong password"));
    pump(50);
    EXPECT_EQ(refused.drain(), (std::vector<std::vector<unsigned char>>{refused.goodbye(42)}));
    EXPECT_EQ(mHost.mConnects.size(), 1u);

    // Its goodbye reaches nobody, and its slot is free again.
    refused.send(refused.goodbye(9));
    pump(50);
    EXPECT_TRUE(mHost.mDisconnects.empty());
    mHost.mRefuseWith = 0;
    Peer next(mPort);
    connect(next, "ok");
    test::pollUntil([&] { mServer->update(); }, [&] { return mHost.mConnects.size() == 2; }, 1000);
    EXPECT_EQ(mHost.mConnects.size(), 2u);

    // A full table of refusals forgets its oldest: with the first one above and one more than
    // it holds refused here, one at a time and a few milliseconds apart, the first two are
    // refused anew when they ask again and the third hears nothing more.
    std::vector<std::unique_ptr<Peer>> crowd;
    for (unsigned int i = 0; i <= NetworkServer::MAX_REFUSALS; ++i)
    {
        Thread::sleep(2);
        crowd.emplace_back(new Peer(mPort));
        connect(*crowd.back(), "crowd");
        size_t told = 0;
        test::pollUntil([&] { mServer->update(); },
                        [&] { return (told += crowd.back()->drain().size()) > 0; }, 1000);
        ASSERT_EQ(told, 1u) << i;
    }
    crowd[1]->ask("again");
    connect(*crowd[0], "again");
    size_t told = 0;
    test::pollUntil([&] { mServer->update(); }, [&] { return (told += crowd[0]->drain().size()) > 0; }, 1000);
    pump(20);
    EXPECT_EQ(told, 1u);
    // Refusals are remembered for a while only: on a machine too busy to refuse them all in that
    // time, the third may have expired too.
    if (Thread::timer() - began < NetworkServer::DISCONNECT_LINGER)
    {
        EXPECT_TRUE(crowd[1]->drain().empty());
    }
}

TEST_F(ServerTest, PacesDataPacketsAndTimesOutASilentClient)
{
    start(8, 600);
    Peer peer(mPort);
    connect(peer, "");
    // Times are read around each update, which reads the clock once: on a busy machine the test
    // may be held up anywhere, but an update's own time always lies between the two.
    int acceptedBefore = 0, acceptedAfter = 0;
    test::pollUntil(
        [&]
        {
            acceptedBefore = static_cast<int>(Thread::timer());
            mServer->update();
            acceptedAfter = static_cast<int>(Thread::timer());
        },
        [&] { return !mHost.mConnects.empty(); }, 1000);
    int lastQuiet = acceptedAfter, firstAfter = 0;
    std::vector<unsigned char> first;
    test::pollUntil(
        [&]
        {
            const int before = static_cast<int>(Thread::timer());
            mServer->update();
            auto packets = peer.drain();
            if (packets.empty())
                lastQuiet = before;
            else
            {
                first = packets[0];
                firstAfter = static_cast<int>(Thread::timer());
            }
        },
        [&] { return !first.empty(); }, 1000);
    ASSERT_EQ(first.size(), NetworkManager::MIN_DATA_PACKET_SIZE);
    EXPECT_EQ(first[0], NetworkServer::PACKET_DATA);
    // The connection numbers its packets from a start of its own, never 0 nor the answer's, and
    // acknowledges the client's echo (its sequence 0).
    unsigned short newest = static_cast<unsigned short>(first[1] | first[2] << 8);
    EXPECT_NE(newest, 0);
    EXPECT_NE(newest, peer.mAnswer);
    EXPECT_EQ(first[3] | first[4] << 8, 0);
    // The client waits for it: the first packet goes with the first update after it is seated.
    const int interval = static_cast<int>(NetworkServer::MAX_PACKET_INTERVAL);
    EXPECT_LT(firstAfter - acceptedBefore, interval);
    EXPECT_LE(lastQuiet, acceptedAfter);

    // A client packet is answered by the next update once an update interval (50 ms) has passed
    // since the last packet, not at the end of the longest interval. Its acknowledgement of the
    // newest packet shows that it receives.
    pump(50);
    peer.drain();
    EXPECT_FALSE(mServer->isReceiving(11));
    peer.send(peer.data(1, {}, peer.mNewest));
    mServer->update();
    EXPECT_FALSE(peer.drain().empty());
    EXPECT_TRUE(mServer->isReceiving(11));
    peer.send(peer.data(2, {}, peer.mNewest));
    const unsigned int sent = Thread::timer();
    mServer->update();
    EXPECT_TRUE(mServer->isReceiving(11));

    // Then silence: one time-out, reason 1.
    test::pollUntil([&] { mServer->update(); }, [&] { return !mHost.mDisconnects.empty(); }, 3000);
    EXPECT_GE(Thread::timer() - sent, 600u);
    pump(100);
    ASSERT_EQ(mHost.mDisconnects.size(), 1u);
    EXPECT_EQ(mHost.mDisconnects[0], (std::pair<unsigned short, unsigned int>(11, 1)));
}

TEST_F(ServerTest, DropsClientThatSendsImpossibleMessages)
{
    start();
    brix::NetworkMessageQueue queue(11, 256, 100);
    mServer->registerObject(&queue, 4);
    Peer peer(mPort);
    seat(peer, "");

    // Oversize (one byte past the largest packet) and header-less datagrams are dropped without
    // effect; a packet of exactly the largest size is read.
    std::vector<unsigned char> oversize = peer.data(1, {4, 3, 0, 1, 0xFF, 0xFF}, peer.mNewest);
    oversize.resize(brix::NetworkManager::PACKET_SIZE + 1);
    peer.send(oversize);
    peer.send({2, 1});
    // So is the same chunk from its address and port without its tag, however well its numbers are
    // guessed: nothing of it is read, and nobody is dropped for it.
    for (unsigned long long tag : {peer.mProof, NetworkManager::getTag(peer.mProof) ^ 1, 0ull})
        peer.send(Peer::tagged(2, {4, 3, 0, 1, 0xFF, 0xFF}, peer.mNewest, tag));
    pump(50);
    EXPECT_TRUE(mHost.mDisconnects.empty());

    std::vector<unsigned char> largest = peer.data(2, {4, 3, 0, 1, 0xFF, 0xFF}, peer.mNewest);
    largest.resize(brix::NetworkManager::PACKET_SIZE);
    peer.send(largest);
    test::pollUntil([&] { mServer->update(); }, [&] { return !mHost.mDisconnects.empty(); }, 1000);
    ASSERT_EQ(mHost.mDisconnects.size(), 1u);
    // The reason the game gave for it, never one of its other reasons (3 is "Client shutdown").
    EXPECT_EQ(mHost.mDisconnects[0].second, INVALID_DATA);
    // It is told GOODBYE_COUNT times while its slot lingers, and once more to each of its packets
    // that carries its tag, a bare one too (a joiner outside the match often has nothing more to
    // send), so that a lost one is no loss; a datagram from its port without its tag, a byte or a
    // header, is answered nothing.
    peer.send({NetworkServer::PACKET_DATA});
    peer.send(dataPacket(3, {}, peer.mNewest));
    peer.send(Peer::tagged(3, {}, peer.mNewest, NetworkManager::getTag(peer.mProof + 1)));
    const std::vector<unsigned char> bare = peer.data(3, {}, peer.mNewest);
    ASSERT_EQ(bare.size(), NetworkManager::MIN_DATA_PACKET_SIZE);
    peer.send(bare);
    std::vector<std::vector<unsigned char>> told;
    auto listen = [&]
    {
        mServer->update();
        for (auto& packet : peer.drain())
            told.push_back(packet);
    };
    test::pollUntil(listen, [&] { return told.size() >= NetworkManager::GOODBYE_COUNT + 1; }, 5000);
    // And no more once they are said.
    test::pollFor(listen, 2 * NetworkManager::GOODBYE_SPACING);
    EXPECT_EQ(told, std::vector<std::vector<unsigned char>>(NetworkManager::GOODBYE_COUNT + 1,
                                                            peer.goodbye(INVALID_DATA)));
    // Its slot lingers without a node, so its late goodbye reaches nobody.
    peer.send(peer.goodbye(9));
    pump(50);
    EXPECT_EQ(mHost.mDisconnects.size(), 1u);
    mServer->unregisterObject(&queue);
}

TEST_F(ServerTest, CountsStrayDatagramsInsteadOfLoggingEachOne)
{
    test::LogCapture log;
    start();
    unsigned short strangerPort = test::freeUdpPort();
    Peer stranger(mPort, strangerPort);
    unsigned int began = Thread::timer();
    // A thousand tiny datagrams from an address without a slot, in bursts the socket holds.
    for (int burst = 0; burst < 20; ++burst)
    {
        for (int i = 0; i < 50; ++i)
            stranger.send({7});
        pump(5);
    }
    // One line for the first, then a count of the rest at most once a second.
    const std::string counted = " more unexpected packets ignored";
    auto strayLines = [&]
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines())
            if (line.find("nexpected packet") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    test::pollUntil([&] { mServer->update(); },
                    [&]
                    {
                        auto lines = strayLines();
                        return !lines.empty() && lines.back().find(counted) != std::string::npos;
                    },
                    5000, 10);
    unsigned int seconds = (Thread::timer() - began) / 1000;
    auto lines = strayLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 2u + seconds);
    EXPECT_EQ(lines[0], "D Unexpected packet 7 from address: 127.0.0.1:" + std::to_string(strangerPort));
    unsigned long total = 0;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        ASSERT_EQ(lines[i].substr(0, 2), "D ") << lines[i];
        ASSERT_EQ(lines[i].substr(lines[i].size() - counted.size()), counted) << lines[i];
        total += std::stoul(lines[i].substr(2));
    }
    EXPECT_EQ(total, 999u);

    // Once its count is written the line starts afresh: the next stray after a quiet interval
    // has a line of its own, not a count that grows.
    Thread::sleep(brix::LogThrottle::DEFAULT_INTERVAL + 10);
    stranger.send({8});
    test::pollUntil([&] { mServer->update(); }, [&] { return strayLines().size() > lines.size(); }, 5000, 10);
    pump(20);
    ASSERT_EQ(strayLines().size(), lines.size() + 1);
    EXPECT_EQ(strayLines().back(),
              "D Unexpected packet 8 from address: 127.0.0.1:" + std::to_string(strangerPort));
}

// A client's goodbye is taken at once, with its reason, only from the holder of its connection's
// secret: one without it, with another, or cut short does nothing, however silent the client.
TEST_F(ServerTest, ClientDisconnectAndServerStop)
{
    start();
    Peer leaving(mPort), staying(mPort);
    seat(leaving, "");
    seat(staying, "");
    staying.send(staying.data(1, {}, staying.mNewest));
    mServer->update();
    EXPECT_TRUE(mServer->isReceiving(12));
    std::vector<unsigned char> cut = leaving.goodbye(7);
    cut.pop_back();
    for (const std::vector<unsigned char>& forged :
         {std::vector<unsigned char>{3, 7, 0, 0, 0}, Peer::disconnect(7, leaving.mProof + 1), cut})
    {
        leaving.send(forged);
        staying.send(forged);
    }
    // Each one's secret is his own: the other's does nothing.
    leaving.send(staying.goodbye(7));
    staying.send(leaving.goodbye(7));
    pump(NetworkServer::MAX_PACKET_INTERVAL);
    EXPECT_TRUE(mHost.mDisconnects.empty());
    leaving.send(leaving.goodbye(7));
    leaving.send(leaving.goodbye(8));
    mServer->update();
    ASSERT_EQ(mHost.mDisconnects.size(), 1u);
    EXPECT_EQ(mHost.mDisconnects[0], (std::pair<unsigned short, unsigned int>(11, 7)));
    EXPECT_TRUE(mServer->isReceiving(12));

    // A client the host drops keeps no node while its slot lingers: its late goodbye reaches
    // nobody, though the node is given to the next at once, and the host's next word to the node
    // goes to that one.
    Peer kicked(mPort), newcomer(mPort);
    seat(kicked, "");
    mServer->disconnect(13, 6, false);
    mHost.mNode = 13;
    seat(newcomer, "");
    mHost.mNode = 0;
    newcomer.send(newcomer.data(1, {}, newcomer.mNewest));
    pump(50);
    EXPECT_TRUE(mServer->isReceiving(13));
    kicked.drain();
    mServer->disconnect(13, 8, true);
    EXPECT_EQ(mHost.mDisconnects.back(), (std::pair<unsigned short, unsigned int>(13, 8)));
    kicked.send(kicked.goodbye(9));
    pump(50);
    EXPECT_EQ(mHost.mDisconnects.size(), 2u);
    EXPECT_FALSE(mServer->isReceiving(13));
    const auto toldNext = newcomer.drain();
    ASSERT_FALSE(toldNext.empty());
    EXPECT_EQ(toldNext.back(), newcomer.goodbye(8));
    for (const auto& packet : kicked.drain())
        EXPECT_NE(packet, kicked.goodbye(8));

    staying.drain();
    mServer->stop(5);
    EXPECT_FALSE(mServer->isRunning());
    auto packets = staying.drain();
    ASSERT_FALSE(packets.empty());
    // Nothing lingers to repeat it once the host stops: every copy goes at once.
    EXPECT_EQ(std::count(packets.begin(), packets.end(), staying.goodbye(5)),
              static_cast<long>(NetworkManager::GOODBYE_COUNT));
    EXPECT_EQ(mHost.mDisconnects.size(), 2u);

    // The next match on the same port never hears of a client of the last one.
    Host next;
    ASSERT_TRUE(mServer->start(mPort, &next, "", "", 0, 0));
    staying.send(staying.goodbye(9));
    pump(50);
    EXPECT_TRUE(next.mDisconnects.empty());
    EXPECT_TRUE(next.mConnects.empty());
}

TEST_F(ServerTest, RelaysPunchThroughOnlyFromItsServer)
{
    unsigned short matchMakerPort = test::freeUdpPort();
    Peer matchMaker(mPort, matchMakerPort), stranger(mPort);
    start();
    ASSERT_TRUE(mServer->setPunchThroughServer("127.0.0.1:" + std::to_string(matchMakerPort)));

    unsigned short joiningPort = test::freeUdpPort();
    UDPSocket joining;
    ASSERT_TRUE(joining.open(joiningPort));
    std::vector<unsigned char> forward = {120,
                                          static_cast<unsigned char>(joiningPort),
                                          static_cast<unsigned char>(joiningPort >> 8),
                                          1,
                                          0,
                                          0,
                                          127,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0};
    unsigned char buffer[64];
    unsigned int length = 0;
    auto received = [&]
    {
        pump(30);
        std::vector<std::vector<unsigned char>> packets;
        while (joining.receive(buffer, sizeof(buffer), length))
            packets.emplace_back(buffer, buffer + length);
        return packets;
    };

    stranger.send(forward);
    EXPECT_TRUE(received().empty());
    std::vector<unsigned char> longer = forward;
    longer.push_back(0);
    matchMaker.send(longer);
    matchMaker.send({120, 1, 2});
    EXPECT_TRUE(received().empty());
    matchMaker.send(forward);
    EXPECT_EQ(received(), (std::vector<std::vector<unsigned char>>{forward}));
}

namespace
{
struct Announcement
{
    unsigned int round;
    unsigned short gameId;
    unsigned short hash;
    unsigned char matchId;
    std::string name;
    std::string info;
    unsigned int flags;
    unsigned int value;
    unsigned int code;
};

// Announcements a match maker received, with the round they were read in.
void collect(UDPSocket& matchMaker, unsigned int round, std::vector<Announcement>& out)
{
    unsigned char buffer[1024];
    unsigned int length = 0;
    while (matchMaker.receive(buffer, sizeof(buffer), length))
    {
        brix::NetworkDecodeStream in(buffer, length);
        if (in.decodeUInt8() != NetworkServer::PACKET_ANNOUNCEMENT)
            continue;
        Announcement a;
        a.round = round;
        a.gameId = in.decodeUInt16();
        a.hash = in.decodeUInt16();
        a.matchId = in.decodeUInt8();
        a.name = in.decodeString();
        a.info = in.decodeString();
        a.flags = in.decodeUInt32();
        a.value = in.decodeUInt32();
        a.code = in.decodeUInt32();
        if (in.getResult() == brix::NetworkStream::SUCCESS && in.getRemaining() == 0)
            out.push_back(a);
    }
}
} // namespace

// Runs about 25 seconds: the schedule is in whole seconds by the servers' clock, each step
// checked against the rounds of updates around it.
TEST(NetworkServerAnnouncing, AnnouncesOnScheduleUntilVerifiedOrGivenUp)
{
    unsigned short makerPort = test::freeUdpPort();
    UDPSocket maker, stranger;
    ASSERT_TRUE(maker.open(makerPort));
    ASSERT_TRUE(stranger.open(0));

    Host verifiedHost, ignoredHost;
    NetworkServer verified(77), ignored(77);
    std::string makerAddress = "127.0.0.1:" + std::to_string(makerPort);
    ASSERT_TRUE(verified.setAnnounceServer(makerAddress));
    ASSERT_TRUE(ignored.setAnnounceServer(makerAddress));
    EXPECT_FALSE(verified.setAnnounceServer("127.0.0.1:70000"));
    ASSERT_TRUE(verified.setAnnounceServer(makerAddress));
    unsigned short verifiedPort = test::freeUdpPort();
    unsigned short ignoredPort = test::freeUdpPort();
    ignored.setInitialMatchId(7);
    // Round 0 holds both starts.
    test::ClockedRounds rounds;
    rounds.open();
    ASSERT_TRUE(verified.start(verifiedPort, &verifiedHost, "Verified", "ctf", 3, 9));
    ASSERT_TRUE(ignored.start(ignoredPort, &ignoredHost, "Ignored", "", 0, 0));
    rounds.close();

    const unsigned char code[] = {NetworkServer::PACKET_VERIFICATION, 0x78, 0x56, 0x34, 0x12};
    NetworkAddress verifiedAt(test::LOOPBACK, verifiedPort);
    // A stranger cannot verify, a short packet is not read, the match maker can; once. Code 0,
    // the announcement's "no code yet", neither verifies nor takes the code back.
    const unsigned char noCode[] = {NetworkServer::PACKET_VERIFICATION, 0, 0, 0, 0};
    stranger.transmit(code, sizeof(code), verifiedAt);
    maker.transmit(code, 3, verifiedAt);
    maker.transmit(code, sizeof(code), verifiedAt);
    maker.transmit(code, sizeof(code), verifiedAt);
    maker.transmit(noCode, sizeof(noCode), verifiedAt);

    // Until the verified server has announced four times and five seconds have passed after, and
    // the other, given up on and restarted in that round, has announced again.
    std::vector<Announcement> fromVerified, fromIgnored;
    unsigned int gaveUp = 0;
    auto done = [&]
    {
        const unsigned int last = static_cast<unsigned int>(fromVerified.size());
        return last >= 4 && gaveUp != 0 && !fromIgnored.empty() && fromIgnored.back().matchId == 8 &&
               rounds.after(rounds.count() - 1) - rounds.after(fromVerified[3].round) >
                   NetworkServer::FIRST_ANNOUNCE_INTERVAL;
    };
    test::pollUntil(
        [&]
        {
            const unsigned int round = rounds.open();
            verified.update();
            ignored.update();
            if (gaveUp == 0 && !ignoredHost.mVerifications.empty())
            {
                gaveUp = round;
                ignored.stop(0);
                ASSERT_TRUE(ignored.start(ignoredPort, &ignoredHost, "Ignored", "", 0, 0));
            }
            rounds.close();
            std::vector<Announcement> received;
            collect(maker, round, received);
            for (const Announcement& a : received)
                (a.name == "Verified" ? fromVerified : fromIgnored).push_back(a);
        },
        done, 120000, 5);

    // Four announcements 5 s apart, and no fifth in the 5 s after the fourth.
    EXPECT_EQ(verifiedHost.mVerifications, (std::vector<bool>{true}));
    ASSERT_EQ(fromVerified.size(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(rounds.onSchedule(i == 0 ? 0 : fromVerified[i - 1].round, fromVerified[i].round,
                                      NetworkServer::FIRST_ANNOUNCE_INTERVAL, 1))
            << i;
        EXPECT_EQ(fromVerified[i].code, 0x12345678u) << i;
    }
    EXPECT_EQ(fromVerified[0].gameId, 77);
    EXPECT_EQ(fromVerified[0].name, "Verified");
    EXPECT_EQ(fromVerified[0].info, "ctf");
    EXPECT_EQ(fromVerified[0].flags, 3u);
    EXPECT_EQ(fromVerified[0].value, 9u);

    // Unverified: announced at 5 s (and at 10 s when that falls just before the check), given
    // up on at 10 s (a round late when an announcement was due then), then after the restart
    // announced again 5 s later with the next match id.
    ASSERT_TRUE(done());
    EXPECT_FALSE(ignoredHost.mVerifications[0]);
    EXPECT_TRUE(rounds.onSchedule(0, gaveUp, NetworkServer::VERIFICATION_TIMEOUT, 1));
    EXPECT_EQ(fromIgnored[0].matchId, 7);
    EXPECT_EQ(fromIgnored[0].code, 0u);
    EXPECT_TRUE(rounds.onSchedule(0, fromIgnored[0].round, NetworkServer::FIRST_ANNOUNCE_INTERVAL, 1));
    for (size_t i = 1; i < fromIgnored.size(); ++i)
    {
        const Announcement& a = fromIgnored[i];
        if (a.matchId == 7)
            EXPECT_LE(a.round, gaveUp + 1);
        else
        {
            EXPECT_EQ(a.matchId, 8);
            if (fromIgnored[i - 1].matchId == 7)
            {
                EXPECT_TRUE(rounds.onSchedule(gaveUp, a.round, NetworkServer::FIRST_ANNOUNCE_INTERVAL, 1));
            }
        }
    }
    verified.stop(0);
    ignored.stop(0);
}

// Nothing is kept for an address, and nobody is asked about it, until it echoes the host's
// proof from the port it was sent to with its connect data: the proof from another port, a
// sweep of proofs, an echo of a stale one or without connect data seat nobody. A request shorter
// than the answer is not answered with it; an older client is told it is incompatible.
TEST_F(ServerTest, SeatsOnlyAConnectionThatEchoesItsProof)
{
    start();
    mServer->setIncompatibleReason(101);
    Peer asker(mPort), other(mPort);
    asker.ask("asker");
    std::vector<std::vector<unsigned char>> heard;
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = asker.drain()).empty(); }, 1000);
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].size(), NetworkServer::ANSWER_SIZE);
    EXPECT_EQ(heard[0][0], NetworkServer::PACKET_DATA);
    ASSERT_NE(asker.mProof, 0u);
    EXPECT_TRUE(mHost.mConnects.empty());
    // Its proof from another port, and a sweep of every value of a proof's last 16 bits (the
    // whole space of a shorter proof), are nothing: not asked about, not answered.
    other.mAnswer = asker.mAnswer;
    other.send(other.echo("other", asker.mProof, asker.mNonce));
    const unsigned int read = mServer->getStatistics().receivedPackets;
    const unsigned long long others = ~asker.mProof & ~0xFFFFull;
    for (unsigned int guess = 0; guess <= 0xFFFF; ++guess)
    {
        asker.send(asker.echo("sweep", others | guess, asker.mNonce));
        if (guess % 256 == 255)
            mServer->update();
    }
    pump(100);
    EXPECT_TRUE(mHost.mConnects.empty());
    EXPECT_TRUE(asker.drain().empty());
    EXPECT_TRUE(other.drain().empty());
    EXPECT_EQ(mServer->getStatistics().receivedPackets, read);
    // A request one byte shorter than the last version's answer is an older client's: told, in the
    // five bytes it reads, that it cannot join; and so is the six-byte echo such a client makes.
    std::vector<unsigned char> shortRequest(NetworkServer::OLD_ANSWER_SIZE - 1, 0);
    shortRequest[0] = NetworkServer::PACKET_CONNECT;
    Peer old(mPort);
    old.send(shortRequest);
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = old.drain()).empty(); }, 1000);
    EXPECT_EQ(heard, (std::vector<std::vector<unsigned char>>{{3, 101, 0, 0, 0}}));
    old.ask("old");
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = old.drain()).empty(); }, 1000);
    old.send(dataPacket(1, {}, old.mAnswer));
    old.send(dataPacket(2, {}, static_cast<unsigned short>(old.mAnswer + 1)));
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = old.drain()).empty(); }, 1000);
    pump(20);
    EXPECT_EQ(heard, (std::vector<std::vector<unsigned char>>{{3, 101, 0, 0, 0}}));
    EXPECT_TRUE(mHost.mConnects.empty());
    // A client of the last version, whose request is as long as its answer, is answered as it
    // reads it, without the proof for the request; it echoes the address's proof, and is told
    // with that proof, which is all it takes.
    Peer last(mPort);
    std::vector<unsigned char> lastRequest(NetworkServer::OLD_ANSWER_SIZE, 0);
    lastRequest[0] = NetworkServer::PACKET_CONNECT;
    last.send(lastRequest);
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = last.drain()).empty(); }, 1000);
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].size(), NetworkServer::OLD_ANSWER_SIZE);
    const unsigned long long addressProof = Peer::read(heard[0].data(), NetworkServer::OLD_ANSWER_SIZE, 6);
    std::vector<unsigned char> lastEcho = Peer::tagged(1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, heard[0][1] | heard[0][2] << 8,
                                                       addressProof);
    last.send(lastEcho);
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = last.drain()).empty(); }, 1000);
    EXPECT_EQ(heard, (std::vector<std::vector<unsigned char>>{Peer::disconnect(101, addressProof)}));
    EXPECT_TRUE(mHost.mConnects.empty());

    // Echoed from its port with its connect data, it is seated at once, asked about once however
    // often it echoes, and sent data acknowledging its echo.
    asker.send(asker.echo("asker"));
    asker.send(asker.echo("asker"));
    test::pollUntil([&] { mServer->update(); }, [&] { return (asker.drain(), asker.mHeardData); }, 1000);
    ASSERT_EQ(mHost.mConnects.size(), 1u);
    EXPECT_EQ(mHost.mConnectData[0], "asker");
    // A new handshake from its port waits for this connection's end.
    asker.ask("again");
    pump(50);
    asker.send(asker.echo("again"));
    pump(50);
    EXPECT_EQ(mHost.mConnects.size(), 1u);
    EXPECT_TRUE(mHost.mDisconnects.empty());

    // A forger from its address and port who does not know what it was sent is merely dropped,
    // whatever sequence he sends.
    for (unsigned short sequence : {1, 2, 30000})
        asker.send(asker.data(sequence, {}, static_cast<unsigned short>(asker.mNewest + 1)));
    mServer->update();
    EXPECT_TRUE(mHost.mDisconnects.empty());
    asker.send(asker.data(1, {}, asker.mNewest));
    mServer->update();
    EXPECT_TRUE(mServer->isReceiving(11));

    // Echoed with no connect data at all, it is the listener's to refuse: nothing is held for it.
    Peer empty(mPort);
    empty.ask("");
    test::pollUntil([&] { mServer->update(); }, [&] { return (empty.drain(), empty.mProof != 0); }, 1000);
    std::vector<unsigned char> bare = empty.echo("");
    bare.pop_back();
    mHost.mRefuseWith = INVALID_DATA;
    empty.send(bare);
    test::pollUntil([&] { mServer->update(); }, [&] { return !(heard = empty.drain()).empty(); }, 1000);
    EXPECT_EQ(heard, (std::vector<std::vector<unsigned char>>{empty.goodbye(INVALID_DATA)}));
    EXPECT_EQ(mHost.mConnectData.back(), "");
}

// A proof holds for the window it was made in and the next: echoed a good while within the
// window's length after it came it seats its asker, echoed two windows' length after it came
// it is nothing, and the asker must ask again.
TEST_F(ServerTest, AProofHoldsAWindowAtLeastAndTwoAtMost)
{
    start();
    Peer early(mPort), late(mPort);
    const unsigned int asked = Thread::timer();
    early.ask("early");
    late.ask("late");
    test::pollUntil([&] { mServer->update(); },
                    [&] { return (early.drain(), late.drain(), early.mProof != 0 && late.mProof != 0); },
                    1000);
    ASSERT_NE(early.mProof, 0u);
    ASSERT_NE(late.mProof, 0u);
    // Made between the two readings of the clock around it.
    const unsigned int answered = Thread::timer();
    test::pollFor([&] { mServer->update(); },
                  NetworkServer::PROOF_WINDOW * 7 / 8 - (Thread::timer() - asked));
    early.send(early.echo("early"));
    test::pollUntil([&] { mServer->update(); }, [&] { return !mHost.mConnects.empty(); }, 1000);
    ASSERT_EQ(mHost.mConnectData, (std::vector<std::string>{"early"}));
    test::pollFor([&] { mServer->update(); },
                  2 * NetworkServer::PROOF_WINDOW + 50 - (Thread::timer() - answered));
    late.send(late.echo("late"));
    pump(50);
    EXPECT_EQ(mHost.mConnects.size(), 1u);
    EXPECT_TRUE(late.drain().empty());
}

// The time a seat has to show that it receives counts only the time the host spent reading: a
// host that stalls (loading a level) drops nobody for it. One that acknowledges nothing is dropped
// once that time has passed, and told.
TEST_F(ServerTest, HostStallDoesNotCountAgainstAJoinersProof)
{
    start();
    Peer joiner(mPort), blind(mPort);
    connect(joiner, "");
    test::pollUntil([&] { mServer->update(); }, [&] { return !mHost.mConnects.empty(); }, 1000);
    Thread::sleep(NetworkServer::RECEIVE_PROOF_TIMEOUT + 200);
    mServer->update();
    EXPECT_TRUE(mHost.mDisconnects.empty());
    test::pollUntil([&] { mServer->update(); }, [&] { return (joiner.drain(), joiner.mHeardData); }, 1000);
    joiner.send(joiner.data(1, {}, joiner.mNewest));
    pump(NetworkServer::MAX_READING_STEP);
    EXPECT_TRUE(mHost.mDisconnects.empty());
    EXPECT_TRUE(mServer->isReceiving(11));

    seat(blind, "");
    test::pollUntil([&] { mServer->update(); }, [&] { return !mHost.mDisconnects.empty(); },
                    2 * NetworkServer::RECEIVE_PROOF_TIMEOUT);
    ASSERT_EQ(mHost.mDisconnects.size(), 1u);
    EXPECT_EQ(mHost.mDisconnects[0],
              (std::pair<unsigned short, unsigned int>(12, NetworkManager::REASON_TIMEOUT)));
    pump(20);
    bool told = false;
    for (auto& packet : blind.drain())
        told = told || packet == blind.goodbye(NetworkManager::REASON_TIMEOUT);
    EXPECT_TRUE(told);
}

// A player who leaves frees his seat at once: on a full host, the next joiner is seated by his
// next echo. A player back on his own port asks anew once his goodbye is taken, as a stranger.
TEST_F(ServerTest, AGoodbyeFreesTheSeatForTheNextJoinerAtOnce)
{
    start(1);
    Peer leaver(mPort), joiner(mPort);
    seat(leaver, "leaver");
    connect(joiner, "joiner");
    pump(20);
    std::vector<std::vector<unsigned char>> told = joiner.drain();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], joiner.goodbye(SERVER_FULL));
    leaver.send(leaver.goodbye(9));
    mServer->update();
    ASSERT_EQ(mHost.mDisconnects.size(), 1u);
    EXPECT_EQ(mHost.mDisconnects[0], (std::pair<unsigned short, unsigned int>(11, 9)));
    // Refused a moment ago, the joiner asks again once the host has forgotten it, as a client does.
    Thread::sleep(NetworkServer::DISCONNECT_LINGER);
    joiner.send(joiner.echo("joiner"));
    mServer->update();
    ASSERT_EQ(mHost.mConnects.size(), 2u);
    EXPECT_EQ(mHost.mConnectData[1], "joiner");

    // Back on his port, the leaver is a stranger: asked about anew, refused while the host is full.
    connect(leaver, "back");
    pump(20);
    EXPECT_EQ(mHost.mConnects.size(), 2u);
    EXPECT_EQ(leaver.drain(), (std::vector<std::vector<unsigned char>>{leaver.goodbye(SERVER_FULL)}));
}

// Every datagram waiting is read in one update, however many strangers sent before the player.
TEST_F(ServerTest, ReadsEveryDatagramWaitingBehindAFlood)
{
    start();
    Peer player(mPort), flooder(mPort);
    seat(player, "");
    const unsigned int before = mServer->getStatistics().receivedPackets;
    for (int i = 0; i < 600; ++i)
        flooder.send({7});
    player.send(player.data(1, {}, player.mNewest));
    mServer->update();
    EXPECT_EQ(mServer->getStatistics().receivedPackets, before + 1);
}
