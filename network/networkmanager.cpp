/*
 * Shared machinery of both connection sides: per-peer state, data packets, acknowledgement
 * windows, latency, disconnect packets and traffic statistics. A data packet is the type byte,
 * sequence, acknowledged sequence, a delay byte, the secret's tag, then chunks of id, length and
 * an object's bytes. Encoding visits registered objects round-robin; decoding first requires the
 * acknowledgement to name a packet actually sent. While a RegistryWalk lives, removals only blank
 * entries and the last walk to end erases them, so object callbacks may unregister objects
 * mid-loop.
 */
#include "network/networkmanager.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkobject.h"
#include "network/udpsocket.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <random>

namespace brix
{
namespace
{
// A connection's first sequence, from the system's source of randomness: a generator seeded once
// would give a stranger who connects often enough the starts of the connections after his.
unsigned short firstSequence()
{
    // Starts range from 1 to LAST_FIRST_SEQUENCE, never 0.
    std::uniform_int_distribution<unsigned int> pick(1, NetworkManager::LAST_FIRST_SEQUENCE);
    try
    {
        // std::random_device may throw where no source exists; the fallback seeds a generator from
        // the timer.
        std::random_device device;
        return static_cast<unsigned short>(pick(device));
    }
    catch (const std::exception&)
    {
        // No such source here: the clock is still no fixed start.
        std::mt19937 mixed(Thread::timer());
        return static_cast<unsigned short>(pick(mixed));
    }
}

// A proof or secret: uint64, low word first.
void encodeSecret(NetworkEncodeStream& stream, unsigned long long secret)
{
    // Low word first: 0x0000000200000001 encodes as 1 then 2.
    stream.encodeUInt32(static_cast<unsigned int>(secret));
    stream.encodeUInt32(static_cast<unsigned int>(secret >> 32));
}

unsigned long long decodeSecret(NetworkDecodeStream& stream)
{
    const unsigned long long low = stream.decodeUInt32();
    // The low word is decoded in its own statement so the read order does not depend on how the
    // operands of | are evaluated.
    return static_cast<unsigned long long>(stream.decodeUInt32()) << 32 | low;
}
} // namespace

NetworkManager::TNodeState::TNodeState()
    : state(DISCONNECTED), received(false), receiving(false), transmitSequence(0), firstSequence(0),
      receiveSequence(0), acknowledgeSequence(0), acknowledgedSequence(65535), objectIndex(0),
      transmitTime(0), receiveTime(0), acceptTime(0), secret(0), goodbyes(0), goodbyeTime(0), probePending(false), probeSequence(0),
      probeTime(0), capacity(LATENCY_SAMPLES), samples(LATENCY_SAMPLES, 0), index(0), count(0), sum(0),
      sumOfSquares(0)
{
}

unsigned int NetworkManager::TNodeState::getLatencyEstimate() const
{
    if (count < 1)
        return 0;
    // The mean of the samples in the ring, truncated to whole milliseconds.
    return static_cast<unsigned int>(sum / count);
}

unsigned int NetworkManager::TNodeState::getLatencyJitter() const
{
    if (count < 2)
        return 0;
    long long n = count;
    // Sample standard deviation from the running sums: samples 10 and 20 give 2·500 − 900 = 100,
    // divided by 2 is 50, whose root truncates to 7.
    long long spread = n * sumOfSquares - sum * sum;
    // Equal samples give a spread of 0; the guard keeps sqrt off zero and negative values.
    if (spread <= 0)
        return 0;
    return static_cast<unsigned int>(
        std::sqrt(static_cast<double>(spread) / static_cast<double>(n * (n - 1))));
}

NetworkManager::NetworkManager(unsigned int timeout, unsigned int updateInterval)
    : mTimeout(timeout), mUpdateInterval(updateInterval), mPacketsThisUpdate(0),
      mStrayPacketLog(Log::DEBUG, "unexpected packets ignored", STRAY_PACKET_LOG_INTERVAL),
      mInvalidDataLog(Log::ERROR, "packets of invalid data from peers", STRAY_PACKET_LOG_INTERVAL), mWalks(0),
      mBlanked(false)
{
    // Every counter and lastUpdateTime start at 0.
    std::memset(&mStatistics, 0, sizeof(mStatistics));
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::registerObject(NetworkObject* object, unsigned char id)
{
    // An id may be registered twice: decoding hands a chunk to every entry with that id, while
    // getNetworkObject returns the first.
    mObjects.emplace_back(id, object);
}

template <typename Match> void NetworkManager::removeObjects(Match match)
{
    // A live walk may be indexing mObjects, so erasing would shift its entries; they are set to
    // null instead and mBlanked marks that a sweep is due.
    if (mWalks > 0)
    {
        for (auto& entry : mObjects)
            if (entry.second && match(entry))
            {
                entry.second = nullptr;
                mBlanked = true;
            }
        return;
    }
    mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(), match), mObjects.end());
}

