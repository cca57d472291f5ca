#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkmanager.h"
#include "network/networkobject.h"
#include "network/networkserver.h"
#include "network/udpsocket.h"
#include "toolkit/crc32.h"
#include "toolkit/thread.h"

#include "support/heldlookups.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using brix::NetworkDecodeStream;
using brix::NetworkEncodeStream;
using brix::NetworkManager;
using brix::NetworkStream;

namespace
{
class Manager : public NetworkManager
{
public:
    Manager() : NetworkManager(5000, 50) {}
    void update() override {}
    using NetworkManager::decodeDataPacket;
    using NetworkManager::encodeDataPacket;
    using NetworkManager::PACKET_ACCEPTED;
    using NetworkManager::PACKET_DROPPED;
    using NetworkManager::PACKET_INVALID;
    using NetworkManager::PACKET_UNACKNOWLEDGED;
    using NetworkManager::PacketResult;
    using NetworkManager::readDisconnect;
    using NetworkManager::resetNodeState;
    using NetworkManager::transmitDisconnectPacket;
    using NetworkManager::transmitProofPacket;
    using NetworkManager::updateLatencyEstimate;
    using NetworkManager::updateReceiveStatistics;
    using NetworkManager::updateTimedStatistics;
    using NetworkManager::updateTransmitStatistics;
};

// Writes a fixed number of bytes of its id, and records what it is told.
class Filler : public brix::NetworkObject
{
public:
    Filler(unsigned char mark, unsigned int size) : mMark(mark), mSize(size) {}
    void acknowledgeNetworkData(unsigned short, unsigned short sequence) override
    {
        mAcks.push_back(sequence);
    }
    void encodeNetworkData(unsigned short, NetworkEncodeStream& stream, unsigned short) override
    {
        for (unsigned int i = 0; i < mSize; ++i)
            stream.encodeUInt8(mMark);
    }
    void decodeNetworkData(unsigned short, NetworkDecodeStream& stream, unsigned short sequence) override
    {
        mChunks.push_back(stream.getBufferSize());
        if (mRefuse != NetworkStream::SUCCESS)
            stream.fail(mRefuse);
    }
    unsigned char mMark;
    unsigned int mSize;
    NetworkStream::Result mRefuse = NetworkStream::SUCCESS;
    std::vector<unsigned short> mAcks;
    std::vector<unsigned int> mChunks;
};

// The chunks of an encoded data packet (after the type byte): (id, length) pairs.
std::vector<std::pair<int, int>> chunksOf(const unsigned char* packet, unsigned int length)
{
    std::vector<std::pair<int, int>> chunks;
    unsigned int at = NetworkManager::DATA_HEADER_SIZE + NetworkManager::TAG_SIZE;
    while (at + 3 <= length)
    {
        int size = packet[at + 1] | packet[at + 2] << 8;
        chunks.emplace_back(packet[at], size);
        at += 3 + size;
    }
    return chunks;
}

struct Packet
{
    unsigned char bytes[NetworkManager::PACKET_SIZE];
    unsigned int length = 0;
    NetworkStream::Result result = NetworkStream::SUCCESS;
};

Packet encode(Manager& manager, NetworkManager::TNodeState& state, unsigned int now, unsigned int room = 511)
{
    Packet packet;
    NetworkEncodeStream stream(packet.bytes, room);
    manager.encodeDataPacket(1, stream, now, state);
    packet.length = stream.getOffset();
    packet.result = stream.getResult();
    return packet;
}

// A data header and a tag, which the manager's callers have checked before.
std::vector<unsigned char> header(unsigned short sequence, unsigned short ack, unsigned char delay)
{
    std::vector<unsigned char> bytes = {static_cast<unsigned char>(sequence), static_cast<unsigned char>(sequence >> 8),
                                        static_cast<unsigned char>(ack), static_cast<unsigned char>(ack >> 8), delay};
    bytes.resize(NetworkManager::DATA_HEADER_SIZE + NetworkManager::TAG_SIZE);
    return bytes;
}

// An acknowledgement of 0 stands for the newest packet sent on the connection (one is counted
// as sent first when none was), as a peer that keeps up says.
Manager::PacketResult decode(Manager& manager, NetworkManager::TNodeState& state,
                             std::vector<unsigned char> data, unsigned int now)
{
    if (data.size() >= 4 && data[2] == 0 && data[3] == 0)
    {
        if (state.transmitSequence == state.firstSequence)
            ++state.transmitSequence;
        const unsigned short newest = static_cast<unsigned short>(state.transmitSequence - 1);
        data[2] = static_cast<unsigned char>(newest);
        data[3] = static_cast<unsigned char>(newest >> 8);
    }
    NetworkDecodeStream stream(data.data(), static_cast<unsigned int>(data.size()));
    return manager.decodeDataPacket(1, stream, now, state);
}
} // namespace

