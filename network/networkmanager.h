#pragma once
#include "network/networkaddress.h"
#include "network/networklookup.h"
#include "toolkit/logthrottle.h"

#include <string>
#include <utility>
#include <vector>

namespace brix
{
class NetworkObject;
class NetworkEncodeStream;
class NetworkDecodeStream;
class UDPSocket;

// One side of the UDP connection layer: a registry of replicated objects under one-byte chunk
// ids, and the data packets that carry their chunks. Polled by the game through update(); no
// thread, no lock. The objects are not owned and must be unregistered before they die.
//
// Data packet: uint8 type 2, uint16 sequence, uint16 acknowledged sequence, uint8 delay in ms
// (255 = 255 or more, or unknown), then chunks of uint8 object id, uint16 length, the bytes.
class NetworkManager
{
public:
    // Packet types, the first byte of every datagram.
    static constexpr unsigned char PACKET_CONNECT = 1;
    static constexpr unsigned char PACKET_DATA = 2;
    static constexpr unsigned char PACKET_DISCONNECT = 3;
    static constexpr unsigned char PACKET_ANNOUNCEMENT = 100;
    static constexpr unsigned char PACKET_VERIFICATION = 101;
    static constexpr unsigned char PACKET_PUNCH_THROUGH = 120;

    // The largest datagram sent or accepted.
    static constexpr unsigned int PACKET_SIZE = 512;
    // Bytes after the type byte: sequence, acknowledged sequence, delay.
    static constexpr unsigned int DATA_HEADER_SIZE = 5;
    // Object id and length before every chunk.
    static constexpr unsigned int CHUNK_HEADER_SIZE = 3;
    // No packet is started with less room than a header and one chunk header.
    static constexpr unsigned int MIN_DATA_PACKET_ROOM = DATA_HEADER_SIZE + CHUNK_HEADER_SIZE;
    // The delay byte's largest value, which also means unknown.
    static constexpr unsigned int UNKNOWN_DELAY = 255;
    // The bytes of a disconnect packet: type and reason.
    static constexpr unsigned int DISCONNECT_PACKET_SIZE = 5;
    // The bytes of a punch-through request or forward.
    static constexpr unsigned int PUNCH_THROUGH_PACKET_SIZE = 13;
    // The node id that means no node.
    static constexpr unsigned short NO_NODE = 65535;
    // Latency samples kept per peer.
    static constexpr int LATENCY_SAMPLES = 20;
    // The one disconnect reason the layer has of its own: a peer that stopped answering. Every
    // other reason is the game's to number; the layer sends the ones the game names for what
    // it finds itself (setInvalidDataReason, NetworkServer::setServerFullReason).
    static constexpr unsigned int REASON_TIMEOUT = 1;

    // What a peer that never reads our packets, or forges its address, cannot make up. The
    // packets carry no secret, so these make forging costly, never impossible:
    //
    // A connection's first sequence is drawn at random from 1 to LAST_FIRST_SEQUENCE, so that
    // our packets can be acknowledged only by a peer that read them, or by a guess. The top of
    // the range is left out so that the first thousand packets never pass 0, which a peer
    // acknowledges before it has accepted anything of ours.
    static constexpr unsigned short LAST_FIRST_SEQUENCE = 65535 - 1024;
    // A data packet counts (it is decoded, moves the newest sequence and keeps the connection)
    // only when it acknowledges one of the last ACK_WINDOW packets sent on this connection: a
    // forger must guess both its sequence and its acknowledgement. Fifteen seconds and more of
    // our packets at the game's rates, so that a peer whose reliable stream stalls (it
    // acknowledges what it has processed completely) is dropped by the game's own limits first.
    static constexpr unsigned short ACK_WINDOW = 512;
    // The shortest interval the game sends data packets at (its rates are 10 to 30 a second),
    // which the two limits below take a peer to keep. A manager set to send faster (a test at
    // interval 0 runs a match as fast as the machine allows) takes its peer to keep its own
    // pace instead, and scales both down to it (getPace).
    static constexpr unsigned int GAME_PACKET_INTERVAL = 33;
    // A data packet may run ahead of the last one accepted by SEQUENCE_LEAD, and by one more
    // for every three quarters of the pace since that one was accepted; further ahead it is
    // dropped, not taken as the newest, which would make the peer's own packets look old.
    // Counting a quarter faster than the peer sends lets a stream that once fell behind the
    // bound catch up; the lead covers about a second of reordering and a sender's two packets
    // in a row.
    static constexpr unsigned short SEQUENCE_LEAD = 32;
    // A disconnect packet from a connected peer is taken only once no data packet of that peer
    // has been accepted for this many ms after it, at the game's pace: one who leaves stops
    // sending, and one whose data keeps coming keeps the connection, whoever sent the
    // disconnect. It outlasts the lag spikes of a wireless line, so that a forged one costs the
    // player his seat only when his line is silent longer than this.
    static constexpr unsigned int DISCONNECT_SILENCE = 2000;
    // Data accepted after a disconnect packet but numbered at most this far past the newest
    // accepted before it was sent before it, overtaken on the way: it only moves the silence
    // on. Data numbered further on was sent after, and keeps the connection.
    static constexpr unsigned short DISCONNECT_REORDERING = 16;