NetworkManager::RegistryWalk::~RegistryWalk()
{
    // Only the outermost walk sweeps: an inner walk's destructor leaves mWalks above 0 and
    // returns, and the sweep itself runs with mWalks at 0, so it erases.
    if (--mManager.mWalks > 0 || !mManager.mBlanked)
        return;
    mManager.mBlanked = false;
    mManager.removeObjects([](const std::pair<unsigned char, NetworkObject*>& entry)
                           { return !entry.second; });
}

void NetworkManager::unregisterObject(NetworkObject* object)
{
    removeObjects([object](const std::pair<unsigned char, NetworkObject*>& entry)
                  { return entry.second == object; });
}

void NetworkManager::unregisterObject(unsigned char id)
{
    removeObjects([id](const std::pair<unsigned char, NetworkObject*>& entry) { return entry.first == id; });
}

NetworkObject* NetworkManager::getNetworkObject(unsigned char id) const
{
    for (const auto& entry : mObjects)
        if (entry.first == id && entry.second)
            return entry.second;
    return nullptr;
}

bool NetworkManager::setPunchThroughServer(const std::string& text)
{
    return setServerAddress(text, "punch-through", mPunchThroughServer);
}

bool NetworkManager::setServerAddress(const std::string& text, const char* kind, NetworkLookup& address)
{
    if (text.empty())
    {
        // Empty text forgets the server, which counts as success.
        address.clear();
        return true;
    }
    // Only text that can never be an address fails here; a host name whose lookup started returns
    // true and may still fail later.
    if (!address.start(text))
    {
        Log::error("Invalid %s server address: %s", kind, text.c_str());
        return false;
    }
    return true;
}

void NetworkManager::resetStatistics()
{
    std::memset(&mStatistics, 0, sizeof(mStatistics));
}

void NetworkManager::resetNodeState(TNodeState& nodeState)
{
    nodeState.state = DISCONNECTED;
    nodeState.received = false;
    nodeState.receiving = false;
    // Each connection starts at a fresh random sequence; acknowledgedSequence sits one below it so
    // an acknowledgement of our first packet counts as newer.
    nodeState.transmitSequence = firstSequence();
    nodeState.firstSequence = nodeState.transmitSequence;
    nodeState.receiveSequence = 0;
    nodeState.acknowledgeSequence = 0;
    nodeState.acknowledgedSequence = static_cast<unsigned short>(nodeState.transmitSequence - 1);
    nodeState.objectIndex = 0;
    nodeState.transmitTime = 0;
    nodeState.receiveTime = 0;
    nodeState.acceptTime = 0;
    nodeState.secret = 0;
    nodeState.goodbyes = 0;
    nodeState.goodbyeTime = 0;
    nodeState.probePending = false;
    nodeState.probeSequence = 0;
    nodeState.probeTime = 0;
    nodeState.index = 0;
    nodeState.count = 0;
    nodeState.sum = 0;
    nodeState.sumOfSquares = 0;
}

