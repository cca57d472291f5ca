#include "network/networkclient.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkserver.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <algorithm>

namespace brix
{
NetworkClient::NetworkClient(unsigned int timeout, unsigned int updateInterval)
    : NetworkManager(timeout, updateInterval), mListener(nullptr), mTransmitClock(0), mConnectAttempts(0),
      mConnectTime(0), mReason(0)
{
}

NetworkClient::~NetworkClient() = default;

bool NetworkClient::connect(const std::string& server, const unsigned char* data, unsigned short length,
                            Listener* listener)
{
    if (mNodeState.state != DISCONNECTED)
    {
        Log::error("Can't reconnect while client is busy");
        return false;
    }
    resetStatistics();
    resetNodeState(mNodeState);

    NetworkAddress address(server);
    if (!address.isValid())
    {
        Log::error("Invalid server address: %s", server.c_str());
        return false;
    }
    if (length > MAX_CONNECT_DATA)
    {
        Log::error("Too much connect request data");
        return false;
    }
    // The port of a connection never seated, when it is free and the host has forgotten any
    // refusal it sent there (it hears no connect from that port meanwhile); any port otherwise.
    const bool forgotten = Thread::timer() - mClosedTime > NetworkServer::DISCONNECT_LINGER;
    if (!(mLocalPort != 0 && forgotten && mSocket.open(mLocalPort, true)) && !mSocket.open(0))
        return false;
    mLocalPort = mSocket.getLocalPort();
    mSocket.setTransmitAddress(address);

    mConnectData.assign(data, data + length);
    mProof = false;
    mNonce = drawSecret();
    if (!transmitConnectPacket())
    {
        mSocket.close();
        return false;
    }
    mListener = listener;
    mConnectAttempts = 0;
    mConnectTime = Thread::timer();
    mReason = 0;
    mNodeState.state = CONNECTING;
    return true;
}

void NetworkClient::disconnect(unsigned int reason, bool immediate)
{
    if (mNodeState.state == DISCONNECTED)
        return;
    mReason = reason;
    if (mNodeState.state == CONNECTING || mNodeState.state == CONNECTED)
    {
        // A host that has not answered holds nothing of ours: there is nobody to tell.
        if (mProof)
            sayGoodbye(mSocket, mSocket.getTransmitAddress(), reason, Thread::timer(), !immediate, mNodeState);
        mNodeState.state = DISCONNECTING;
        mTransmitClock = Thread::timer();
    }
    if (immediate)
        close(reason);
}

void NetworkClient::update()
{
    unsigned char buffer[RECEIVE_BUFFER_SIZE];
    unsigned int length = 0;
    beginReceiving(Thread::timer());
    while (mSocket.isOpen() && receivePacket(mSocket, buffer, length))
        handlePacket(buffer, length, Thread::timer());

    unsigned int now = Thread::timer();
    switch (mNodeState.state)
    {
    case CONNECTING:
        if (mConnectAttempts > 0 && now - mConnectTime <= CONNECT_INTERVAL)
            break;
        if (mConnectAttempts < CONNECT_RETRIES)
        {
            if (mConnectAttempts > 1 && mPunchThroughServer.getAddress().isValid())
                transmitNATPunchThroughPacket();
            // With the echo goes the request again: a proof grown too old on a slow join is
            // answered anew, and echoed at once.
            if (mProof)
                transmitEcho(now);
            transmitConnectPacket();
            ++mConnectAttempts;
            mConnectTime = now;
        }
        else
        {
            // The host may have seated us without our hearing it: the seat goes at once.
            mReason = REASON_TIMEOUT;
            if (mProof)
                sayGoodbye(mSocket, mSocket.getTransmitAddress(), mReason, now, false, mNodeState);
            close(REASON_TIMEOUT);
        }
        break;
    case CONNECTED:
        if (now - mTransmitClock >= mUpdateInterval)
        {
            transmitDataPacket(mSocket, mSocket.getTransmitAddress(), 0, now, mNodeState);
            // A steady rate: after a stall one packet goes out and the schedule restarts.
            mTransmitClock += mUpdateInterval;
            if (now - mTransmitClock >= mUpdateInterval)
                mTransmitClock = now;
        }
        if (mNodeState.received && now - mNodeState.receiveTime > mTimeout)
            close(REASON_TIMEOUT);
        break;
    case DISCONNECTING:
        // Every goodbye goes before the socket closes, however late the updates come.
        repeatGoodbye(mSocket, mSocket.getTransmitAddress(), mReason, now, mNodeState);
        if (now - mTransmitClock >= DISCONNECT_LINGER &&
            (mNodeState.goodbyes == 0 || mNodeState.goodbyes >= GOODBYE_COUNT))
            close(mReason);
        break;
    case DISCONNECTED:
        break;
    }
    updateTimedStatistics(now);
    reportThrottledLines();
}

void NetworkClient::handlePacket(const unsigned char* data, unsigned int length, unsigned int now)
{
    // Only the server may speak to us.
    if (mSocket.getRemoteAddress() != mSocket.getTransmitAddress())
    {
        if (logStrayPacket())
            Log::debug("Packet %d from unexpected address: %s", data[0],
                       mSocket.getRemoteAddress().toString().c_str());
        return;
    }
    switch (data[0])
    {
    case PACKET_DATA:
    {
        if (length < MIN_DATA_PACKET_SIZE)
            return;
        const unsigned long long tag = readSecret(data, length, TAG_OFFSET);
        if (mNodeState.state == CONNECTING)
        {
            // Seated by the echo of the newest proof or of the one before it: the host's data
            // carries the tag of that one, the connection's secret.
            const bool newest = mProof && tag == getTag(mNodeState.secret);
            if (!newest && !(mProof && tag == getTag(mEarlierProof)))
            {
                // The host's answer to our connect packet, carrying our nonce back: echoed at once,
                // and from then on. Anything else from its address is anybody's.
                if (length < OLD_ANSWER_SIZE || readSecret(data, length, TAG_OFFSET + PROOF_SIZE) != mNonce)
                    return;
                updateReceiveStatistics(1, length);
                if (length < ANSWER_SIZE)
                {
                    // Answered without a proof for this request: the host runs the last version.
                    Log::info("The server runs an older version of the network protocol");
                    mReason = mIncompatibleReason;
                    close(mIncompatibleReason);
                    return;
                }
                const unsigned long long proof = readSecret(data, length, OLD_ANSWER_SIZE);
                if (mProof && proof == mNodeState.secret)
                    return;
                mEarlierProof = mProof ? mNodeState.secret : proof;
                mProof = true;
                mNodeState.secret = proof;
                mNodeState.acknowledgeSequence = static_cast<unsigned short>(data[1] | data[2] << 8);
                transmitEcho(now);
                return;
            }
            if (!newest)
                mNodeState.secret = mEarlierProof;
            mNodeState.state = CONNECTED;
            // The host may hold this slot a moment after it ends: the next connect takes a new port.
            mLocalPort = 0;
            mTransmitClock = now;
            mNodeState.received = false;
            // The time-out counts from here even when this first packet cannot be used whole.
            mNodeState.receiveTime = now;
            if (mListener)
                mListener->onConnect();
        }
        // Nothing of a packet without the connection's tag is read.
        if (tag != getTag(mNodeState.secret))
            return;
        if (mNodeState.state == CONNECTED)
        {
            updateReceiveStatistics(1, length);
            NetworkDecodeStream stream(data + 1, length - 1);
            if (decodeDataPacket(0, stream, now, mNodeState) == PACKET_INVALID)
                disconnect(mInvalidDataReason, true);
        }
        else if (mNodeState.state == DISCONNECTING)
            transmitDisconnectPacket();
        break;
    }
    case PACKET_DISCONNECT:
    {
        if (mNodeState.state == DISCONNECTED)
            break;
        unsigned int reason = 0;
        unsigned long long secret = 0;
        // Only the server that answered us knows the proof: anyone else's goodbye does nothing.
        if (!readDisconnect(data, length, reason, secret) || !isOwnSecret(secret))
        {
            if (logStrayPacket())
                Log::debug("Disconnect packet without the connection's secret ignored");
            break;
        }
        mReason = reason;
        close(reason);
        break;
    }
    default:
        break;
    }
}

void NetworkClient::close(unsigned int reason)
{
    mSocket.close();
    mClosedTime = Thread::timer();
    mNodeState.state = DISCONNECTED;
    Listener* listener = mListener;
    mListener = nullptr;
    if (listener)
        listener->onDisconnect(reason);
}

bool NetworkClient::transmitConnectPacket()
{
    // As long as the answer at least: the server answers nothing shorter.
    unsigned char packet[PACKET_SIZE] = {};
    packet[0] = PACKET_CONNECT;
    for (unsigned int i = 0; i < NONCE_SIZE; ++i)
        packet[1 + i] = static_cast<unsigned char>(mNonce >> (8 * i));
    std::copy(mConnectData.begin(), mConnectData.end(), packet + 1 + NONCE_SIZE);
    const unsigned int length = 1 + NONCE_SIZE + static_cast<unsigned int>(mConnectData.size());
    return mSocket.transmit(packet, std::max(length, ANSWER_SIZE));
}

void NetworkClient::transmitEcho(unsigned int now)
{
    // The nonce the proof was made for, then the connect data.
    unsigned char carried[PACKET_SIZE];
    for (unsigned int i = 0; i < NONCE_SIZE; ++i)
        carried[i] = static_cast<unsigned char>(mNonce >> (8 * i));
    std::copy(mConnectData.begin(), mConnectData.end(), carried + NONCE_SIZE);
    transmitProofPacket(mSocket, mSocket.getTransmitAddress(), mNodeState.transmitSequence,
                        mNodeState.acknowledgeSequence, mNodeState.secret, carried,
                        NONCE_SIZE + static_cast<unsigned int>(mConnectData.size()));
    ++mNodeState.transmitSequence;
    mTransmitClock = now;
}

bool NetworkClient::isOwnSecret(unsigned long long secret) const
{
    return mProof &&
           (secret == mNodeState.secret || (mNodeState.state == CONNECTING && secret == mEarlierProof));
}

void NetworkClient::transmitDisconnectPacket()
{
    NetworkManager::transmitDisconnectPacket(mSocket, mSocket.getTransmitAddress(), mReason,
                                             mNodeState.secret);
}

void NetworkClient::transmitNATPunchThroughPacket()
{
    unsigned char packet[PUNCH_THROUGH_PACKET_SIZE];
    NetworkEncodeStream stream(packet, sizeof(packet));
    stream.encodeUInt8(PACKET_PUNCH_THROUGH);
    stream.encodeUInt32(0);
    stream.encodeUInt16(0);
    stream.encodeUInt32(mSocket.getTransmitAddress().getAddress());
    stream.encodeUInt16(mSocket.getTransmitAddress().getPort());
    if (!mSocket.transmit(packet, stream.getOffset(), mPunchThroughServer.getAddress()))
        Log::debug("NAT punch-through packet sending failed");
}
} // namespace brix