    enum ConnectionState
    {
        CONNECTING = 0,
        CONNECTED = 1,
        DISCONNECTING = 2,
        DISCONNECTED = 3
    };

    // Totals since the last reset, rates per second over the last whole second or more.
    struct Statistics
    {
        unsigned int transmittedBytes;
        unsigned int receivedBytes;
        unsigned int transmittedPackets;
        unsigned int receivedPackets;
        unsigned int transmittedBytesPerSecond;
        unsigned int receivedBytesPerSecond;
        unsigned int transmittedPacketsPerSecond;
        unsigned int receivedPacketsPerSecond;
        unsigned int lastTransmittedBytes;
        unsigned int lastReceivedBytes;
        unsigned int lastTransmittedPackets;
        unsigned int lastReceivedPackets;
        unsigned int lastUpdateTime;
    };

    // The connection state of one peer.
    struct TNodeState
    {
        TNodeState();

        // Round-trip time in ms: the mean of the kept samples, 0 without any.
        unsigned int getLatencyEstimate() const;
        // The samples' standard deviation in ms, 0 with fewer than two.
        unsigned int getLatencyJitter() const;

        ConnectionState state;
        bool received;
        // The peer has acknowledged a data packet sent on this connection: it receives at the
        // address its packets claim.
        bool receiving;
        // Before it showed that, the peer acknowledged one never sent: it guesses (PACKET_GUESSED).
        bool guessing;
        // From a random start; the newest sent is one less.
        unsigned short transmitSequence;
        // The first sent on this connection, or the oldest of the last ACK_WINDOW sent once more
        // were: acknowledgements before it are outside what was sent.
        unsigned short firstSequence;
        // The sequence of a packet sent before the connection began (the server's answer to a
        // connect packet), taken as an acknowledgement too while the peer is not yet receiving.
        bool proof;
        unsigned short proofSequence;
        // The newest accepted, at acceptTime; the next may run ahead of it by the sequence bound.
        unsigned short receiveSequence;
        unsigned short acknowledgeSequence;
        // Starts one before transmitSequence, so that the first acknowledgement counts.
        unsigned short acknowledgedSequence;
        unsigned short objectIndex;
        unsigned int transmitTime;
        unsigned int receiveTime;
        unsigned int acceptTime;
        // A disconnect packet came from the connected peer at disconnectTime, when the newest
        // accepted was disconnectSequence: taken with its reason after the silence, unless data
        // sent after it is accepted first.
        bool disconnectPending;
        unsigned int disconnectReason;
        unsigned int disconnectTime;
        unsigned short disconnectSequence;
        bool probePending;
        unsigned short probeSequence;
        unsigned int probeTime;
        int capacity;
        std::vector<int> samples;
        int index;
        int count;
        long long sum;
        long long sumOfSquares;
    };