void NetworkManager::encodeDataPacket(unsigned short node, NetworkEncodeStream& stream, unsigned int now,
                                      TNodeState& nodeState)
{
    // With too little room, nothing is written and the sequence, probe and object index stay as
    // they were.
    if (!stream.encodeTest(MIN_DATA_PACKET_ROOM))
        return;
    // Objects may have been removed since the last packet, so a stale round-robin index wraps to
    // the first.
    if (nodeState.objectIndex >= mObjects.size())
        nodeState.objectIndex = 0;

    unsigned int delay = now - nodeState.receiveTime;
    stream.encodeUInt16(nodeState.transmitSequence);
    stream.encodeUInt16(nodeState.acknowledgeSequence);
    // Milliseconds since we last accepted a packet from this peer, capped at UNKNOWN_DELAY; the
    // peer subtracts it from its round trip.
    stream.encodeUInt8(static_cast<unsigned char>(delay >= UNKNOWN_DELAY ? UNKNOWN_DELAY : delay));
    encodeSecret(stream, getTag(nodeState.secret));

    if (!mObjects.empty())
    {
        // The walk keeps an encode callback that unregisters objects from shifting the entries
        // this loop indexes.
        RegistryWalk walk(*this);
        // Starting where the last packet stopped means an object that did not fit goes first next
        // time: with objects 0, 1, 2 and object 2 overflowing after 0 and 1 wrote, the next packet
        // starts at 2.
        unsigned short start = nodeState.objectIndex;
        bool packetEmpty = true;
        do
        {
            // A chunk needs its header and at least one byte; with less room left the object
            // waits for the next packet rather than failing this one.
            if (stream.getRemaining() < CHUNK_HEADER_SIZE + 1)
                break;
            unsigned char id = mObjects[nodeState.objectIndex].first;
            NetworkObject* object = mObjects[nodeState.objectIndex].second;
            // The object writes past room left for the chunk header; id and length are encoded
            // afterward in front of its bytes, and skip moves over them.
            NetworkEncodeStream chunk(stream, CHUNK_HEADER_SIZE, 0);
            if (object)
                object->encodeNetworkData(node, chunk, nodeState.transmitSequence);
            NetworkStream::Result result = chunk.getResult();
            // An overflow after other chunks were written stops here without advancing, so this
            // object goes first in the next packet.
            if (result == NetworkStream::BUFFER_OVERFLOW && !packetEmpty)
                break;
            // An overflow in an empty packet can never fit, so the object is skipped rather than
            // stalling every packet.
            if (result == NetworkStream::BUFFER_OVERFLOW)
                Log::error("Network object %u data does not fit an empty packet: skipped",
                           static_cast<unsigned>(id));
            else if (result != NetworkStream::SUCCESS)
                Log::debug("Network object %u data encoding failed: %s", static_cast<unsigned>(id),
                           chunk.getResultText());
            else if (chunk.getOffset() > 0)
            {
                stream.encodeUInt8(id);
                stream.encodeUInt16(static_cast<unsigned short>(chunk.getOffset()));
                stream.skip(chunk.getOffset());
                packetEmpty = false;
            }
            nodeState.objectIndex =
                static_cast<unsigned short>((nodeState.objectIndex + 1) % mObjects.size());
        } while (nodeState.objectIndex != start);
    }

    // One probe at a time: the first packet sent while none is pending is timed until an
    // acknowledgement reaches it.
    if (!nodeState.probePending)
    {
        nodeState.probePending = true;
        nodeState.probeSequence = nodeState.transmitSequence;
        nodeState.probeTime = now;
    }
    ++nodeState.transmitSequence;
    // The window of what was sent stays whole however long the connection runs: counted in 16
    // bits, 65,536 packets sent would make it empty.
    if (static_cast<unsigned short>(nodeState.transmitSequence - nodeState.firstSequence) >= ACK_WINDOW)
        nodeState.firstSequence = static_cast<unsigned short>(nodeState.transmitSequence - ACK_WINDOW);
    nodeState.transmitTime = now;
}

