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
// (255 = 255 or more, or unknown), the uint64 tag of the connection (getTag of its secret), then
// chunks of uint8 object id, uint16 length, the bytes. A data packet without the connection's tag
// is dropped before anything of it is read. The joiner's echo, which opens a connection, has the
// same layout with the host's proof where the tag goes (see NetworkServer); a disconnect packet
// carries the connection's secret after its reason.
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
    // The connection's tag after the data header, and where the packets that open a connection
    // carry the proof.
    static constexpr unsigned int TAG_OFFSET = 1 + DATA_HEADER_SIZE;
    static constexpr unsigned int TAG_SIZE = 8;
    // What a secret is turned into a tag with: any constant but 0.
    static constexpr unsigned long long TAG_MASK = 0x7461676765646174ull;
    // The tag of a connection's data packets: made from its secret, and never the secret itself,
    // so that the joiner's echo, which carries the secret in the same place, is never read as data.
    static constexpr unsigned long long getTag(unsigned long long secret) { return secret ^ TAG_MASK; }
    // Object id and length before every chunk.
    static constexpr unsigned int CHUNK_HEADER_SIZE = 3;
    // No packet is started with less room than a header, the tag and one chunk header.
    static constexpr unsigned int MIN_DATA_PACKET_ROOM = DATA_HEADER_SIZE + TAG_SIZE + CHUNK_HEADER_SIZE;
    // The shortest data packet read: type, header and tag.
    static constexpr unsigned int MIN_DATA_PACKET_SIZE = TAG_OFFSET + TAG_SIZE;
    // The delay byte's largest value, which also means unknown.
    static constexpr unsigned int UNKNOWN_DELAY = 255;
    // The host's proof for a joiner's request, in the packets that open a connection, and the
    // connection's secret from then on, in the goodbyes that end it and, as its tag, in every data
    // packet (see NetworkServer).
    static constexpr unsigned int PROOF_SIZE = TAG_SIZE;
    // The joiner's own number for his request, which the host's answer carries back (an answer
    // that does not is not the host's) and the host's proof is made from.
    static constexpr unsigned int NONCE_SIZE = 8;
    // The joiner's echo of the host's answer, before its connect data: type 2, a data header, the
    // uint64 proof, the uint64 nonce of the request it answers.
    static constexpr unsigned int PROOF_PACKET_SIZE = TAG_OFFSET + PROOF_SIZE + NONCE_SIZE;
    // The host's answer to a connect packet as clients of the last version read it: a data header,
    // a uint64 proof for the address alone, which such a client echoes, and the asker's nonce.
    static constexpr unsigned int OLD_ANSWER_SIZE = TAG_OFFSET + PROOF_SIZE + NONCE_SIZE;
    // The host's answer to a connect packet: as above, then the uint64 proof for this request,
    // which the joiner echoes.
    static constexpr unsigned int ANSWER_SIZE = OLD_ANSWER_SIZE + PROOF_SIZE;
    // The bytes of a disconnect packet: type, uint32 reason, uint64 secret.
    static constexpr unsigned int DISCONNECT_PACKET_SIZE = 1 + 4 + PROOF_SIZE;
    // A side that ends a connection sends its goodbye this many times, GOODBYE_SPACING ms apart
    // while it lingers, so that a flood at the other end does not swallow every one of them.
    static constexpr unsigned int GOODBYE_COUNT = 4;
    static constexpr unsigned int GOODBYE_SPACING = 150;
    // A disconnect packet without the secret, as clients of older versions read and send it.
    static constexpr unsigned int OLD_DISCONNECT_PACKET_SIZE = 5;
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

    // What a peer that reads our packets but sends out of turn cannot make up, and what a forger
    // who guesses the tag would also have to guess:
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
    // which the limit below takes a peer to keep. A manager set to send faster (a test at
    // interval 0 runs a match as fast as the machine allows) takes its peer to keep its own
    // pace instead, and scales the limit down to it (getPace); one set to send at every update
    // takes a packet a millisecond, so that even then a forger's made-up sequence is not newest.
    static constexpr unsigned int GAME_PACKET_INTERVAL = 33;
    // A data packet may run ahead of the last one accepted by SEQUENCE_LEAD, and by one more
    // for every three quarters of the pace since that one was accepted; further ahead it is
    // dropped, not taken as the newest, which would make the peer's own packets look old.
    // Counting a quarter faster than the peer sends lets a stream that once fell behind the
    // bound catch up; the lead covers about a second of reordering and a sender's two packets
    // in a row.
    static constexpr unsigned short SEQUENCE_LEAD = 32;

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
        // address its packets claim, and reads what this connection sends.
        bool receiving;
        // From a random start; the newest sent is one less.
        unsigned short transmitSequence;
        // The first sent on this connection, or the oldest of the last ACK_WINDOW sent once more
        // were: acknowledgements before it are outside what was sent.
        unsigned short firstSequence;
        // The newest accepted, at acceptTime; the next may run ahead of it by the sequence bound.
        unsigned short receiveSequence;
        unsigned short acknowledgeSequence;
        // Starts one before transmitSequence, so that the first acknowledgement counts.
        unsigned short acknowledgedSequence;
        unsigned short objectIndex;
        unsigned int transmitTime;
        unsigned int receiveTime;
        unsigned int acceptTime;
        // The host's proof this connection was opened with: only its two ends know it, and a
        // goodbye counts only when it carries it, a data packet only with its tag.
        unsigned long long secret;
        // Goodbyes sent since the connection ended, the last at goodbyeTime.
        unsigned int goodbyes;
        unsigned int goodbyeTime;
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
        PACKET_INVALID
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
    // A packet that opens a connection: a data header of sequence, acknowledgement and unknown
    // delay, the uint64 proof, then data (the joiner's connect data, or the asker's nonce in the
    // host's answer).
    static void transmitProofPacket(UDPSocket& socket, const NetworkAddress& address, unsigned short sequence,
                                    unsigned short acknowledged, unsigned long long proof,
                                    const unsigned char* data = nullptr, unsigned int length = 0);
    // Whether a datagram is a data packet carrying the tag of that secret: one compare.
    static bool hasTag(const unsigned char* data, unsigned int length, unsigned long long secret)
    {
        return length >= MIN_DATA_PACKET_SIZE && data[0] == PACKET_DATA &&
               readSecret(data, length, TAG_OFFSET) == getTag(secret);
    }
    // A uint64 at that offset of a packet, low byte first; 0 past its end.
    static unsigned long long readSecret(const unsigned char* data, unsigned int length, unsigned int offset);
    // 64 bits from the system's source of randomness: a key, or a joiner's nonce.
    static unsigned long long drawSecret();
    // A disconnect packet with the reason and the connection's secret.
    static void transmitDisconnectPacket(UDPSocket& socket, const NetworkAddress& address,
                                         unsigned int reason, unsigned long long secret);
    // The first goodbye of a connection that ends, or GOODBYE_COUNT at once when nothing lingers to
    // send the rest.
    static void sayGoodbye(UDPSocket& socket, const NetworkAddress& address, unsigned int reason,
                           unsigned int now, bool lingering, TNodeState& nodeState);
    // The next of the goodbyes while the connection lingers, when it is due.
    static void repeatGoodbye(UDPSocket& socket, const NetworkAddress& address, unsigned int reason,
                              unsigned int now, TNodeState& nodeState);
    // The reason and secret of a disconnect packet; false when it is too short to carry both.
    static bool readDisconnect(const unsigned char* data, unsigned int length, unsigned int& reason,
                               unsigned long long& secret);
    // Whether acknowledged is one of the last ACK_WINDOW data packets sent on the connection.
    static bool isSent(unsigned short acknowledged, const TNodeState& nodeState);
    // The shorter of the update interval and GAME_PACKET_INTERVAL, in ms, and 1 at the least.
    unsigned int getPace() const
    {
        const unsigned int pace =
            mUpdateInterval < GAME_PACKET_INTERVAL ? mUpdateInterval : GAME_PACKET_INTERVAL;
        return pace > 0 ? pace : 1;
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