    NetworkManager(unsigned int timeout, unsigned int updateInterval);
    virtual ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Appends; the same id may be registered more than once.
    virtual void registerObject(NetworkObject* object, unsigned char id);
    // Also safe from inside an object's call (a message listener that removes a player): the
    // object is called no more from then on, and may be deleted once this returns.
    virtual void unregisterObject(NetworkObject* object);
    virtual void unregisterObject(unsigned char id);
    virtual void update() = 0;
    virtual void resetStatistics();
    virtual const Statistics& getStatistics() const { return mStatistics; }

    // True when sequence a is newer than b; sequences wrap at 65536.
    static bool isSequenceNewer(unsigned short a, unsigned short b)
    {
        return static_cast<unsigned short>(b - a) >= 32768;
    }

    // The first object registered under id, or null.
    NetworkObject* getNetworkObject(unsigned char id) const;
    void setUpdateInterval(unsigned int milliseconds) { mUpdateInterval = milliseconds; }
    // The reason a peer is disconnected with when it sent data that can never be right: the
    // game's number for it, so that the peer shows the game's text. REASON_TIMEOUT until set.
    void setInvalidDataReason(unsigned int reason) { mInvalidDataReason = reason; }
    unsigned int getUpdateInterval() const { return mUpdateInterval; }
    // Empty text clears it. A dotted address is taken at once; a host name is looked up on a
    // job, and punch-through requests wait for its answer. False only for text that can never be
    // an address.
    bool setPunchThroughServer(const std::string& text);

protected:
    // What became of a received data packet.
    enum PacketResult
    {
        PACKET_ACCEPTED,
        // A header that does not decode, or not newer than the last accepted: nothing changed.
        PACKET_DROPPED,
        // Truncated inside a chunk, or a chunk its object could not take: not acknowledged.
        PACKET_UNACKNOWLEDGED,
        // An object found data that can never be right: the peer is to be disconnected.
        PACKET_INVALID,
        // The acknowledgement is outside what was sent, from a peer not yet receiving, in a
        // packet whose sequence is one the peer may send next: it guesses, and gets one guess per
        // connection. Nothing changed; the caller ends it. From a peer that receives, or with
        // another sequence, such a packet is a forger's and merely dropped.
        PACKET_GUESSED
    };