void NetworkManager::transmitDataPacket(UDPSocket& socket, const NetworkAddress& address, unsigned short node,
                                        unsigned int now, TNodeState& nodeState)
{
    unsigned char packet[PACKET_SIZE];
    NetworkEncodeStream stream(packet, sizeof(packet));
    stream.encodeUInt8(PACKET_DATA);
    encodeDataPacket(node, stream, now, nodeState);
    if (stream.getResult() != NetworkStream::SUCCESS)
        Log::debug("Data packet encoding failed: %s", stream.getResultText());
    else if (socket.transmit(packet, stream.getOffset(), address))
        updateTransmitStatistics(1, stream.getOffset());
}

NetworkManager::PacketResult NetworkManager::decodeDataPacket(unsigned short node,
                                                              NetworkDecodeStream& stream, unsigned int now,
                                                              TNodeState& nodeState)
{
    // A header that does not decode changes nothing: a stray short datagram must not count
    // as a sign of life nor move the sequences. The caller has checked the tag (hasTag).
    if (stream.getResult() != NetworkStream::SUCCESS || stream.getRemaining() < DATA_HEADER_SIZE + TAG_SIZE)
        return PACKET_DROPPED;
    unsigned short sequence = stream.decodeUInt16();
    unsigned short acknowledged = stream.decodeUInt16();
    unsigned char delay = stream.decodeUInt8();
    stream.skip(TAG_SIZE);

    // Only a packet that acknowledges one we sent counts: anyone can claim a peer's address,
    // but only the peer reads what we send it.
    if (!isSent(acknowledged, nodeState))
    {
        if (nodeState.receiving && logStrayPacket())
            Log::debug("Data packet from node %u acknowledges %u, never sent: dropped",
                       static_cast<unsigned>(node), static_cast<unsigned>(acknowledged));
        return PACKET_DROPPED;
    }
    // Latency is updated before the sequence checks, so even a packet dropped below as old can
    // close the probe with an acknowledgement that passed isSent.
    updateLatencyEstimate(acknowledged, delay, now, nodeState);

    if (nodeState.received)
    {
        // Duplicates and older reordered packets go: with receiveSequence 100, packets 100 and 99
        // are dropped and 101 passes.
        if (!isSequenceNewer(sequence, nodeState.receiveSequence))
            return PACKET_DROPPED;
        const unsigned int lead = static_cast<unsigned short>(sequence - nodeState.receiveSequence);
        // The allowed jump grows with the time since the last accepted packet, so a peer back from
        // a long gap is still accepted.
        if (lead > getSequenceLead(now - nodeState.acceptTime))
        {
            if (logStrayPacket())
                Log::debug("Data packet from node %u runs %u ahead of the last accepted: dropped",
                           static_cast<unsigned>(node), lead);
            return PACKET_DROPPED;
        }
    }
    // A packet counts as a sign of life from here on, even if its chunks fail below.
    nodeState.receiveSequence = sequence;
    nodeState.received = true;
    nodeState.acceptTime = now;
    nodeState.receiving = true;

    RegistryWalk walk(*this);
    // Objects hear each newer acknowledgement once; a repeated or older one is not passed on
    // again.
    if (isSequenceNewer(acknowledged, nodeState.acknowledgedSequence))
    {
        for (size_t i = 0; i < mObjects.size(); ++i)
            if (NetworkObject* object = mObjects[i].second)
                object->acknowledgeNetworkData(node, acknowledged);
        nodeState.acknowledgedSequence = acknowledged;
    }

    bool complete = true;
    // Trailing bytes no longer than a chunk header are ignored.
    while (stream.getRemaining() > CHUNK_HEADER_SIZE)
    {
        unsigned char id = stream.decodeUInt8();
        unsigned short length = stream.decodeUInt16();
        // A length past the end stops reading; the packet keeps its sign of life but is not
        // acknowledged, so the peer's data comes again.
        if (length > stream.getRemaining())
            return PACKET_UNACKNOWLEDGED;
        // Objects only ever send chunks of one byte or more.
        if (length == 0)
            continue;
        // Every entry with this id reads the same bytes, each through its own sub-stream bounded
        // by length.
        for (size_t i = 0; i < mObjects.size(); ++i)
        {
            NetworkObject* object = mObjects[i].second;
            if (mObjects[i].first != id || !object)
                continue;
            NetworkDecodeStream chunk(stream, 0, length);
            object->decodeNetworkData(node, chunk, sequence);
            if (chunk.getResult() == NetworkStream::INVALID_DATA)
            {
                if (mInvalidDataLog.allow())
                    Log::error("Invalid data for network object %u from node %u", static_cast<unsigned>(id),
                               static_cast<unsigned>(node));
                // Invalid data ends the packet at once, unacknowledged; other chunk failures let
                // the rest decode but withhold acknowledgement.
                return PACKET_INVALID;
            }
            if (chunk.getResult() != NetworkStream::SUCCESS)
                complete = false;
        }
        // Chunks whose id matches no object are skipped by their length.
        stream.skip(length);
    }
    if (!complete)
        return PACKET_UNACKNOWLEDGED;
    // Only a fully decoded packet is acknowledged, and receiveTime set here is what the delay byte
    // of our next packet measures from.
    nodeState.acknowledgeSequence = sequence;
    nodeState.receiveTime = now;
    return PACKET_ACCEPTED;
}

