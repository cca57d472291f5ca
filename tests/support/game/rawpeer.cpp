/*
 * Plays a joining client by hand over loopback UDP, so tests can drive a game server's connection
 * layer and event stream from outside. Every RawPeer registers in one shared list under one mutex,
 * and a background thread started by the first constructor and joined by the last destructor calls
 * poll() on each peer about every millisecond. poll() drains the socket without blocking: it
 * answers host proofs at once through prove() and queues everything else in mWaiting. receive()
 * keeps only data carrying the seated connection's tag and feeds its event chunks through read()
 * into a message queue whose Collector stores each message. Members marked as needing the caller
 * to hold gLock (poll, prove, sendData, transmit, read) rely on the public method or the answering
 * thread that calls them.
 */
#include "support/game/rawpeer.h"
#include "support/loopback.h"

#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/server.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkmanager.h"

#include "toolkit/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
namespace
{
// Room for one received datagram and for an encoded request or event; a longer datagram is cut to
// this length by recv.
const unsigned int STREAM_ROOM = 1024;
// A proof is used while younger than this (the host takes it for four seconds at least), and a
// peer not connecting asks for a fresh one this often.
const unsigned int PROOF_AGE = 3000;
// poll() also spaces its probes at least a quarter of this apart, 500 ms.
const unsigned int PROOF_REFRESH = 2000;

// One thread answers the host's proofs for every raw peer, as each peer's own machine would at
// once, so that a test that drives the host alone still sees the peer seated.
std::mutex gLock;
// Raw pointers, each removed by its peer's destructor under gLock before the peer is gone, so the
// answering thread never polls a dead peer.
std::vector<RawPeer*> gPeers;
std::thread gAnswerer;
// Cleared by the last destructor; the answering thread checks it each round and returns once it is
// false.
bool gAnswering = false;

// A uint64 of a packet at that offset, low byte first; 0 past its end.
unsigned long long secretAt(const unsigned char* data, unsigned int length, unsigned int offset)
{
    // Bytes are gathered from offset+7 down to offset, shifting left each time, so the first byte
    // ends lowest: bytes 01 02 then six zeros give 0x0201. The bound is tested before each byte,
    // so a packet too short for all eight yields 0.
    unsigned long long value = 0;
    for (unsigned int i = 8; i-- > 0 && offset + 8 <= length;)
        value = value << 8 | data[offset + i];
    return value;
}

// Inverse of secretAt: eight bytes, lowest first.
void appendSecret(std::vector<unsigned char>& packet, unsigned long long secret)
{
    for (unsigned int i = 0; i < 8; ++i)
        packet.push_back(static_cast<unsigned char>(secret >> (8 * i)));
}
} // namespace