TEST(NetworkManager, ChunkThatOverflowsStartsTheNextPacket)
{
    Manager manager;
    Filler first(1, 300), second(2, 300), third(3, 10);
    manager.registerObject(&first, 1);
    manager.registerObject(&second, 2);
    manager.registerObject(&third, 3);
    NetworkManager::TNodeState state;

    Packet one = encode(manager, state, 1000);
    ASSERT_EQ(one.result, NetworkStream::SUCCESS);
    EXPECT_EQ(chunksOf(one.bytes, one.length), (std::vector<std::pair<int, int>>{{1, 300}}));
    Packet two = encode(manager, state, 1050);
    EXPECT_EQ(chunksOf(two.bytes, two.length), (std::vector<std::pair<int, int>>{{2, 300}, {3, 10}}));
    Packet three = encode(manager, state, 1100);
    EXPECT_EQ(chunksOf(three.bytes, three.length), (std::vector<std::pair<int, int>>{{1, 300}}));
    EXPECT_EQ(state.transmitSequence, 3);
    // The sequence, the acknowledgement and the delay lead every packet.
    EXPECT_EQ(two.bytes[0], 1);
    EXPECT_EQ(two.bytes[1], 0);
}

TEST(NetworkManager, FillingAPacketToItsEndNeverFailsIt)
{
    Manager manager;
    // 511 bytes of room: header 5, tag 8, chunk 3 + 492 leaves 3, too few for another chunk.
    Filler big(1, 492), small(2, 1);
    manager.registerObject(&big, 1);
    manager.registerObject(&small, 2);
    NetworkManager::TNodeState state;
    Packet packet = encode(manager, state, 0);
    EXPECT_EQ(packet.result, NetworkStream::SUCCESS);
    EXPECT_EQ(packet.length, 508u);
    EXPECT_EQ(chunksOf(packet.bytes, packet.length), (std::vector<std::pair<int, int>>{{1, 492}}));
    EXPECT_EQ(state.objectIndex, 1);

    // An object that fits no packet at all is skipped, the others still travel.
    Filler huge(3, 600);
    manager.unregisterObject(&big);
    manager.registerObject(&huge, 3);
    Packet next = encode(manager, state, 0);
    EXPECT_EQ(next.result, NetworkStream::SUCCESS);
    EXPECT_EQ(chunksOf(next.bytes, next.length), (std::vector<std::pair<int, int>>{{2, 1}}));
    Packet after = encode(manager, state, 0);
    EXPECT_EQ(chunksOf(after.bytes, after.length), (std::vector<std::pair<int, int>>{{2, 1}}));

    // Nothing to say: a bare header.
    Manager quiet;
    Filler silent(4, 0);
    quiet.registerObject(&silent, 4);
    NetworkManager::TNodeState quietState;
    Packet bare = encode(quiet, quietState, 0);
    EXPECT_EQ(bare.length, NetworkManager::DATA_HEADER_SIZE + NetworkManager::TAG_SIZE);

    Packet cramped = encode(quiet, quietState, 0, 7);
    EXPECT_EQ(cramped.result, NetworkStream::BUFFER_OVERFLOW);
}