    // The caller has written the type byte. Leaves the stream failed when no packet fits.
    void encodeDataPacket(unsigned short node, NetworkEncodeStream& stream, unsigned int now,
                          TNodeState& nodeState);
    // Builds the next data packet for a peer and sends it to address; a packet that cannot be
    // built is logged and not sent.
    void transmitDataPacket(UDPSocket& socket, const NetworkAddress& address, unsigned short node,
                            unsigned int now, TNodeState& nodeState);
    // The caller has read the type byte.
    PacketResult decodeDataPacket(unsigned short node, NetworkDecodeStream& stream, unsigned int now,
                                  TNodeState& nodeState);
    void updateLatencyEstimate(unsigned short acknowledged, unsigned char delay, unsigned int now,
                               TNodeState& nodeState);
    // Disconnected, with the sequences of a new connection.
    void resetNodeState(TNodeState& nodeState);
    // A data packet that only opens or proves a connection: a header of sequence, acknowledgement
    // and unknown delay, no chunks.
    static void transmitHeaderPacket(UDPSocket& socket, const NetworkAddress& address,
                                     unsigned short sequence, unsigned short acknowledged);
    // Whether acknowledged is one of the last ACK_WINDOW data packets sent on the connection.
    static bool isSent(unsigned short acknowledged, const TNodeState& nodeState);
    // A disconnect packet from a connected peer: held from the first one with its reason (a
    // peer that leaves repeats it); data the peer sent after it, once accepted, drops it.
    static void holdDisconnect(TNodeState& nodeState, unsigned int reason, unsigned int now);
    // Whether a held disconnect has seen the whole silence (DISCONNECT_SILENCE at the game's pace,
    // none at pace 0) after it and after the last data accepted: the caller then ends the
    // connection with nodeState.disconnectReason. Data handled in the same update comes first.
    bool isDisconnectDue(const TNodeState& nodeState, unsigned int now) const;
    // The shorter of the update interval and GAME_PACKET_INTERVAL, in ms.
    unsigned int getPace() const
    {
        return mUpdateInterval < GAME_PACKET_INTERVAL ? mUpdateInterval : GAME_PACKET_INTERVAL;
    }
    void updateTransmitStatistics(unsigned int packets, unsigned int bytes);
    void updateReceiveStatistics(unsigned int packets, unsigned int bytes);
    void updateTimedStatistics(unsigned int now);
    // The next datagram waiting on the socket, into a buffer of RECEIVE_BUFFER_SIZE bytes.
    // Empty and oversize datagrams are dropped here; false when nothing is left, or once
    // RECEIVE_BUDGET ms have gone on reading in this update, so that a flood larger than the
    // machine can read holds the game no longer than that per update.
    bool receivePacket(UDPSocket& socket, unsigned char* buffer, unsigned int& length);
    void beginReceiving(unsigned int now)
    {
        mReceiveStart = now;
        mPacketsThisUpdate = 0;
    }
    // Datagrams nobody expects (a stranger's, an unexpected type, an oversize one) are logged
    // one line a second at most, so that a flood of them neither fills the log nor slows the
    // game: the first after a quiet second gets its own line, the rest are counted. True
    // when the caller is to log this one.
    bool logStrayPacket() { return mStrayPacketLog.allow(); }
    // Logs the counts of the throttled lines when one is due ("<count> more unexpected packets
    // ignored", "<count> more packets of invalid data from peers"); once per update.
    void reportThrottledLines()
    {
        mStrayPacketLog.report();
        mInvalidDataLog.report();
    }
    // Starts making address from "host[:port]" (a name is looked up on a job, never here), or
    // clears it for empty text; text that does not parse logs "Invalid <kind> server address:
    // <text>" and gives false.
    static bool setServerAddress(const std::string& text, const char* kind, NetworkLookup& address);

    // Larger than a packet, so that a datagram too long is seen whole and dropped.
    static constexpr unsigned int RECEIVE_BUFFER_SIZE = 2 * PACKET_SIZE;
    // The longest an update reads datagrams; the clock is read once every RECEIVE_CLOCK_STRIDE.
    static constexpr unsigned int RECEIVE_BUDGET = 8;
    static constexpr unsigned int RECEIVE_CLOCK_STRIDE = 64;
    // The shortest time between two log lines about unexpected datagrams, in ms.
    static constexpr unsigned int STRAY_PACKET_LOG_INTERVAL = 1000;

    std::vector<std::pair<unsigned char, NetworkObject*>> mObjects;
    unsigned int mTimeout;
    unsigned int mUpdateInterval;
    // Invalid until its name has been looked up.
    NetworkLookup mPunchThroughServer;
    Statistics mStatistics;
    unsigned int mInvalidDataReason = REASON_TIMEOUT;

private:
    // Marks a walk over the registry: entries unregistered meanwhile are blanked, and removed
    // when the outermost walk ends, so that no index or reference of the walk goes stale.
    class RegistryWalk
    {
    public:
        explicit RegistryWalk(NetworkManager& manager) : mManager(manager) { ++mManager.mWalks; }
        ~RegistryWalk();
        RegistryWalk(const RegistryWalk&) = delete;
        RegistryWalk& operator=(const RegistryWalk&) = delete;

    private:
        NetworkManager& mManager;
    };

    template <typename Match> void removeObjects(Match match);
    void addLatencySample(int sample, TNodeState& nodeState);
    // How far ahead of the last accepted sequence a data packet may run, elapsed ms after it.
    unsigned int getSequenceLead(unsigned int elapsed) const;

    unsigned int mReceiveStart = 0;
    unsigned int mPacketsThisUpdate;
    LogThrottle mStrayPacketLog;
    // Peers let in at will that send data no object can take: one line a second, the rest
    // counted, however many connections the data comes over.
    LogThrottle mInvalidDataLog;
    unsigned int mWalks;
    bool mBlanked;
};
} // namespace brix