// The lock is released before sleeping so test threads calling the public methods get their turn
// between rounds.
void RawPeer::answerProofs()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(gLock);
            if (!gAnswering)
                return;
            for (RawPeer* peer : gPeers)
                peer->poll();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RawPeer::poll()
{
    unsigned char buffer[STREAM_ROOM];
    const unsigned int now = brix::Thread::timer();
    for (;;)
    {
        // A socket that failed to bind counts as having nothing to read, and an empty queue (or
        // any error) ends the loop.
        const ssize_t received = mHandle >= 0 ? ::recv(mHandle, buffer, sizeof(buffer), MSG_DONTWAIT) : -1;
        if (received < 0)
            break;
        // A blind peer drops everything it receives, so it neither keeps, reads nor answers
        // anything.
        if (received == 0 || mBlind)
            continue;
        const unsigned int length = static_cast<unsigned int>(received);
        // At least five bytes are needed before the sequence in bytes 1 and 2 is read below;
        // anything else is queued untouched for receive().
        if (buffer[0] != brix::NetworkManager::PACKET_DATA || length < 5)
        {
            mWaiting.emplace_back(buffer, buffer + length);
            continue;
        }
        // For host data this is the connection tag; for a proof answer its low 16 bits repeat the
        // packet's sequence. It is 0 when the packet is too short.
        const unsigned long long addressProof = secretAt(buffer, length, brix::NetworkManager::TAG_OFFSET);
        const unsigned short sequence = static_cast<unsigned short>(buffer[1] | buffer[2] << 8);
        // A proof answer is told apart by its exact size and by its sequence, say 0x1234, matching
        // the low 16 bits of that value. It is taken only while not seated or while not
        // connecting, so a seated connection's data is never mistaken for one.
        if ((!mSeated || mConnectData.empty()) && length == brix::NetworkManager::ANSWER_SIZE &&
            sequence == static_cast<unsigned short>(addressProof))
        {
            // The host's proof for its request: echoed at once with the connect data when connecting.
            mProof = secretAt(buffer, length, brix::NetworkManager::OLD_ANSWER_SIZE);
            // The nonce follows the proof, starting PROOF_SIZE bytes after the tag offset.
            mProofNonce = secretAt(buffer, length, brix::NetworkManager::TAG_OFFSET + brix::NetworkManager::PROOF_SIZE);
            mAnswer = sequence;
            mProofTime = now;
            mHasProof = true;
            if (!mConnectData.empty())
                prove();
            continue;
        }
        // Each echo sent on this connection is tried, since the host may have seated any of them.
        if (!mSeated && !mConnectData.empty())
        {
            // Seated: the host's data carries the tag of the echo it seated, whose proof is the
            // connection's secret. The first packet is acknowledged at once, and what waited for it goes.
            for (const auto& echo : mEchoes)
                if (addressProof == brix::NetworkManager::getTag(echo.second))
                {
                    // From here mProof is the connection's secret; receive() and sendData() use
                    // its tag.
                    mSeated = true;
                    mProof = echo.second;
                }
            if (mSeated)
            {
                // Acknowledging the seating packet at once shows the host this peer receives at
                // its address.
                mNewest = mAcknowledged = sequence;
                mShown = true;
                // Swapped out first: sendData() now sees the peer seated and sends each held block
                // instead of holding it again.
                std::vector<Bytes> held;
                held.swap(mHeld);
                for (const Bytes& messages : held)
                    sendData({messages});
            }
        }
        // Every data packet other than a proof answer, the seating one included, still waits for
        // receive() to read.
        mWaiting.emplace_back(buffer, buffer + length);
    }
    // Not connecting: a proof kept fresh, so that connect is seated by the host's next update.
    if (mConnectData.empty() && !mBlind && (!mHasProof || now - mProofTime >= PROOF_REFRESH) &&
        now - mProbeTime >= PROOF_REFRESH / 4)
    {
        // Example: a proof taken at 1000 ms is refreshed from 3000 ms on. The probe is a connect
        // packet with no connect data, whose answer replaces mProof.
        mProbeTime = now;
        const Bytes probe = connectPacket({});
        transmit(probe.data(), static_cast<unsigned int>(probe.size()));
    }
}

bool RawPeer::seated() const
{
    std::lock_guard<std::mutex> lock(gLock);
    return mSeated;
}

void RawPeer::acknowledge()
{
    std::lock_guard<std::mutex> lock(gLock);
    // Before anything was read on this connection its packets go on echoing the proof.
    if (mShown)
        mAcknowledged = mNewest;
}

void RawPeer::acknowledgeAll(bool on)
{
    std::lock_guard<std::mutex> lock(gLock);
    mAcknowledgingAll = on;
}

void RawPeer::setBlind(bool blind)
{
    std::lock_guard<std::mutex> lock(gLock);
    mBlind = blind;
}

// The echo's layout is type, its own next sequence, the answer's sequence as acknowledgement,
// UNKNOWN_DELAY, the proof and its nonce, then the connect data unless bare.
void RawPeer::prove()
{
    // Until it reads the host's data, its packets acknowledge the answer, which the host never sent
    // on the connection: they count for nothing.
    mAcknowledged = mAnswer;
    Bytes echo = {brix::NetworkManager::PACKET_DATA,          static_cast<unsigned char>(++mSequence),
                  static_cast<unsigned char>(mSequence >> 8), static_cast<unsigned char>(mAnswer),
                  static_cast<unsigned char>(mAnswer >> 8),   brix::NetworkManager::UNKNOWN_DELAY};
    appendSecret(echo, mProof);
    appendSecret(echo, mProofNonce);
    if (!mBare)
        echo.insert(echo.end(), mConnectData.begin(), mConnectData.end());
    transmit(echo.data(), static_cast<unsigned int>(echo.size()));
    mLastEcho = echo;
    // Kept so poll() can match the tag of the host's first data against every proof echoed on this
    // connection.
    mEchoes.emplace_back(mSequence, mProof);
}

