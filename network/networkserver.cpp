#include "network/networkserver.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "toolkit/crc32.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <exception>
#include <random>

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

// SipHash-2-4 of one 8-byte word under a 128-bit key: a proof no one can work out without the key.
unsigned long long keyedHash(const unsigned long long (&key)[2], unsigned long long word)
{
    unsigned long long v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                               key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    const unsigned long long last = 8ull << 56;
    for (unsigned long long block : {word, last})
    {
        v[3] ^= block;
        sipRound(v);
        sipRound(v);
        v[0] ^= block;
    }
    v[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        sipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

unsigned long long drawKey()
{
    try
    {
        std::random_device device;
        return static_cast<unsigned long long>(device()) << 32 | device();
    }
    catch (const std::exception&)
    {
        std::mt19937_64 mixed(Thread::timer());
        return mixed();
    }
}
} // namespace

NetworkServer::TClient::TClient() : node(NO_NODE), reason(0), connectTime(0) {}

NetworkServer::NetworkServer(unsigned short gameId, unsigned int maxClients, unsigned int timeout,
                             unsigned int updateInterval)
    : NetworkManager(timeout, updateInterval), mGameId(gameId), mLocalAddressHash(0), mMatchId(0),
      mAnnounceFlags(0), mAnnounceValue(0), mLastAnnounceTime(0), mVerificationCode(0), mAnnounceCount(0),
      mAnnounceStartTime(0), mListener(nullptr), mClients(maxClients), mRefusals(MAX_REFUSALS),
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
    mKey[0] = drawKey();
    mKey[1] = drawKey();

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
    for (TClient& client : mClients)
        disconnect(client.node, reason, false);
    // The listener goes with this match: a lingering slot must not report its node, which the
    // next match may give to someone else, to the listener of a later start.
    for (TClient& client : mClients)
    {
        client.node = NO_NODE;
        if (client.nodeState.state == CONNECTING)
            freeClient(client);
    }
    for (TRefusal& refusal : mRefusals)
        refusal.live = false;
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
    if (client.nodeState.state == CONNECTING || client.nodeState.state == CONNECTED)
    {
        client.reason = reason;
        transmitDisconnectPacket(client.address, reason);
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
    return index >= 0 && mClients[index].nodeState.state == CONNECTED;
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

    int index = getClient(sender);
    if (index < 0)
    {
        handleStranger(type, data, length, now);
        return;
    }

    TClient& client = mClients[index];
    if (isRestarting(client, now) && (type == PACKET_CONNECT || type == PACKET_DATA))
    {
        const unsigned short acknowledged = type == PACKET_DATA ? peekAcknowledgement(data, length) : 0;
        if (type == PACKET_CONNECT)
        {
            // The peer starts anew from this address and port: proven as a stranger is, nothing kept.
            transmitHeaderPacket(mSocket, sender, getCookie(sender, now / COOKIE_WINDOW), 0);
            return;
        }
        if (isCookie(sender, acknowledged, now) && !isSent(acknowledged, client.nodeState))
        {
            // Only a peer that receives here can echo the proof: the old connection ends with
            // its goodbye's reason, or as timed out, and the new one takes its place.
            const unsigned short node = client.node;
            const unsigned int reason =
                client.nodeState.disconnectPending ? client.nodeState.disconnectReason : REASON_TIMEOUT;
            freeClient(client);
            if (mListener)
                mListener->onClientDisconnect(node, client.address.toString(), reason);
            handleStranger(type, data, length, now);
            return;
        }
    }
    // A client repeats its connect data until it is answered: only the first is asked about.
    if (type == PACKET_CONNECT && client.nodeState.state == CONNECTING)
    {
        seatClient(client, data, length, now);
        return;
    }
    if (type == PACKET_DATA)
    {
        if (client.nodeState.state == CONNECTED || client.nodeState.state == CONNECTING)
        {
            updateReceiveStatistics(1, length);
            // Either proof the host takes shows the same: a client whose proof changed with the
            // time window echoes the newer one from then on.
            TNodeState& state = client.nodeState;
            const unsigned short acknowledged = peekAcknowledgement(data, length);
            if (state.proof && !state.receiving && isCookie(client.address, acknowledged, now))
                state.proofSequence = acknowledged;
            // Before it is seated a client has no objects to speak to: its header alone counts.
            const unsigned int read = client.nodeState.state == CONNECTING && length - 1 > DATA_HEADER_SIZE
                                          ? DATA_HEADER_SIZE
                                          : length - 1;
            NetworkDecodeStream stream(data + 1, read);
            const PacketResult result = decodeDataPacket(client.node, stream, now, client.nodeState);
            if (result == PACKET_INVALID)
                dropClient(client, mInvalidDataReason);
            else if (result == PACKET_GUESSED && client.nodeState.state == CONNECTING)
                // Nobody was told of it: it goes as it came.
                freeClient(client);
            else if (result == PACKET_GUESSED)
            {
                if (mBlindLog.allow())
                    Log::info("Client %s dropped: it acknowledged a packet never sent",
                              client.address.toString().c_str());
                dropClient(client, REASON_TIMEOUT);
            }
        }
        else if (client.nodeState.state == DISCONNECTING)
            transmitDisconnectPacket(client.address, client.reason);
        return;
    }
    if (type == PACKET_DISCONNECT)
    {
        NetworkDecodeStream stream(data + 1, length - 1);
        unsigned int reason = stream.decodeUInt32();
        if (stream.getResult() != NetworkStream::SUCCESS)
            return;
        // Anyone may say it from the client's address: a client that leaves falls silent too.
        if (client.nodeState.state == CONNECTED)
            holdDisconnect(client.nodeState, reason, now);
        else
            freeClient(client);
        return;
    }
    if (logStrayPacket())
        Log::debug("Unexpected packet %d for connected client from address: %s", type,
                   sender.toString().c_str());
}

void NetworkServer::handleStranger(unsigned char type, const unsigned char* data, unsigned int length,
                                   unsigned int now)
{
    const NetworkAddress& sender = mSocket.getRemoteAddress();
    const int refusal = getRefusal(sender, now);
    if (refusal >= 0)
    {
        // As a disconnecting client: told again when it sends data, never asked about again.
        if (type == PACKET_DATA)
            transmitDisconnectPacket(sender, mRefusals[refusal].reason);
        return;
    }
    if (type == PACKET_CONNECT)
    {
        // Nothing is kept: the answer is all the address gets until it shows it read it.
        transmitHeaderPacket(mSocket, sender, getCookie(sender, now / COOKIE_WINDOW), 0);
        return;
    }
    NetworkDecodeStream header(data + 1, length - 1);
    header.decodeUInt16();
    const unsigned short acknowledged = header.decodeUInt16();
    if (type != PACKET_DATA || header.getResult() != NetworkStream::SUCCESS ||
        !isCookie(sender, acknowledged, now))
    {
        if (logStrayPacket())
            Log::debug("Unexpected packet %d from address: %s", type, sender.toString().c_str());
        return;
    }
    const int index = setUpClient(sender, acknowledged, now);
    if (index < 0)
    {
        // A goodbye held frees a slot within its silence: the client, still trying, gets it then.
        if (isGoodbyeHeld())
            return;
        if (mFullLog.allow())
            Log::debug("Connection request from address %s refused: every slot taken",
                       sender.toString().c_str());
        refuse(sender, mServerFullReason, now);
        return;
    }
    TClient& client = mClients[index];
    updateReceiveStatistics(1, length);
    NetworkDecodeStream stream(data + 1, length - 1 < DATA_HEADER_SIZE ? length - 1 : DATA_HEADER_SIZE);
    decodeDataPacket(client.node, stream, now, client.nodeState);
}

void NetworkServer::seatClient(TClient& client, const unsigned char* data, unsigned int length,
                               unsigned int now)
{
    NetworkDecodeStream connectData(data + 1, length - 1);
    unsigned short node = NO_NODE;
    if (mListener)
        node = mListener->onClientConnect(client.address.toString(), connectData, client.reason);
    if (node == NO_NODE)
    {
        // A refusal holds no slot, so that bad requests cannot keep good ones out.
        if (client.reason != UNANSWERED)
            refuse(client.address, client.reason, now);
        freeClient(client);
        return;
    }
    client.node = node;
    client.connectTime = mReadingClock;
    TNodeState& state = client.nodeState;
    state.state = CONNECTED;
    // Its packets from here on start afresh: what the proof showed a guesser does not carry on.
    // Nothing was sent on it yet: its first packet is numbered from the random start drawn when
    // its slot was set up, which no guesser of the proof can know.
    state.receiving = false;
    state.acknowledgedSequence = static_cast<unsigned short>(state.firstSequence - 1);
    // The first packet goes with the next update.
    state.transmitTime = now - MAX_PACKET_INTERVAL;
}

unsigned short NetworkServer::getCookie(const NetworkAddress& address, unsigned int window) const
{
    const unsigned long long word = static_cast<unsigned long long>(address.getAddress()) << 32 |
                                    static_cast<unsigned long long>(address.getPort()) << 16 |
                                    (window & 0xFFFF);
    const unsigned short cookie = static_cast<unsigned short>(keyedHash(mKey, word));
    return cookie == 0 ? 1 : cookie;
}

bool NetworkServer::isCookie(const NetworkAddress& address, unsigned short acknowledged,
                             unsigned int now) const
{
    const unsigned int window = now / COOKIE_WINDOW;
    return acknowledged == getCookie(address, window) || acknowledged == getCookie(address, window - 1);
}

unsigned short NetworkServer::peekAcknowledgement(const unsigned char* data, unsigned int length)
{
    NetworkDecodeStream header(data + 1, length - 1);
    header.decodeUInt16();
    const unsigned short acknowledged = header.decodeUInt16();
    return header.getResult() == NetworkStream::SUCCESS ? acknowledged : 0;
}

bool NetworkServer::isRestarting(const TClient& client, unsigned int now) const
{
    const TNodeState& state = client.nodeState;
    if (state.state != CONNECTED)
        return false;
    // A goodbye after which nothing more of the peer's was accepted, and that has stood a few
    // packets' time at the game's pace: the peer left and asks again from its port. Anyone may
    // send a goodbye from the peer's address, but a player whose data still comes moves on
    // past it within a packet, so that a forger's sweep for the proof's echo has that moment
    // only, after each goodbye he manages to hold.
    if (state.disconnectPending && state.receiveSequence == state.disconnectSequence &&
        now - state.acceptTime >= GOODBYE_STANDING_PACKETS * getPace())
        return true;
    // Wall time, whatever the pace: without a goodbye, a connection is taken for restarted only
    // once its peer has stopped long enough that its own retries of the connection it began have
    // stopped too.
    return state.received && now - state.acceptTime >= DISCONNECT_SILENCE;
}

bool NetworkServer::isGoodbyeHeld() const
{
    for (const TClient& client : mClients)
        if (client.nodeState.state == CONNECTED && client.nodeState.disconnectPending)
            return true;
    return false;
}

void NetworkServer::updateClient(TClient& client, unsigned int now)
{
    TNodeState& state = client.nodeState;
    if (state.state == CONNECTED && isDisconnectDue(state, now))
    {
        const unsigned short node = client.node;
        client.reason = state.disconnectReason;
        freeClient(client);
        if (mListener)
            mListener->onClientDisconnect(node, client.address.toString(), client.reason);
    }
    else if (state.state == CONNECTED)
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
    else if (state.state == CONNECTING && mReadingClock - client.connectTime > CONNECT_DATA_WAIT)
    {
        // Data without connect data: a client that sent it once, before its proof. A client of
        // this version whose every connect packet was lost on the way looks the same from here,
        // and is told the same: its packets cannot be told from that client's.
        refuse(client.address, mInvalidDataReason, now);
        freeClient(client);
    }
    else if (state.state == DISCONNECTING)
    {
        if (now - state.receiveTime >= DISCONNECT_LINGER)
            freeClient(client);
    }
}

int NetworkServer::setUpClient(const NetworkAddress& address, unsigned short cookie, unsigned int now)
{
    int chosen = -1;
    for (size_t i = 0; i < mClients.size(); ++i)
    {
        const TNodeState& state = mClients[i].nodeState;
        if (state.state == DISCONNECTED)
        {
            chosen = static_cast<int>(i);
            break;
        }
        // Lingering only repeats a goodbye: a newcomer may have the slot.
        if (state.state == DISCONNECTING &&
            (chosen < 0 || now - state.receiveTime > now - mClients[chosen].nodeState.receiveTime))
            chosen = static_cast<int>(i);
    }
    if (chosen < 0)
        return -1;
    TClient& client = mClients[chosen];
    client.address = address;
    client.node = NO_NODE;
    client.reason = 0;
    resetNodeState(client.nodeState);
    client.nodeState.state = CONNECTING;
    client.nodeState.proof = true;
    client.nodeState.proofSequence = cookie;
    client.nodeState.acknowledgedSequence = cookie;
    client.nodeState.transmitTime = now;
    client.nodeState.receiveTime = now;
    client.connectTime = mReadingClock;
    return chosen;
}

void NetworkServer::refuse(const NetworkAddress& address, unsigned int reason, unsigned int now)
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
    chosen->time = now;
    chosen->live = true;
    transmitDisconnectPacket(address, reason);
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
    transmitDisconnectPacket(client.address, reason);
    client.nodeState.state = DISCONNECTING;
    client.node = NO_NODE;
    if (mListener)
        mListener->onClientDisconnect(node, client.address.toString(), reason);
}

void NetworkServer::transmitDisconnectPacket(const NetworkAddress& address, unsigned int reason)
{
    unsigned char buffer[DISCONNECT_PACKET_SIZE];
    NetworkEncodeStream stream(buffer, sizeof(buffer));
    stream.encodeUInt8(PACKET_DISCONNECT);
    stream.encodeUInt32(reason);
    if (stream.getResult() != NetworkStream::SUCCESS)
    {
        Log::debug("Disconnect packet encoding failed: %s", stream.getResultText());
        return;
    }
    if (!mSocket.transmit(buffer, stream.getOffset(), address))
        Log::debug("Disconnect packet sending failed");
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