unsigned int NetworkManager::getSequenceLead(unsigned int elapsed) const
{
    // The cap keeps a lead below half the 16-bit sequence space.
    const unsigned long long halfSpace = 32767;
    const unsigned int pace = getPace();
    // One packet every three quarters of the pace.
    const unsigned long long lead = SEQUENCE_LEAD + 4ull * elapsed / (3ull * pace);
    return static_cast<unsigned int>(std::min(lead, halfSpace));
}

bool NetworkManager::isSent(unsigned short acknowledged, const TNodeState& nodeState)
{
    // With transmitSequence 1000 and firstSequence 990, the window is 10: acknowledged 999 is 0
    // behind and 990 is 9, both sent; 989 is 10 behind and 1000 wraps to 65535, both rejected.
    const unsigned short count =
        static_cast<unsigned short>(nodeState.transmitSequence - nodeState.firstSequence);
    const unsigned short window = count < ACK_WINDOW ? count : ACK_WINDOW;
    const unsigned short behind = static_cast<unsigned short>(nodeState.transmitSequence - 1 - acknowledged);
    return behind < window;
}

void NetworkManager::transmitProofPacket(UDPSocket& socket, const NetworkAddress& address,
                                         unsigned short sequence, unsigned short acknowledged,
                                         unsigned long long proof, const unsigned char* data,
                                         unsigned int length)
{
    unsigned char packet[PACKET_SIZE];
    NetworkEncodeStream stream(packet, sizeof(packet));
    stream.encodeUInt8(PACKET_DATA);
    stream.encodeUInt16(sequence);
    stream.encodeUInt16(acknowledged);
    // The unknown delay keeps the receiver from taking a latency sample off a proof packet.
    stream.encodeUInt8(static_cast<unsigned char>(UNKNOWN_DELAY));
    encodeSecret(stream, proof);
    if (length > 0 && stream.encodeTest(length))
    {
        std::memcpy(packet + stream.getOffset(), data, length);
        stream.skip(length);
    }
    if (stream.getResult() != NetworkStream::SUCCESS)
    {
        Log::debug("Proof packet encoding failed: %s", stream.getResultText());
        return;
    }
    socket.transmit(packet, stream.getOffset(), address);
}

unsigned long long NetworkManager::readSecret(const unsigned char* data, unsigned int length,
                                              unsigned int offset)
{
    // Comparing length with offset first avoids an unsigned wrap; too short a packet yields 0.
    if (length < offset || length - offset < PROOF_SIZE)
        return 0;
    NetworkDecodeStream stream(data + offset, PROOF_SIZE);
    return decodeSecret(stream);
}