// The port is left zero, so the system picks one for the socket. On a failed bind the socket is
// closed and mHandle stays -1, which makes transmit() and poll() do nothing.
RawPeer::RawPeer(unsigned short serverPort, const std::string& host) : mServerPort(serverPort)
{
    mHandle = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &local.sin_addr);
    if (mHandle >= 0 && ::bind(mHandle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        ::close(mHandle);
        mHandle = -1;
    }
    std::lock_guard<std::mutex> lock(gLock);
    gPeers.push_back(this);
    // A thread object left over is joined first, since assigning to a joinable std::thread ends
    // the program.
    if (!gAnswering)
    {
        if (gAnswerer.joinable())
            gAnswerer.join();
        gAnswering = true;
        gAnswerer = std::thread(answerProofs);
    }
}

// The thread is joined outside gLock because it takes gLock each round; joining while holding it
// would never return.
RawPeer::~RawPeer()
{
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(gLock);
        gPeers.erase(std::remove(gPeers.begin(), gPeers.end(), this), gPeers.end());
        if (gPeers.empty())
        {
            gAnswering = false;
            ended.swap(gAnswerer);
        }
    }
    if (ended.joinable())
        ended.join();
    if (mHandle >= 0)
        ::close(mHandle);
}

void RawPeer::transmit(const unsigned char* data, unsigned int length)
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(mServerPort);
    server.sin_addr.s_addr = htonl(LOOPBACK);
    if (mHandle >= 0)
        ::sendto(mHandle, data, length, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
}

// The peer state is reset under the lock because the answering thread may be in poll() at the same
// time.
void RawPeer::connect(const std::string& password, unsigned int protocolVersion, bool withRequest)
{
    std::lock_guard<std::mutex> lock(gLock);
    mBare = !withRequest;
    mWaiting.clear();
    mHeld.clear();
    mEchoes.clear();
    // A new connection numbers its packets and blocks afresh: the server takes neither block 0
    // nor a packet not newer than its start.
    mSequence = 0;
    mBlock = 0;
    mNewest = mAcknowledged = 0;
    mHeard = false;
    mShown = false;
    mSeated = false;
    mReason = 0;
    mMessages.clear();
    // A new message queue per connection, so block numbering and messages read restart with it.
    mStream = std::make_unique<brix::NetworkMessageQueue>(0, game::EventProxy::QUEUE_BUFFER_SIZE,
                                                          game::EventProxy::QUEUE_BLOCK_SIZE);
    // Set before prove() can run, because the echo carries it and poll() echoes a late answer only
    // while it is non-empty.
    mConnectData = request(protocolVersion, password);
    const Bytes packet = connectPacket(mConnectData);
    transmit(packet.data(), static_cast<unsigned int>(packet.size()));
    // With a proof younger than 3000 ms in hand, the echo goes at once; otherwise poll() sends it
    // when the host answers the connect packet.
    if (mHasProof && !mBlind && brix::Thread::timer() - mProofTime < PROOF_AGE)
        prove();
}

RawPeer::Bytes RawPeer::connectPacket(const Bytes& connectData)
{
    // A new nonce for every request, as a client draws one for every connection (a proof is made
    // for one request, and seats once); it never checks that an answer carries it back.
    static std::atomic<unsigned long long> nonces{1};
    const unsigned long long nonce = nonces++;
    Bytes packet = {brix::NetworkManager::PACKET_CONNECT};
    appendSecret(packet, nonce);
    packet.insert(packet.end(), connectData.begin(), connectData.end());
    // Zeros pad the packet up to ANSWER_SIZE; a longer packet is left as it is.
    packet.resize(std::max<size_t>(packet.size(), brix::NetworkManager::ANSWER_SIZE));
    return packet;
}

