#include "network/networkserver.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "toolkit/crc32.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <initializer_list>

namespace brix
{
namespace
{
unsigned long long rotate(unsigned long long value, int bits)
{
    return value << bits | value >> (64 - bits);
}

void sipRound(unsigned long long (&v)[4])
{
    v[0] += v[1];
    v[1] = rotate(v[1], 13) ^ v[0];
    v[0] = rotate(v[0], 32);
    v[2] += v[3];
    v[3] = rotate(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotate(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotate(v[1], 17) ^ v[2];
    v[2] = rotate(v[2], 32);
}

// SipHash-2-4 of 8-byte words under a 128-bit key: a proof no one can work out without the key.
unsigned long long keyedHash(const unsigned long long (&key)[2], std::initializer_list<unsigned long long> words)
{
    unsigned long long v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                               key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    auto compress = [&v](unsigned long long block)
    {
        v[3] ^= block;
        sipRound(v);
        sipRound(v);
        v[0] ^= block;
    };
    for (unsigned long long word : words)
        compress(word);
    compress(static_cast<unsigned long long>(8 * words.size()) << 56);
    v[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        sipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

} // namespace

NetworkServer::TClient::TClient() : node(NO_NODE), reason(0), connectTime(0) {}

NetworkServer::NetworkServer(unsigned short gameId, unsigned int maxClients, unsigned int timeout,
                             unsigned int updateInterval)
    : NetworkManager(timeout, updateInterval), mGameId(gameId), mLocalAddressHash(0), mMatchId(0),
      mAnnounceFlags(0), mAnnounceValue(0), mLastAnnounceTime(0), mVerificationCode(0), mAnnounceCount(0),
      mAnnounceStartTime(0), mListener(nullptr), mClients(maxClients), mRefusals(MAX_REFUSALS),
      mSpentProofs(MAX_SPENT_PROOFS),
      mFullLog(Log::DEBUG, "connection requests refused: every slot taken"),
      mBlindLog(Log::INFO, "clients dropped for acknowledging nothing"), mRunning(false)
{
}

NetworkServer::~NetworkServer() = default;

bool NetworkServer::setAnnounceServer(const std::string& text)
{
    // A new match maker is announced to on a schedule of its own, from when its address is known.
    mAnnounceScheduled = false;
    return setServerAddress(text, "announce", mAnnounceServer);
}

bool NetworkServer::start(unsigned short port, Listener* listener, const std::string& matchName,
                          const std::string& matchInfo, unsigned int announceFlags,
                          unsigned int announceValue)
{
    if (mRunning)
        return false;
    resetStatistics();
    if (!mSocket.open(port))
        return false;
    mSocket.setReceiveBufferSize(RECEIVE_BUFFER_BYTES);
    mKey[0] = drawSecret();
    mKey[1] = drawSecret();

    unsigned int now = Thread::timer();
    mLastUpdate = now;
    mMatchName = matchName;
    mMatchInfo = matchInfo;
    mAnnounceFlags = announceFlags;
    mAnnounceValue = announceValue;
    mVerificationCode = 0;
    mAnnounceCount = 0;
    scheduleAnnouncements(mAnnounceServer.getAddress(), now);
    mListener = listener;
    mRunning = true;
    return true;
}

void NetworkServer::stop(unsigned int reason)
{
    if (!mRunning)
        return;
    // Nothing lingers to repeat the goodbyes once the socket is closed: they go at once.
    for (TClient& client : mClients)
        if (client.nodeState.state == CONNECTED)
        {
            client.reason = reason;
            sayGoodbye(mSocket, client.address, reason, Thread::timer(), false, client.nodeState);
            client.nodeState.state = DISCONNECTING;
        }
    // The listener goes with this match: a lingering slot must not report its node, which the
    // next match may give to someone else, to the listener of a later start.
    for (TClient& client : mClients)
        client.node = NO_NODE;
    for (TRefusal& refusal : mRefusals)
        refusal.live = false;
    // The next start draws a new key: no proof of this one holds there.
    for (TSpentProof& spent : mSpentProofs)
        spent.live = false;
    mSocket.close();
    ++mMatchId;
    mListener = nullptr;
    mMatchName.clear();
    mRunning = false;
}

void NetworkServer::disconnect(unsigned short node, unsigned int reason, bool immediate)
{
    if (node == NO_NODE)
        return;
    int index = getClient(node);
    if (index < 0)
        return;
    TClient& client = mClients[index];
    if (client.nodeState.state == CONNECTED)
    {
        client.reason = reason;
        sayGoodbye(mSocket, client.address, reason, Thread::timer(), !immediate, client.nodeState);
        client.nodeState.state = DISCONNECTING;
    }
    // The listener may seat someone else on this node at once: the client's goodbye must not
    // reach it as that one's.
    client.node = NO_NODE;
    if (immediate)
    {
        freeClient(client);
        if (mListener)
            mListener->onClientDisconnect(node, client.address.toString(), reason);
    }
}

bool NetworkServer::isReceiving(unsigned short node) const
{
    const int index = node == NO_NODE ? -1 : getClient(node);
    return index >= 0 && mClients[index].nodeState.state == CONNECTED && mClients[index].nodeState.receiving;
}

void NetworkServer::update()
{
    unsigned int now = Thread::timer();
    const unsigned int step = now - mLastUpdate;
    mReadingClock += step < MAX_READING_STEP ? step : MAX_READING_STEP;
    mLastUpdate = now;
    unsigned char buffer[RECEIVE_BUFFER_SIZE];
    unsigned int length = 0;
    beginReceiving(now);
    while (receivePacket(mSocket, buffer, length))
        handlePacket(buffer, length, now);

    for (TClient& client : mClients)
        updateClient(client, now);

    const NetworkAddress announceServer = mAnnounceServer.getAddress();
    if (!mMatchName.empty() && announceServer.isValid())
    {
        // A match maker whose name was still being looked up at the start is announced to as
        // if the match had started when its address came.
        if (!mAnnounceScheduled)
            scheduleAnnouncements(announceServer, now);
        unsigned int since = now - mLastAnnounceTime;
        bool due = mAnnounceCount < FIRST_ANNOUNCE_COUNT ? since > FIRST_ANNOUNCE_INTERVAL
                                                         : since > ANNOUNCE_INTERVAL;
        if (due)
        {
            transmitAnnouncement();
            ++mAnnounceCount;
            mLastAnnounceTime = now;
        }
        else if (mVerificationCode == 0 && now - mAnnounceStartTime > VERIFICATION_TIMEOUT)
        {
            mMatchName.clear();
            if (mListener)
                mListener->onAnnounceVerification(false);
        }
    }
    updateTimedStatistics(Thread::timer());
    reportThrottledLines();
    mFullLog.report();
    mBlindLog.report();
}

void NetworkServer::handlePacket(const unsigned char* data, unsigned int length, unsigned int now)
{
    const NetworkAddress& sender = mSocket.getRemoteAddress();
    unsigned char type = data[0];

    if (type == PACKET_VERIFICATION)
    {
        if (sender != mAnnounceServer.getAddress())
        {
            if (logStrayPacket())
                Log::debug("Match verification packet from unexpected address: %s",
                           sender.toString().c_str());
            return;
        }
        NetworkDecodeStream stream(data + 1, length - 1);
        unsigned int code = stream.decodeUInt32();
        if (stream.getResult() != NetworkStream::SUCCESS)
        {
            Log::debug("Too small verification packet from address: %s", sender.toString().c_str());
            return;
        }
        // 0 is the announcement's "no code yet": it can never verify a match.
        if (code == mVerificationCode || code == 0)
            return;
        mVerificationCode = code;
        Log::info("Match verification code updated: %08X", code);
        if (mListener)
            mListener->onAnnounceVerification(true);
        return;
    }
    if (type == PACKET_PUNCH_THROUGH)
    {
        forwardNATPunchThrough(data, length);
        return;
    }

    const int index = getClient(sender);
    // A lingering connection only repeats its goodbye: a new handshake from its port is a stranger's.
    if (index < 0 ||
        (mClients[index].nodeState.state == DISCONNECTING && isOpening(sender, data, length, now)))
    {
        handleStranger(type, data, length, now);
        return;
    }

    TClient& client = mClients[index];
    if (type == PACKET_DATA)
    {
        // Nothing of a data packet is read before its tag: a forger of the client's address and
        // port who does not know it changes nothing, and is not answered.
        if (!hasTag(data, length, client.nodeState.secret))
        {
            // Its echo again (the client has not read our first packets yet; they are on their
            // way) is no data; a connection that ended is told again.
            const bool echo = length >= MIN_DATA_PACKET_SIZE &&
                              readSecret(data, length, TAG_OFFSET) == client.nodeState.secret;
            if (echo && client.nodeState.state == DISCONNECTING)
                transmitDisconnectPacket(mSocket, client.address, client.reason, client.nodeState.secret);
            else if (!echo && logStrayPacket())
                Log::debug("Data packet without its connection's tag from address: %s",
                           sender.toString().c_str());
            return;
        }
        if (client.nodeState.state == DISCONNECTING)
        {
            // Told again, to each packet that carries its tag, as it may never read a shorter one
            // than the goodbye: its port was seated, so it receives there, and it lingers only
            // DISCONNECT_LINGER ms.
            transmitDisconnectPacket(mSocket, client.address, client.reason, client.nodeState.secret);
            return;
        }
        updateReceiveStatistics(1, length);
        NetworkDecodeStream stream(data + 1, length - 1);
        if (decodeDataPacket(client.node, stream, now, client.nodeState) == PACKET_INVALID)
            dropClient(client, mInvalidDataReason);
        return;
    }
    if (type == PACKET_DISCONNECT)
    {
        unsigned int reason = 0;
        unsigned long long secret = 0;
        // Only the connection's holder knows its secret: a goodbye forged from its address does nothing.
        if (!readDisconnect(data, length, reason, secret) || secret != client.nodeState.secret)
        {
            if (logStrayPacket())
                Log::debug("Disconnect packet without its connection's secret from address: %s",
                           sender.toString().c_str());
            return;
        }
        const unsigned short node = client.node;
        const bool connected = client.nodeState.state == CONNECTED;
        freeClient(client);
        if (connected && mListener)
            mListener->onClientDisconnect(node, client.address.toString(), reason);
        return;
    }
    // A connect packet from a live connection's port: the port is the connection's until it ends.
    if (logStrayPacket())
        Log::debug("Unexpected packet %d for connected client from address: %s", type,
                   sender.toString().c_str());
}

bool NetworkServer::isOpening(const NetworkAddress& address, const unsigned char* data, unsigned int length,
                              unsigned int now) const
{
    unsigned long long proof = 0;
    unsigned int window = 0;
    return data[0] == PACKET_CONNECT || isOldEcho(address, data, length, now) ||
           readEcho(address, data, length, now, proof, window) != NO_ECHO;
}

void NetworkServer::handleStranger(unsigned char type, const unsigned char* data, unsigned int length,
                                   unsigned int now)
{
    const NetworkAddress& sender = mSocket.getRemoteAddress();
    unsigned long long proof = 0;
    unsigned int window = 0;
    const EchoKind echo = type == PACKET_DATA ? readEcho(sender, data, length, now, proof, window) : NO_ECHO;
    const int refusal = getRefusal(sender, now);
    if (refusal >= 0)
    {
        // Told again when it echoes the proof it was refused with, or a new one (with no more
        // bytes than came); never asked about again. A datagram from its port without one is
        // anybody's, and answered nothing.
        const bool refusedEcho = length >= MIN_DATA_PACKET_SIZE &&
                                 readSecret(data, length, TAG_OFFSET) == mRefusals[refusal].secret;
        if (type == PACKET_DATA && length >= DISCONNECT_PACKET_SIZE && (refusedEcho || echo != NO_ECHO))
            transmitDisconnectPacket(mSocket, sender, mRefusals[refusal].reason,
                                     echo == NO_ECHO ? mRefusals[refusal].secret : proof);
        return;
    }
    if (echo == REQUEST_ECHO)
    {
        seatClient(data, length, proof, window, now);
        return;
    }
    // A client of the last version echoed the proof for its address: it is told why it cannot
    // join, with that proof, which it takes as the secret of its refusal.
    if (echo == ADDRESS_ECHO)
    {
        if (mIncompatibleReason != 0)
            transmitDisconnectPacket(mSocket, sender, mIncompatibleReason, proof);
        return;
    }
    if (type == PACKET_DATA && isOldEcho(sender, data, length, now))
    {
        // A client of an older version read our answer: it is told why it cannot join, in its words.
        if (mIncompatibleReason != 0)
            transmitOldRefusal(sender, mIncompatibleReason);
        return;
    }
    // A request is answered with the proofs when it is as long as the answer, and as a client of
    // the last version reads it when it is as long as that; nothing is kept.
    if (type == PACKET_CONNECT && length >= OLD_ANSWER_SIZE)
    {
        transmitAnswer(sender, readSecret(data, length, 1), now, length >= ANSWER_SIZE);
        return;
    }
    // A shorter request is an older client's, which never padded its connect data to the answer.
    if (type == PACKET_CONNECT && length >= OLD_DISCONNECT_PACKET_SIZE && mIncompatibleReason != 0)
    {
        transmitOldRefusal(sender, mIncompatibleReason);
        return;
    }
    if (logStrayPacket())
        Log::debug("Unexpected packet %d from address: %s", type, sender.toString().c_str());
}

void NetworkServer::seatClient(const unsigned char* data, unsigned int length, unsigned long long proof,
                               unsigned int window, unsigned int now)
{
    const NetworkAddress& sender = mSocket.getRemoteAddress();
    // A connection of this port that lingers after its end makes way.
    const int lingering = getClient(sender);
    if (lingering >= 0)
        freeClient(mClients[lingering]);
    const int index = findFreeClient(now);
    if (index < 0)
    {
        if (mFullLog.allow())
            Log::debug("Connection request from address %s refused: every slot taken",
                       sender.toString().c_str());
        refuse(sender, mServerFullReason, proof, now);
        return;
    }
    NetworkDecodeStream connectData(data + PROOF_PACKET_SIZE, length - PROOF_PACKET_SIZE);
    unsigned int reason = 0;
    unsigned short node = NO_NODE;
    if (mListener)
        node = mListener->onClientConnect(sender.toString(), connectData, reason);
    if (node == NO_NODE)
    {
        // A refusal holds no slot, so that bad requests cannot keep good ones out.
        if (reason != UNANSWERED)
            refuse(sender, reason, proof, now);
        return;
    }
    // Seated once, never again: a late or replayed echo of this request is nobody's.
    spendProof(proof, window, now);
    NetworkDecodeStream header(data + 1, DATA_HEADER_SIZE);
    const unsigned short sequence = header.decodeUInt16();
    TClient& client = mClients[index];
    client.address = sender;
    client.node = node;
    client.reason = 0;
    client.connectTime = mReadingClock;
    TNodeState& state = client.nodeState;
    resetNodeState(state);
    state.state = CONNECTED;
    state.secret = proof;
    // Its echo is its first packet: ours acknowledge it, and its data comes after it.
    state.received = true;
    state.receiveSequence = sequence;
    state.acknowledgeSequence = sequence;
    state.acceptTime = now;
    state.receiveTime = now;
    // The first packet goes with the next update.
    state.transmitTime = now - MAX_PACKET_INTERVAL;
    updateReceiveStatistics(1, length);
}

unsigned long long NetworkServer::getAddressProof(const NetworkAddress& address, unsigned int window) const
{
    const unsigned long long word = static_cast<unsigned long long>(address.getAddress()) << 32 |
                                    static_cast<unsigned long long>(address.getPort()) << 16 |
                                    (window & 0xFFFF);
    return keyedHash(mKey, {word});
}

unsigned long long NetworkServer::getProof(const NetworkAddress& address, unsigned int window,
                                           unsigned long long nonce) const
{
    // The whole window, not its low bits: a proof seen on the path holds in no later window
    // before the clock wraps.
    const unsigned long long word = static_cast<unsigned long long>(address.getAddress()) << 32 |
                                    static_cast<unsigned long long>(address.getPort()) << 16;
    return keyedHash(mKey, {word, window, nonce});
}

NetworkServer::EchoKind NetworkServer::readEcho(const NetworkAddress& address, const unsigned char* data,
                                                unsigned int length, unsigned int now,
                                                unsigned long long& proof, unsigned int& window) const
{
    if (length < MIN_DATA_PACKET_SIZE || data[0] != PACKET_DATA)
        return NO_ECHO;
    proof = readSecret(data, length, TAG_OFFSET);
    // Every echo acknowledges the answer's sequence, the low bits of the address's proof: one keyed
    // hash a window sorts out all but one in 65,536 guesses before the proof is checked.
    const unsigned short acknowledged = static_cast<unsigned short>(data[3] | data[4] << 8);
    const unsigned int current = now / PROOF_WINDOW;
    for (unsigned int candidate : {current, current - 1})
    {
        const unsigned long long addressProof = getAddressProof(address, candidate);
        if (acknowledged != static_cast<unsigned short>(addressProof))
            continue;
        window = candidate;
        if (proof == addressProof)
            return ADDRESS_ECHO;
        if (length >= PROOF_PACKET_SIZE &&
            proof == getProof(address, candidate, readSecret(data, length, TAG_OFFSET + PROOF_SIZE)) &&
            !isSpent(proof, now))
            return REQUEST_ECHO;
    }
    return NO_ECHO;
}

bool NetworkServer::isSpent(unsigned long long proof, unsigned int now) const
{
    for (const TSpentProof& spent : mSpentProofs)
        if (spent.live && spent.proof == proof && now / PROOF_WINDOW - spent.window < 2)
            return true;
    return false;
}

void NetworkServer::spendProof(unsigned long long proof, unsigned int window, unsigned int now)
{
    const unsigned int current = now / PROOF_WINDOW;
    TSpentProof* chosen = &mSpentProofs[0];
    for (TSpentProof& spent : mSpentProofs)
    {
        if (!spent.live || current - spent.window >= 2)
        {
            chosen = &spent;
            break;
        }
        if (current - spent.window > current - chosen->window)
            chosen = &spent;
    }
    chosen->proof = proof;
    chosen->window = window;
    chosen->live = true;
}

bool NetworkServer::isOldEcho(const NetworkAddress& address, const unsigned char* data, unsigned int length,
                              unsigned int now) const
{
    if (length != 1 + DATA_HEADER_SIZE || data[0] != PACKET_DATA)
        return false;
    const unsigned short acknowledged = static_cast<unsigned short>(data[3] | data[4] << 8);
    const unsigned int window = now / PROOF_WINDOW;
    return acknowledged == static_cast<unsigned short>(getAddressProof(address, window)) ||
           acknowledged == static_cast<unsigned short>(getAddressProof(address, window - 1));
}

void NetworkServer::transmitAnswer(const NetworkAddress& address, unsigned long long nonce, unsigned int now,
                                   bool whole)
{
    const unsigned int window = now / PROOF_WINDOW;
    const unsigned long long addressProof = getAddressProof(address, window);
    unsigned char carried[NONCE_SIZE + PROOF_SIZE];
    const unsigned long long proof = getProof(address, window, nonce);
    for (unsigned int i = 0; i < NONCE_SIZE; ++i)
    {
        carried[i] = static_cast<unsigned char>(nonce >> (8 * i));
        carried[NONCE_SIZE + i] = static_cast<unsigned char>(proof >> (8 * i));
    }
    transmitProofPacket(mSocket, address, static_cast<unsigned short>(addressProof), 0, addressProof, carried,
                        whole ? NONCE_SIZE + PROOF_SIZE : NONCE_SIZE);
}

void NetworkServer::transmitOldRefusal(const NetworkAddress& address, unsigned int reason)
{
    unsigned char packet[OLD_DISCONNECT_PACKET_SIZE];
    NetworkEncodeStream stream(packet, sizeof(packet));
    stream.encodeUInt8(PACKET_DISCONNECT);
    stream.encodeUInt32(reason);
    mSocket.transmit(packet, stream.getOffset(), address);
}

void NetworkServer::updateClient(TClient& client, unsigned int now)
{
    TNodeState& state = client.nodeState;
    if (state.state == CONNECTED)
    {
        unsigned int answered = state.receiveTime - state.transmitTime;
        unsigned int quiet = now - state.transmitTime;
        if ((answered >= 1 && answered <= RECENT_TRAFFIC && quiet >= mUpdateInterval) ||
            quiet >= MAX_PACKET_INTERVAL)
            transmitDataPacket(mSocket, client.address, client.node, now, state);
        if (!state.receiving && mReadingClock - client.connectTime > RECEIVE_PROOF_TIMEOUT)
        {
            if (mBlindLog.allow())
                Log::info("Client %s dropped: it acknowledged nothing it was sent",
                          client.address.toString().c_str());
            dropClient(client, REASON_TIMEOUT);
        }
        else if (now - state.receiveTime > mTimeout)
        {
            unsigned short node = client.node;
            freeClient(client);
            if (mListener)
                mListener->onClientDisconnect(node, client.address.toString(), REASON_TIMEOUT);
        }
    }
    else if (state.state == DISCONNECTING)
    {
        repeatGoodbye(mSocket, client.address, client.reason, now, state);
        if (now - state.receiveTime >= DISCONNECT_LINGER &&
            (state.goodbyes == 0 || state.goodbyes >= GOODBYE_COUNT))
            freeClient(client);
    }
}

int NetworkServer::findFreeClient(unsigned int now) const
{
    int chosen = -1;
    for (size_t i = 0; i < mClients.size(); ++i)
    {
        const TNodeState& state = mClients[i].nodeState;
        if (state.state == DISCONNECTED)
            return static_cast<int>(i);
        // Lingering only repeats a goodbye: a newcomer may have the slot.
        if (state.state == DISCONNECTING &&
            (chosen < 0 || now - state.receiveTime > now - mClients[chosen].nodeState.receiveTime))
            chosen = static_cast<int>(i);
    }
    return chosen;
}

void NetworkServer::refuse(const NetworkAddress& address, unsigned int reason, unsigned long long secret,
                           unsigned int now)
{
    TRefusal* chosen = &mRefusals[0];
    for (TRefusal& refusal : mRefusals)
    {
        if (!refusal.live || now - refusal.time >= DISCONNECT_LINGER)
        {
            chosen = &refusal;
            break;
        }
        if (now - refusal.time > now - chosen->time)
            chosen = &refusal;
    }
    chosen->address = address;
    chosen->reason = reason;
    chosen->secret = secret;
    chosen->time = now;
    chosen->live = true;
    transmitDisconnectPacket(mSocket, address, reason, secret);
}

int NetworkServer::getRefusal(const NetworkAddress& address, unsigned int now) const
{
    for (size_t i = 0; i < mRefusals.size(); ++i)
        if (mRefusals[i].live && now - mRefusals[i].time < DISCONNECT_LINGER &&
            mRefusals[i].address == address)
            return static_cast<int>(i);
    return -1;
}

int NetworkServer::getClient(const NetworkAddress& address) const
{
    for (size_t i = 0; i < mClients.size(); ++i)
        if (mClients[i].nodeState.state != DISCONNECTED && mClients[i].address == address)
            return static_cast<int>(i);
    return -1;
}

int NetworkServer::getClient(unsigned short node) const
{
    for (size_t i = 0; i < mClients.size(); ++i)
        if (mClients[i].nodeState.state != DISCONNECTED && mClients[i].node == node)
            return static_cast<int>(i);
    return -1;
}

void NetworkServer::freeClient(TClient& client)
{
    client.nodeState.state = DISCONNECTED;
    client.node = NO_NODE;
}

void NetworkServer::dropClient(TClient& client, unsigned int reason)
{
    unsigned short node = client.node;
    client.reason = reason;
    sayGoodbye(mSocket, client.address, reason, Thread::timer(), true, client.nodeState);
    client.nodeState.state = DISCONNECTING;
    client.node = NO_NODE;
    if (mListener)
        mListener->onClientDisconnect(node, client.address.toString(), reason);
}

void NetworkServer::scheduleAnnouncements(const NetworkAddress& announceServer, unsigned int now)
{
    mLocalAddressHash = 0;
    if (announceServer.isValid())
    {
        unsigned int local = UDPSocket::getLocalAddressTo(announceServer).getAddress();
        unsigned char bytes[4] = {static_cast<unsigned char>(local), static_cast<unsigned char>(local >> 8),
                                  static_cast<unsigned char>(local >> 16),
                                  static_cast<unsigned char>(local >> 24)};
        CRC32 crc(0);
        crc.addRaw(bytes, sizeof(bytes));
        mLocalAddressHash = static_cast<unsigned short>(crc.getChecksumInteger() & 0xFFFF);
    }
    // The first announcement goes out one interval after the start.
    mLastAnnounceTime = now;
    mAnnounceStartTime = now;
    mAnnounceScheduled = announceServer.isValid();
}

void NetworkServer::transmitAnnouncement()
{
    unsigned char buffer[PACKET_SIZE];
    NetworkEncodeStream stream(buffer, sizeof(buffer));
    stream.encodeUInt8(PACKET_ANNOUNCEMENT);
    stream.encodeUInt16(mGameId);
    stream.encodeUInt16(mLocalAddressHash);
    stream.encodeUInt8(mMatchId);
    stream.encodeString(mMatchName);
    stream.encodeString(mMatchInfo);
    stream.encodeUInt32(mAnnounceFlags);
    stream.encodeUInt32(mAnnounceValue);
    stream.encodeUInt32(mVerificationCode);
    if (stream.getResult() != NetworkStream::SUCCESS)
    {
        Log::debug("Announcement packet encoding failed: %s", stream.getResultText());
        return;
    }
    if (!mSocket.transmit(buffer, stream.getOffset(), mAnnounceServer.getAddress()))
        Log::debug("Announcement packet sending failed");
}

void NetworkServer::forwardNATPunchThrough(const unsigned char* data, unsigned int length)
{
    // Two invalid addresses are unequal: nobody is heard while the name is looked up.
    if (mSocket.getRemoteAddress() != mPunchThroughServer.getAddress())
    {
        if (logStrayPacket())
            Log::debug("Ignoring NAT punch-through packet from unexpected address");
        return;
    }
    NetworkDecodeStream stream(data + 1, length - 1);
    unsigned short portA = stream.decodeUInt16();
    unsigned int addressA = stream.decodeUInt32();
    stream.decodeUInt16();
    stream.decodeUInt32();
    if (stream.getResult() != NetworkStream::SUCCESS)
    {
        Log::debug("NAT punch-through packet decoding failed: %s", stream.getResultText());
        return;
    }
    if (stream.getRemaining() > 0)
    {
        Log::debug("Excess data in received NAT punch-through packet");
        return;
    }
    mSocket.transmit(data, length, NetworkAddress(addressA, portA));
}
} // namespace brix