unsigned long long NetworkManager::drawSecret()
{
    try
    {
        std::random_device device;
        // Two draws of std::random_device, each an unsigned int, fill the high and low words.
        return static_cast<unsigned long long>(device()) << 32 | device();
    }
    catch (const std::exception&)
    {
        // No such source here: the clock is still no fixed number.
        std::mt19937_64 mixed(Thread::timer());
        return mixed();
    }
}

void NetworkManager::transmitDisconnectPacket(UDPSocket& socket, const NetworkAddress& address,
                                              unsigned int reason, unsigned long long secret)
{
    unsigned char packet[DISCONNECT_PACKET_SIZE];
    NetworkEncodeStream stream(packet, sizeof(packet));
    stream.encodeUInt8(PACKET_DISCONNECT);
    stream.encodeUInt32(reason);
    encodeSecret(stream, secret);
    if (stream.getResult() != NetworkStream::SUCCESS)
        Log::debug("Disconnect packet encoding failed: %s", stream.getResultText());
    else if (!socket.transmit(packet, stream.getOffset(), address))
        Log::debug("Disconnect packet sending failed");
}

void NetworkManager::sayGoodbye(UDPSocket& socket, const NetworkAddress& address, unsigned int reason,
                                unsigned int now, bool lingering, TNodeState& nodeState)
{
    // A lingering close sends one goodbye now and repeatGoodbye sends the rest GOODBYE_SPACING
    // apart; an immediate close sends all GOODBYE_COUNT at once.
    nodeState.goodbyes = lingering ? 1 : GOODBYE_COUNT;
    nodeState.goodbyeTime = now;
    for (unsigned int i = 0; i < nodeState.goodbyes; ++i)
        transmitDisconnectPacket(socket, address, reason, nodeState.secret);
}

void NetworkManager::repeatGoodbye(UDPSocket& socket, const NetworkAddress& address, unsigned int reason,
                                   unsigned int now, TNodeState& nodeState)
{
    // Nothing is repeated before sayGoodbye ran, after all goodbyes went out, or within
    // GOODBYE_SPACING of the last.
    if (nodeState.goodbyes == 0 || nodeState.goodbyes >= GOODBYE_COUNT ||
        now - nodeState.goodbyeTime < GOODBYE_SPACING)
        return;
    ++nodeState.goodbyes;
    nodeState.goodbyeTime = now;
    transmitDisconnectPacket(socket, address, reason, nodeState.secret);
}

bool NetworkManager::readDisconnect(const unsigned char* data, unsigned int length, unsigned int& reason,
                                    unsigned long long& secret)
{
    // The packet must hold the type byte, reason and secret; decoding starts after the type byte.
    if (length < DISCONNECT_PACKET_SIZE)
        return false;
    NetworkDecodeStream stream(data + 1, length - 1);
    reason = stream.decodeUInt32();
    secret = decodeSecret(stream);
    return stream.getResult() == NetworkStream::SUCCESS;
}

void NetworkManager::updateLatencyEstimate(unsigned short acknowledged, unsigned char delay, unsigned int now,
                                           TNodeState& nodeState)
{
    if (!nodeState.probePending)
        return;
    // A signed 16-bit distance handles wrap: with probe 500, acknowledgement 499 keeps waiting,
    // 500 gives a sample, and 502 ends the probe without one, since only packet 500's send time
    // was kept.
    short distance = static_cast<short>(static_cast<unsigned short>(acknowledged - nodeState.probeSequence));
    if (distance == 0 && delay != UNKNOWN_DELAY)
    {
        // Round trip less the time the peer held our packet: sent at 1000, answered at 1130 with
        // delay 30, the sample is 100.
        long long sample = static_cast<long long>(now - nodeState.probeTime) - delay;
        // A peer that claims to have held our packet longer than it was away gives no negative time.
        if (sample < 0)
            sample = 0;
        if (sample > 0x7FFFFFFF)
            sample = 0x7FFFFFFF;
        addLatencySample(static_cast<int>(sample), nodeState);
    }
    if (distance >= 0)
        nodeState.probePending = false;
}