// A connection numbers its packets from a start drawn at random, never 0, so that only a peer
// that reads them can acknowledge them. A packet counts only when it acknowledges one of the last
// ACK_WINDOW sent: anything else is a forger's, dropped with nothing changed.
TEST(NetworkManager, AcceptsOnlyNewerPacketsThatAcknowledgeWhatWasSent)
{
    Manager manager;
    std::vector<unsigned short> starts;
    for (int i = 0; i < 16; ++i)
    {
        NetworkManager::TNodeState drawn;
        manager.resetNodeState(drawn);
        EXPECT_GE(drawn.transmitSequence, 1);
        EXPECT_LE(drawn.transmitSequence, NetworkManager::LAST_FIRST_SEQUENCE);
        starts.push_back(drawn.transmitSequence);
    }
    EXPECT_NE(std::count(starts.begin(), starts.end(), starts[0]), 16);

    Filler object(1, 0);
    manager.registerObject(&object, 7);
    manager.registerObject(&object, 7);
    NetworkManager::TNodeState state;
    manager.resetNodeState(state);
    const unsigned short first = state.transmitSequence;
    auto sent = [first](int n) { return static_cast<unsigned short>(first + n); };
    encode(manager, state, 50);
    // Before the first sent, or one not sent yet: nothing counts, nothing is marked.
    EXPECT_EQ(decode(manager, state, header(65533, sent(-1), 0), 60), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, header(65533, sent(1), 0), 60), Manager::PACKET_DROPPED);
    EXPECT_FALSE(state.received);
    EXPECT_FALSE(state.receiving);
    EXPECT_EQ(decode(manager, state, header(65534, sent(0), 0), 70), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(object.mAcks, (std::vector<unsigned short>{first, first}));
    EXPECT_TRUE(state.receiving);
    // Once it receives, a packet whose acknowledgement is a guess is a forger's: dropped, the
    // newest sequence kept, the peer not marked.
    EXPECT_EQ(decode(manager, state, header(65535, sent(9), 0), 75), Manager::PACKET_DROPPED);
    EXPECT_EQ(state.receiveSequence, 65534);

    // The window of what was sent, pinned on both sides.
    NetworkManager::TNodeState longRun;
    manager.resetNodeState(longRun);
    const unsigned short start = longRun.transmitSequence;
    for (unsigned int i = 0; i <= NetworkManager::ACK_WINDOW; ++i)
        encode(manager, longRun, 50);
    EXPECT_EQ(decode(manager, longRun, header(10, start, 0), 60), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, longRun, header(10, static_cast<unsigned short>(start + 1), 0), 60),
              Manager::PACKET_ACCEPTED);
    // A connection that has sent more than the sequences can count keeps its window: every packet
    // acknowledging the newest counts, past the wrap and after it.
    unsigned short peer = 10;
    unsigned int now = 60;
    unsigned int refused = 0;
    for (unsigned int i = 0; i < 65536u + 2 * NetworkManager::ACK_WINDOW; ++i)
    {
        encode(manager, longRun, now += 33);
        std::vector<unsigned char> answer =
            header(++peer, static_cast<unsigned short>(longRun.transmitSequence - 1), 0);
        NetworkDecodeStream stream(answer.data(), static_cast<unsigned int>(answer.size()));
        if (manager.decodeDataPacket(1, stream, now, longRun) != Manager::PACKET_ACCEPTED)
            ++refused;
    }
    EXPECT_EQ(refused, 0u);
    const unsigned short newest = static_cast<unsigned short>(longRun.transmitSequence - 1);
    EXPECT_EQ(decode(manager, longRun,
                     header(++peer, static_cast<unsigned short>(newest - NetworkManager::ACK_WINDOW), 0),
                     now),
              Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, longRun,
                     header(peer, static_cast<unsigned short>(newest - NetworkManager::ACK_WINDOW + 1), 0),
                     now),
              Manager::PACKET_ACCEPTED);
    object.mAcks.clear();
    for (int i = 1; i < 6; ++i)
        encode(manager, state, 80);
    object.mAcks.clear();

    EXPECT_EQ(decode(manager, state, header(65535, sent(3), 0), 100), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(object.mAcks, (std::vector<unsigned short>{sent(3), sent(3)}));
    EXPECT_EQ(decode(manager, state, header(65535, sent(5), 0), 110), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, header(2, sent(5), 0), 120), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(object.mAcks, (std::vector<unsigned short>{sent(3), sent(3), sent(5), sent(5)}));
    EXPECT_EQ(state.receiveSequence, 2);
    EXPECT_EQ(state.acknowledgeSequence, 2);
    EXPECT_EQ(state.receiveTime, 120u);
    // An older acknowledgement in a newer packet calls nobody.
    EXPECT_EQ(decode(manager, state, header(3, sent(4), 0), 130), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(object.mAcks.size(), 4u);
}

// A packet may run ahead of the last accepted one by the lead, and one more for every three
// quarters of the game's pace (33 ms) since it came: further ahead it is dropped, and the peer's
// own next one still counts.
TEST(NetworkManager, DropsPacketsThatRunFurtherAheadThanThePeerCouldHaveSent)
{
    Manager manager;
    NetworkManager::TNodeState state;
    manager.resetNodeState(state);
    ASSERT_EQ(decode(manager, state, header(65530, 0, 0), 1000), Manager::PACKET_ACCEPTED);
    // 98 ms later the lead and three more; 99 ms later (four times 24.75 ms), one more again.
    const unsigned short edge = static_cast<unsigned short>(65530 + NetworkManager::SEQUENCE_LEAD + 3);
    EXPECT_EQ(decode(manager, state, header(edge + 1, 0, 0), 1098), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, header(edge + 2, 0, 0), 1099), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, header(edge + 1, 0, 0), 1099), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(state.receiveSequence, edge + 1);
    // Half the sequence space ahead, which once made every later packet of the peer look old.
    EXPECT_EQ(decode(manager, state, header(edge + 1 + 32767, 0, 0), 1099), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, header(edge + 2, 0, 0), 1100), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(state.receiveSequence, edge + 2);

    // Silent long enough (a quarter of an hour), the peer may be half the space ahead; a
    // wrapped sequence, seen 32767 behind, is still old.
    const unsigned int later = 1100 + 15 * 60 * 1000;
    EXPECT_EQ(decode(manager, state, header(edge + 2 + 32767, 0, 0), later), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(decode(manager, state, header(edge + 2, 0, 0), later + 1), Manager::PACKET_DROPPED);

    // A manager set to send faster than the game counts its peer at its own pace, and one that
    // sends at every update at a packet a millisecond: a made-up sequence far ahead is still dropped.
    manager.setUpdateInterval(10);
    NetworkManager::TNodeState fast;
    manager.resetNodeState(fast);
    ASSERT_EQ(decode(manager, fast, header(100, 0, 0), 0), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(decode(manager, fast, header(100 + NetworkManager::SEQUENCE_LEAD + 7, 0, 0), 45),
              Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, fast, header(100 + NetworkManager::SEQUENCE_LEAD + 6, 0, 0), 45),
              Manager::PACKET_ACCEPTED);
    manager.setUpdateInterval(0);
    const unsigned short last = 100 + NetworkManager::SEQUENCE_LEAD + 6;
    EXPECT_EQ(decode(manager, fast, header(30000, 0, 0), 75), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, fast, header(last + NetworkManager::SEQUENCE_LEAD + 41, 0, 0), 75),
              Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, fast, header(last + NetworkManager::SEQUENCE_LEAD + 40, 0, 0), 75),
              Manager::PACKET_ACCEPTED);
}