RawPeer::Bytes RawPeer::request(unsigned int protocolVersion, const std::string& password)
{
    unsigned char buffer[STREAM_ROOM];
    brix::NetworkEncodeStream stream(buffer, sizeof(buffer));
    // Encoded as application version, protocol version, then password.
    stream.encodeUInt32(game::Server::APPLICATION_VERSION);
    stream.encodeUInt32(protocolVersion);
    stream.encodeString(password);
    return Bytes(buffer, buffer + stream.getOffset());
}

void RawPeer::sendRefused(unsigned short serverPort, const std::string& host)
{
    // Protocol version one past the server's, on a separate socket that is bound, sent from once
    // and closed, so nothing is ever read back.
    const Bytes packet = connectPacket(request(game::Server::PROTOCOL_VERSION + 1, ""));
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(LOOPBACK);
    if (handle >= 0 && ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0)
        ::sendto(handle, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&server),
                 sizeof(server));
    if (handle >= 0)
        ::close(handle);
}

std::string RawPeer::address() const
{
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    // Gives "" when there is no socket or its name cannot be read.
    if (mHandle < 0 || ::getsockname(mHandle, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return "";
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

void RawPeer::sendRaw(const Bytes& datagram)
{
    std::lock_guard<std::mutex> lock(gLock);
    transmit(datagram.data(), static_cast<unsigned int>(datagram.size()));
}

RawPeer::Bytes RawPeer::goodbye() const
{
    std::lock_guard<std::mutex> lock(gLock);
    // The reason sits in the low byte of a four-byte little-endian field, the layout receive()
    // reads disconnect reasons from; the full proof follows, not its tag.
    Bytes goodbye = {brix::NetworkManager::PACKET_DISCONNECT, game::Server::REASON_CLIENT_SHUTDOWN, 0, 0, 0};
    appendSecret(goodbye, mProof);
    return goodbye;
}

RawPeer::Bytes RawPeer::lastEcho() const
{
    std::lock_guard<std::mutex> lock(gLock);
    return mLastEcho;
}

void RawPeer::leave()
{
    // Taken before locking, because goodbye() locks gLock itself and std::mutex cannot be taken
    // twice by one thread.
    const Bytes goodbye = this->goodbye();
    std::lock_guard<std::mutex> lock(gLock);
    transmit(goodbye.data(), static_cast<unsigned int>(goodbye.size()));
    // No longer connecting, it keeps a fresh proof for its next connect: the one it held is spent.
    mConnectData.clear();
    mHasProof = false;
}

RawPeer::Bytes RawPeer::event(unsigned int id, unsigned int a, unsigned int b, const std::string& text)
{
    unsigned char buffer[STREAM_ROOM];
    // Two bytes are kept free at the front for the length prefix.
    brix::NetworkEncodeStream stream(buffer + 2, sizeof(buffer) - 2);
    stream.encodeUInt8(static_cast<unsigned char>(id));
    stream.encodeUIntVar(a);
    stream.encodeUIntVar(b);
    stream.encodeString(text);
    if (id >= game::EventProxy::FIRST_SYSTEM_EVENT)
        stream.encodeRaw(nullptr, 0);
    // The prefix holds the encoded length without its own two bytes, lowest byte first.
    const unsigned int length = stream.getOffset();
    buffer[0] = static_cast<unsigned char>(length);
    buffer[1] = static_cast<unsigned char>(length >> 8);
    return Bytes(buffer, buffer + length + 2);
}

void RawPeer::send(const std::vector<Bytes>& messages)
{
    std::lock_guard<std::mutex> lock(gLock);
    sendData(messages);
}

void RawPeer::sendData(const std::vector<Bytes>& messages)
{
    Bytes block;
    for (const Bytes& message : messages)
        block.insert(block.end(), message.begin(), message.end());
    // As a client sends nothing but its echo before it is seated, what it says waits for that.
    if (!mConnectData.empty() && !mSeated && !mBlind)
    {
        if (!block.empty())
            mHeld.push_back(block);
        return;
    }
    // Each data packet takes a new sequence, whether or not it carries messages.
    ++mSequence;
    Bytes packet = {brix::NetworkManager::PACKET_DATA,
                    static_cast<unsigned char>(mSequence),
                    static_cast<unsigned char>(mSequence >> 8),
                    static_cast<unsigned char>(mAcknowledged),
                    static_cast<unsigned char>(mAcknowledged >> 8),
                    brix::NetworkManager::UNKNOWN_DELAY};
    appendSecret(packet, brix::NetworkManager::getTag(mProof));
    if (!block.empty())
    {
        // The chunk's length counts the block number byte as well: messages totalling 10 bytes
        // give 11.
        const unsigned int length = static_cast<unsigned int>(block.size()) + 1;
        packet.push_back(game::Server::OBJECT_EVENTS);
        packet.push_back(static_cast<unsigned char>(length));
        packet.push_back(static_cast<unsigned char>(length >> 8));
        // Incremented before use, so after connect() reset it to 0 the first block is numbered 1.
        packet.push_back(++mBlock);
        packet.insert(packet.end(), block.begin(), block.end());
    }
    transmit(packet.data(), static_cast<unsigned int>(packet.size()));
}

void RawPeer::receive()
{
    std::lock_guard<std::mutex> lock(gLock);
    poll();
    std::vector<Bytes> waiting;
    // Swapped out so that every queued datagram is handled once.
    waiting.swap(mWaiting);
    for (const Bytes& datagram : waiting)
    {
        const unsigned char* buffer = datagram.data();
        const unsigned int length = static_cast<unsigned int>(datagram.size());
        // Set for any datagram at all, even one from another connection or a refused one.
        mHeard = true;
        // Only its connection's data is read.
        if (buffer[0] == brix::NetworkManager::PACKET_DATA &&
            secretAt(buffer, length, brix::NetworkManager::TAG_OFFSET) == brix::NetworkManager::getTag(mProof))
        {
            mNewest = static_cast<unsigned short>(buffer[1] | buffer[2] << 8);
            // The first packet read is always acknowledged; later ones only when acknowledging
            // all, otherwise acknowledge() moves the value.
            if (mAcknowledgingAll || !mShown)
                mAcknowledged = mNewest;
            mShown = true;
            read(buffer, length);
        }
        // Bytes 1 to 4 give the reason as a 32-bit value, lowest byte first.
        if (buffer[0] == brix::NetworkManager::PACKET_DISCONNECT && length >= 5)
            mReason =
                buffer[1] | buffer[2] << 8 | buffer[3] << 16 | static_cast<unsigned int>(buffer[4]) << 24;
    }
}

void RawPeer::read(const unsigned char* data, unsigned int length)
{
    // Nothing is read before the first connect() creates the queue, or from a packet shorter than
    // a data header.
    if (!mStream || length < brix::NetworkManager::MIN_DATA_PACKET_SIZE)
        return;
    const unsigned short sequence = static_cast<unsigned short>(data[1] | data[2] << 8);
    brix::NetworkDecodeStream packet(data + brix::NetworkManager::MIN_DATA_PACKET_SIZE,
                                     length - brix::NetworkManager::MIN_DATA_PACKET_SIZE);
    // Each chunk is a one-byte id and a 16-bit size; the loop ends when no more than a header's
    // worth remains, and a chunk claiming more than what is left ends the reading.
    while (packet.getRemaining() > brix::NetworkManager::CHUNK_HEADER_SIZE)
    {
        const unsigned char id = packet.decodeUInt8();
        const unsigned short size = packet.decodeUInt16();
        if (size > packet.getRemaining())
            return;
        if (id == game::Server::OBJECT_EVENTS)
        {
            // Only the event stream's chunks are decoded, under the packet's sequence; the queue
            // then hands whole messages to mCollector, which appends each to mMessages. Other
            // chunks are skipped by size.
            brix::NetworkDecodeStream chunk(packet, 0, size);
            mStream->decodeNetworkData(0, chunk, sequence);
            mStream->receive(&mCollector);
        }
        packet.skip(size);
    }
}
} // namespace test