void NetworkManager::addLatencySample(int sample, TNodeState& nodeState)
{
    if (nodeState.capacity < 1 || nodeState.samples.size() < static_cast<size_t>(nodeState.capacity))
        return;
    // The index moves before writing, so the first sample fills slot 1; once the ring is full, the
    // overwritten sample's share leaves both sums first.
    nodeState.index = (nodeState.index + 1) % nodeState.capacity;
    if (nodeState.count >= nodeState.capacity)
    {
        long long old = nodeState.samples[nodeState.index];
        nodeState.sum -= old;
        nodeState.sumOfSquares -= old * old;
    }
    else
        ++nodeState.count;
    nodeState.samples[nodeState.index] = sample;
    // Squares in 64 bits: a probe answered after more than 46 s would overflow 32.
    nodeState.sum += sample;
    nodeState.sumOfSquares += static_cast<long long>(sample) * sample;
}

void NetworkManager::updateTransmitStatistics(unsigned int packets, unsigned int bytes)
{
    mStatistics.transmittedPackets += packets;
    mStatistics.transmittedBytes += bytes;
}

void NetworkManager::updateReceiveStatistics(unsigned int packets, unsigned int bytes)
{
    mStatistics.receivedPackets += packets;
    mStatistics.receivedBytes += bytes;
}

void NetworkManager::updateTimedStatistics(unsigned int now)
{
    unsigned int elapsed = now - mStatistics.lastUpdateTime;
    // Rates are recomputed only once a second or more has passed since the last time.
    if (elapsed < 1000)
        return;
    auto rate = [elapsed](unsigned int total, unsigned int last)
    { return static_cast<unsigned int>(static_cast<unsigned long long>(total - last) * 1000 / elapsed); };
    mStatistics.transmittedBytesPerSecond =
        rate(mStatistics.transmittedBytes, mStatistics.lastTransmittedBytes);
    mStatistics.receivedBytesPerSecond = rate(mStatistics.receivedBytes, mStatistics.lastReceivedBytes);
    mStatistics.transmittedPacketsPerSecond =
        rate(mStatistics.transmittedPackets, mStatistics.lastTransmittedPackets);
    mStatistics.receivedPacketsPerSecond = rate(mStatistics.receivedPackets, mStatistics.lastReceivedPackets);
    mStatistics.lastTransmittedBytes = mStatistics.transmittedBytes;
    mStatistics.lastReceivedBytes = mStatistics.receivedBytes;
    mStatistics.lastTransmittedPackets = mStatistics.transmittedPackets;
    mStatistics.lastReceivedPackets = mStatistics.receivedPackets;
    mStatistics.lastUpdateTime = now;
}

bool NetworkManager::receivePacket(UDPSocket& socket, unsigned char* buffer, unsigned int& length)
{
    for (;;)
    {
        // The clock is read only every RECEIVE_CLOCK_STRIDE packets; once RECEIVE_BUDGET has
        // passed since mReceiveStart, reading stops and the rest waits in the socket.
        if (++mPacketsThisUpdate % RECEIVE_CLOCK_STRIDE == 0 &&
            Thread::timer() - mReceiveStart >= RECEIVE_BUDGET)
            return false;
        if (!socket.receive(buffer, RECEIVE_BUFFER_SIZE, length))
            return false;
        // Empty datagrams are skipped.
        if (length == 0)
            continue;
        // A datagram longer than any packet is logged and dropped rather than handled truncated.
        if (length > PACKET_SIZE)
        {
            if (logStrayPacket())
                Log::debug("Oversize packet of %u bytes from address: %s", length,
                           socket.getRemoteAddress().toString().c_str());
            continue;
        }
        return true;
    }
}

} // namespace brix