// The packets that open and end a connection carry the 64-bit proof whole, after what older
// clients read of them (a data header, a reason): one byte short of it, neither is read.
TEST(NetworkManager, OpeningAndClosingPacketsCarryTheWholeSecret)
{
    brix::UDPSocket sender, receiver;
    ASSERT_TRUE(sender.open(0));
    ASSERT_TRUE(receiver.open(0));
    const brix::NetworkAddress to(test::LOOPBACK, receiver.getLocalPort());
    const unsigned long long secret = 0x8877665544332211ull;
    const unsigned char connectData[] = {9, 8, 7};
    Manager::transmitProofPacket(sender, to, 0x1234, 0x5678, secret, connectData, sizeof(connectData));
    Manager::transmitDisconnectPacket(sender, to, 104, secret);
    std::vector<std::vector<unsigned char>> packets;
    unsigned char buffer[NetworkManager::PACKET_SIZE];
    unsigned int length = 0;
    for (int round = 0; round < 1000 && packets.size() < 2; ++round)
    {
        if (receiver.receive(buffer, sizeof(buffer), length))
            packets.emplace_back(buffer, buffer + length);
        else
            brix::Thread::sleep(1);
    }
    ASSERT_EQ(packets.size(), 2u);
    const std::vector<unsigned char>& echo = packets[0];
    ASSERT_EQ(echo.size(), NetworkManager::TAG_OFFSET + NetworkManager::PROOF_SIZE + sizeof(connectData));
    EXPECT_EQ(std::vector<unsigned char>(echo.begin(), echo.begin() + 6),
              (std::vector<unsigned char>{NetworkManager::PACKET_DATA, 0x34, 0x12, 0x78, 0x56, 255}));
    EXPECT_EQ(std::vector<unsigned char>(echo.end() - 3, echo.end()), (std::vector<unsigned char>{9, 8, 7}));
    // The proof where a data packet carries its tag.
    EXPECT_EQ(std::vector<unsigned char>(echo.begin() + 6, echo.begin() + 14),
              (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    const std::vector<unsigned char>& goodbye = packets[1];
    ASSERT_EQ(goodbye.size(), NetworkManager::DISCONNECT_PACKET_SIZE);
    unsigned int reason = 0;
    unsigned long long read = 0;
    EXPECT_TRUE(
        Manager::readDisconnect(goodbye.data(), NetworkManager::DISCONNECT_PACKET_SIZE, reason, read));
    EXPECT_EQ(reason, 104u);
    EXPECT_EQ(read, secret);
    EXPECT_FALSE(
        Manager::readDisconnect(goodbye.data(), NetworkManager::DISCONNECT_PACKET_SIZE - 1, reason, read));
}

TEST(NetworkManager, HeaderThatDoesNotDecodeChangesNothing)
{
    Manager manager;
    NetworkManager::TNodeState state;
    ASSERT_EQ(decode(manager, state, header(10, 0, 0), 500), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(decode(manager, state, {0xFF, 0xFF}, 900), Manager::PACKET_DROPPED);
    EXPECT_EQ(decode(manager, state, {}, 900), Manager::PACKET_DROPPED);
    EXPECT_EQ(state.receiveSequence, 10);
    EXPECT_EQ(state.acknowledgeSequence, 10);
    EXPECT_EQ(state.receiveTime, 500u);
}

TEST(NetworkManager, ChunksAreBoundedAndBadOnesLeaveThePacketUnacknowledged)
{
    Manager manager;
    Filler object(1, 0);
    manager.registerObject(&object, 9);
    NetworkManager::TNodeState state;

    // A chunk of 4 bytes, an empty chunk that is ignored, then one that claims more than is left.
    auto packet = header(1, 0, 0);
    packet.insert(packet.end(), {9, 4, 0, 'a', 'b', 'c', 'd', 9, 0, 0, 9, 200, 0, 'x'});
    EXPECT_EQ(decode(manager, state, packet, 10), Manager::PACKET_UNACKNOWLEDGED);
    EXPECT_EQ(object.mChunks, (std::vector<unsigned int>{4}));
    EXPECT_EQ(state.acknowledgeSequence, 0);
    EXPECT_EQ(state.receiveTime, 0u);

    // An object that cannot take its chunk keeps the packet from being acknowledged.
    object.mRefuse = NetworkStream::BUFFER_OVERFLOW;
    auto refused = header(2, 0, 0);
    refused.insert(refused.end(), {9, 1, 0, 'z'});
    EXPECT_EQ(decode(manager, state, refused, 20), Manager::PACKET_UNACKNOWLEDGED);
    EXPECT_EQ(state.acknowledgeSequence, 0);

    object.mRefuse = NetworkStream::INVALID_DATA;
    auto invalid = header(3, 0, 0);
    invalid.insert(invalid.end(), {9, 1, 0, 'z'});
    EXPECT_EQ(decode(manager, state, invalid, 30), Manager::PACKET_INVALID);

    object.mRefuse = NetworkStream::SUCCESS;
    auto good = header(4, 0, 0);
    good.insert(good.end(), {9, 1, 0, 'z', 1, 2});
    EXPECT_EQ(decode(manager, state, good, 40), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(state.acknowledgeSequence, 4);
}

TEST(NetworkManager, EstimatesLatencyFromProbesLessThePeersDelay)
{
    Manager manager;
    NetworkManager::TNodeState state;
    // Twenty probes answered after 100 ms of which the peer held them 20.
    unsigned int now = 1000;
    for (int i = 0; i < 20; ++i)
    {
        encode(manager, state, now);
        ASSERT_TRUE(state.probePending);
        manager.updateLatencyEstimate(state.probeSequence, 20, now + 120, state);
        EXPECT_FALSE(state.probePending);
        now += 200;
    }
    EXPECT_EQ(state.getLatencyEstimate(), 100u);
    EXPECT_EQ(state.getLatencyJitter(), 0u);
    encode(manager, state, now);
    manager.updateLatencyEstimate(state.probeSequence, 0, now + 120, state);
    EXPECT_EQ(state.getLatencyEstimate(), 101u);
    EXPECT_EQ(state.sum, 2020);
    EXPECT_EQ(state.getLatencyJitter(), 4u);

    // An older acknowledgement keeps the probe; a delay of 255 ends it without a sample.
    encode(manager, state, now);
    unsigned short probe = state.probeSequence;
    manager.updateLatencyEstimate(static_cast<unsigned short>(probe - 1), 0, now + 50, state);
    EXPECT_TRUE(state.probePending);
    manager.updateLatencyEstimate(probe, 255, now + 50, state);
    EXPECT_FALSE(state.probePending);
    EXPECT_EQ(state.sum, 2020);

    // A peer that held our packet 300 ms says 255.
    NetworkManager::TNodeState late;
    late.receiveTime = 0;
    Packet packet = encode(manager, late, 300);
    EXPECT_EQ(packet.bytes[4], 255);
    Packet prompt = encode(manager, late, 40);
    EXPECT_EQ(prompt.bytes[4], 40);
}

TEST(NetworkManager, RegistryAndStatisticsRates)
{
    Manager manager;
    Filler a(1, 0), b(2, 0);
    manager.registerObject(&a, 5);
    manager.registerObject(&b, 5);
    manager.registerObject(&b, 6);
    EXPECT_EQ(manager.getNetworkObject(5), &a);
    manager.unregisterObject(&a);
    EXPECT_EQ(manager.getNetworkObject(5), &b);
    manager.unregisterObject(static_cast<unsigned char>(5));
    EXPECT_EQ(manager.getNetworkObject(5), nullptr);
    EXPECT_EQ(manager.getNetworkObject(6), &b);

    manager.updateTimedStatistics(10000);
    manager.updateTransmitStatistics(4, 2000);
    manager.updateReceiveStatistics(2, 100);
    manager.updateTimedStatistics(10999);
    EXPECT_EQ(manager.getStatistics().transmittedBytesPerSecond, 0u);
    manager.updateTimedStatistics(12000);
    EXPECT_EQ(manager.getStatistics().transmittedBytesPerSecond, 1000u);
    EXPECT_EQ(manager.getStatistics().transmittedPacketsPerSecond, 2u);
    EXPECT_EQ(manager.getStatistics().receivedBytesPerSecond, 50u);
    EXPECT_EQ(manager.getStatistics().transmittedBytes, 2000u);
    manager.resetStatistics();
    EXPECT_EQ(manager.getStatistics().transmittedBytes, 0u);

    EXPECT_TRUE(manager.setPunchThroughServer(""));
    EXPECT_TRUE(manager.setPunchThroughServer("127.0.0.1:9000"));
    EXPECT_FALSE(manager.setPunchThroughServer("127.0.0.1:99999"));
}

// The match maker's name is looked up without holding the game: the settings are taken at once,
// and a match started before the answer is announced, verified and relayed for from the moment
// it comes, on the schedule of a match started then. Runs about 16 seconds.
TEST(NetworkManagerServerNames, MatchMakerNamedBeforeItsAnswerIsAnnouncedToOnceItComes)
{
    class Host : public brix::NetworkServer::Listener
    {
    public:
        unsigned short onClientConnect(const std::string&, NetworkDecodeStream&, unsigned int&) override
        {
            return brix::NetworkServer::NO_NODE;
        }
        void onClientDisconnect(unsigned short, const std::string&, unsigned int) override {}
        void onAnnounceVerification(bool verified) override { mVerifications.push_back(verified); }
        std::vector<bool> mVerifications;
    };
    test::HeldLookups names;
    brix::UDPSocket maker, joining;
    const unsigned short makerPort = test::freeUdpPort();
    const unsigned short joiningPort = test::freeUdpPort();
    ASSERT_TRUE(maker.open(makerPort));
    ASSERT_TRUE(joining.open(joiningPort));
    const std::string name = "maker.held.test:" + std::to_string(makerPort);

    brix::NetworkServer server(77);
    Host host;
    EXPECT_TRUE(server.setAnnounceServer(name));
    EXPECT_TRUE(server.setPunchThroughServer(name));
    ASSERT_TRUE(names.awaitWaiting("maker.held.test", 2, 5000));
    const unsigned short serverPort = test::freeUdpPort();
    ASSERT_TRUE(server.start(serverPort, &host, "Named", "ctf", 0, 0));

    unsigned char buffer[1024];
    unsigned int length = 0;
    std::vector<std::vector<unsigned char>> toMaker;
    auto pump = [&]
    {
        server.update();
        while (maker.receive(buffer, sizeof(buffer), length))
            toMaker.emplace_back(buffer, buffer + length);
    };
    // Past the time a match maker has to verify a match: nothing is sent, nothing given up.
    test::pollFor(pump, brix::NetworkServer::VERIFICATION_TIMEOUT + 500, 5);
    EXPECT_TRUE(toMaker.empty());
    EXPECT_TRUE(host.mVerifications.empty());

    names.answer("maker.held.test", test::LOOPBACK);
    const unsigned int answered = brix::Thread::timer();
    ASSERT_TRUE(test::pollUntil(
        pump, [&] { return !toMaker.empty(); }, 10000, 5));
    EXPECT_GE(brix::Thread::timer() - answered, brix::NetworkServer::FIRST_ANNOUNCE_INTERVAL);
    NetworkDecodeStream announcement(toMaker[0].data(), static_cast<unsigned int>(toMaker[0].size()));
    EXPECT_EQ(announcement.decodeUInt8(), brix::NetworkServer::PACKET_ANNOUNCEMENT);
    EXPECT_EQ(announcement.decodeUInt16(), 77);
    // The hash of the local address that reaches the answered one, 127.0.0.1.
    const unsigned char local[] = {1, 0, 0, 127};
    brix::CRC32 crc(0);
    crc.addRaw(local, sizeof(local));
    EXPECT_EQ(announcement.decodeUInt16(), crc.getChecksumInteger() & 0xFFFF);

    const brix::NetworkAddress at(test::LOOPBACK, serverPort);
    const unsigned char code[] = {brix::NetworkServer::PACKET_VERIFICATION, 1, 0, 0, 0};
    maker.transmit(code, sizeof(code), at);
    // A punch-through forward to the joining port of 127.0.0.1.
    std::vector<unsigned char> forward = {120, 0, 0, 1, 0, 0, 127, 0, 0, 0, 0, 0, 0};
    forward[1] = static_cast<unsigned char>(joiningPort);
    forward[2] = static_cast<unsigned char>(joiningPort >> 8);
    maker.transmit(forward.data(), static_cast<unsigned int>(forward.size()), at);
    ASSERT_TRUE(test::pollUntil(
        pump, [&] { return joining.receive(buffer, sizeof(buffer), length); }, 5000, 5));
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + length), forward);
    EXPECT_EQ(host.mVerifications, std::vector<bool>{true});
}

// An object may unregister another, or itself, from inside its own call: the other is called
// no more, even within the same packet.
TEST(NetworkManager, ObjectsMayLeaveFromInsideTheirCalls)
{
    Manager walked;
    class Leaver : public Filler
    {
    public:
        Leaver(Manager& manager, brix::NetworkObject& other) : Filler(3, 0), mManager(manager), mOther(other)
        {
        }
        void acknowledgeNetworkData(unsigned short node, unsigned short sequence) override
        {
            Filler::acknowledgeNetworkData(node, sequence);
            mManager.unregisterObject(&mOther);
            mManager.unregisterObject(this);
        }
        Manager& mManager;
        brix::NetworkObject& mOther;
    };
    Filler gone(4, 0);
    Leaver leaver(walked, gone);
    walked.registerObject(&leaver, 5);
    walked.registerObject(&gone, 5);
    NetworkManager::TNodeState state;
    // Packets 0 and 1 are sent, so that 1 may be acknowledged.
    encode(walked, state, 50);
    encode(walked, state, 50);
    auto packet = header(1, 1, 0);
    packet.insert(packet.end(), {5, 1, 0, 9});
    EXPECT_EQ(decode(walked, state, packet, 100), Manager::PACKET_ACCEPTED);
    EXPECT_EQ(leaver.mAcks, (std::vector<unsigned short>{1}));
    EXPECT_TRUE(gone.mAcks.empty());
    EXPECT_TRUE(gone.mChunks.empty());
    EXPECT_TRUE(leaver.mChunks.empty());
    EXPECT_EQ(walked.getNetworkObject(5), nullptr);
}
