#pragma once
#include "network/networkaddress.h"
#include "network/networkmanager.h"
#include "network/udpsocket.h"

#include <string>
#include <vector>

namespace brix
{
class NetworkDecodeStream;

// The hosting side of the UDP connection layer: client slots, data packets paced per client,
// time-outs, disconnects with a reason, and the announcement of the match to a match maker,
// with the relay of its NAT punch-through requests. The game calls update() once per tick.
// A client's disconnect packet is taken once its data has stopped (see DISCONNECT_SILENCE).
//
// A connection is given a slot only once it has shown that it receives at its address, and
// nothing is kept for an address before that:
// 1. A connect packet from an address without a slot is answered with a data packet (no
//    chunks) whose sequence, the proof, is a keyed hash of the address, the port and the time
//    in COOKIE_WINDOW ms steps, under a key drawn at every start.
// 2. A data packet from that address acknowledging the proof of this window or the last one
//    takes a slot, unless every slot holds a connection: then the client is refused as full
//    (or, while a slot holds a goodbye, not answered, so that it gets that slot when it is freed).
// 3. The client's next connect packet goes to the listener, which seats or refuses it. A slot
//    whose connect data has not come CONNECT_DATA_WAIT ms after its proof (a client of a version
//    that sends it once only) is refused with the invalid-data reason.
// 4. The seated client is sent data packets from a new random sequence, and must acknowledge
//    one of them within RECEIVE_PROOF_TIMEOUT ms; one acknowledgement outside what was sent
//    (or either proof of its address) before that ends it at once (one guess per connection).
// A peer that starts anew from the address and port of a connection whose data has been silent
// for DISCONNECT_SILENCE, or stopped at a goodbye (GOODBYE_STANDING_PACKETS), is proven the
// same way: its proof's echo ends the old
// connection at once (the listener hears it with a held goodbye's reason, or as timed out) and
// sets up the new one in its place.
//
// Other packets: connect (1, the client's connect data), disconnect (3, uint32 reason),
// announcement (100: uint16 game id, uint16 local address hash, uint8 match id, string name,
// string info, uint32 flags, uint32 value, uint32 verification code), verification (101,
// uint32 code) and punch-through forward (120: uint16 port A, uint32 address A, uint16 port B,
// uint32 address B).
class NetworkServer : public NetworkManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Asked only for a connection that has shown it receives at address. address is
        // "a.b.c.d:port"; connectData follows the type byte. Returns the new client's node id,
        // or NO_NODE to refuse it with reason set (it starts at 0); UNANSWERED refuses it
        // without a word and without remembering it.
        virtual unsigned short onClientConnect(const std::string& address, NetworkDecodeStream& connectData,
                                               unsigned int& reason) = 0;
        virtual void onClientDisconnect(unsigned short node, const std::string& address,
                                        unsigned int reason) = 0;
        virtual void onAnnounceVerification(bool verified) = 0;
    };

    struct TClient
    {
        TClient();

        NetworkAddress address;
        unsigned short node;
        TNodeState nodeState;
        unsigned int reason;
        // When it showed its proof, then when it was seated, on the reading clock.
        unsigned int connectTime;
    };

    // The refusal reason of a request to be dropped unanswered (see Listener::onClientConnect).
    static constexpr unsigned int UNANSWERED = 0xFFFFFFFF;
    // A client is sent at least one packet in this many ms.
    static constexpr unsigned int MAX_PACKET_INTERVAL = 200;
    // A seated client that has acknowledged none of the packets sent on its connection this long
    // after (ten round trips of a slow line) is dropped with REASON_TIMEOUT. Counted on the
    // reading clock, which moves at most MAX_READING_STEP ms per update, so that a host that
    // stalls (loading a level) drops nobody for the time it did not read.
    static constexpr unsigned int RECEIVE_PROOF_TIMEOUT = 3000;
    static constexpr unsigned int MAX_READING_STEP = 100;
    // A goodbye with nothing of its peer accepted after it for this many packets at the game's
    // pace lets the peer, back on its port, take its connection's place at once (isRestarting).
    static constexpr unsigned int GOODBYE_STANDING_PACKETS = 3;
    // A proof holds for the window it was made in and the next one.
    static constexpr unsigned int COOKIE_WINDOW = 4096;
    // A proven slot waits this long, on the reading clock, for the client's connect data. A
    // client sends it again with its proof once a second, so that a connect packet lost on the
    // way, or overtaken by the proof, comes again within two of those over a slow line.
    static constexpr unsigned int CONNECT_DATA_WAIT = 2500;
    // What the socket is asked to hold of waiting datagrams, for the frames a flood arrives between.
    static constexpr unsigned int RECEIVE_BUFFER_BYTES = 1 << 20;
    // The client has sent something since our last packet when its newest packet came less
    // than this many ms after ours (a larger difference is a wrapped, older one).
    static constexpr unsigned int RECENT_TRAFFIC = 9999;
    // A disconnecting slot is freed this long after the last packet it processed, and a
    // refused request is remembered this long.
    static constexpr unsigned int DISCONNECT_LINGER = 1001;
    // Refused requests remembered at a time, apart from the client slots so that no flood of
    // bad requests can take a slot from a good one; past this the oldest is forgotten.
    static constexpr unsigned int MAX_REFUSALS = 16;
    // The first announcements go out this often, then at the longer interval.
    static constexpr unsigned int FIRST_ANNOUNCE_INTERVAL = 5000;
    static constexpr unsigned int FIRST_ANNOUNCE_COUNT = 4;
    static constexpr unsigned int ANNOUNCE_INTERVAL = 20000;
    // Announcing stops when no verification code has come this long after the start.
    static constexpr unsigned int VERIFICATION_TIMEOUT = 10000;

    NetworkServer(unsigned short gameId = 0, unsigned int maxClients = 8, unsigned int timeout = 5000,
                  unsigned int updateInterval = 50);
    ~NetworkServer() override;

    // Port 0 takes any free port. The listener must stay until stop.
    bool start(unsigned short port, Listener* listener, const std::string& matchName,
               const std::string& matchInfo, unsigned int announceFlags, unsigned int announceValue);
    // Connected clients are sent the reason and linger as disconnecting for a while.
    void stop(unsigned int reason);
    // The listener hears of it only when immediate; either way the node is the listener's to
    // give again, and nothing the client still sends reaches the listener.
    void disconnect(unsigned short node, unsigned int reason, bool immediate);
    void update() override;

    bool isRunning() const { return mRunning; }
    // True for every connected node: each has shown it receives at its address before it was
    // seated. False for a node that is not connected.
    bool isReceiving(unsigned short node) const;
    // Empty text clears it. A dotted address is taken at once; a host name is looked up on a
    // job, and the match is announced once its answer has come. False only for text that can
    // never be an address.
    bool setAnnounceServer(const std::string& text);
    void updateAnnounceInfo(const std::string& info) { mMatchInfo = info; }
    void updateAnnounceFlags(unsigned int flags) { mAnnounceFlags = flags; }
    void setInitialMatchId(unsigned char id) { mMatchId = id; }
    // The reason a client is refused with when every slot holds a connection: the game's
    // number for it, so that the client shows the game's text. REASON_TIMEOUT until set.
    void setServerFullReason(unsigned int reason) { mServerFullReason = reason; }

private:
    // A refused request: repeated connect packets from its address are not asked about again,
    // and its data packets are answered with the refusal.
    struct TRefusal
    {
        NetworkAddress address;
        unsigned int reason = 0;
        unsigned int time = 0;
        bool live = false;
    };

    void handlePacket(const unsigned char* data, unsigned int length, unsigned int now);
    // A connect or data packet from an address without a slot.
    void handleStranger(unsigned char type, const unsigned char* data, unsigned int length, unsigned int now);
    // The proof for an address in the time window (now / COOKIE_WINDOW); never 0.
    unsigned short getCookie(const NetworkAddress& address, unsigned int window) const;
    bool isCookie(const NetworkAddress& address, unsigned short acknowledged, unsigned int now) const;
    // The connect data of a proven slot, to the listener.
    void seatClient(TClient& client, const unsigned char* data, unsigned int length, unsigned int now);
    void updateClient(TClient& client, unsigned int now);
    // A free slot, or else the one that has lingered longest as disconnecting; -1 when every
    // slot holds a connection. The slot is proven by cookie and waits for connect data.
    int setUpClient(const NetworkAddress& address, unsigned short cookie, unsigned int now);
    bool isGoodbyeHeld() const;
    // A connection whose peer may start a new one from the same address and port: its data
    // stopped at a goodbye, or has been silent for DISCONNECT_SILENCE (a game that crashed and
    // came back on its port). Its peer's connect packets are answered with the proof, and its echo
    // ends the old connection and sets up the new one. A peer whose data still comes is kept.
    bool isRestarting(const TClient& client, unsigned int now) const;
    // The acknowledged sequence of a data packet, 0 when its header does not decode.
    static unsigned short peekAcknowledgement(const unsigned char* data, unsigned int length);
    // Sends the refusal and remembers it for a while.
    void refuse(const NetworkAddress& address, unsigned int reason, unsigned int now);
    int getRefusal(const NetworkAddress& address, unsigned int now) const;
    int getClient(const NetworkAddress& address) const;
    int getClient(unsigned short node) const;
    void freeClient(TClient& client);
    // Ends a connection the layer itself gave up on: the client is told and the listener hears of it.
    void dropClient(TClient& client, unsigned int reason);
    void transmitDisconnectPacket(const NetworkAddress& address, unsigned int reason);
    // Starts the schedule of announcements and the wait for verification at now, with the hash
    // of the local address that reaches the match maker.
    void scheduleAnnouncements(const NetworkAddress& announceServer, unsigned int now);
    void transmitAnnouncement();
    void forwardNATPunchThrough(const unsigned char* data, unsigned int length);

    UDPSocket mSocket;
    // Invalid until its name has been looked up.
    NetworkLookup mAnnounceServer;
    // The running match's schedule belongs to the match maker's address known now.
    bool mAnnounceScheduled = false;
    unsigned short mGameId;
    unsigned short mLocalAddressHash;
    unsigned char mMatchId;
    std::string mMatchName;
    std::string mMatchInfo;
    unsigned int mAnnounceFlags;
    unsigned int mAnnounceValue;
    unsigned int mLastAnnounceTime;
    unsigned int mVerificationCode;
    unsigned int mAnnounceCount;
    unsigned int mAnnounceStartTime;
    Listener* mListener;
    std::vector<TClient> mClients;
    std::vector<TRefusal> mRefusals;
    // Requests refused because every slot holds a connection, and clients dropped for
    // acknowledging nothing.
    LogThrottle mFullLog;
    LogThrottle mBlindLog;
    unsigned int mServerFullReason = REASON_TIMEOUT;
    // The proofs' key, drawn at every start.
    unsigned long long mKey[2] = {0, 0};
    // Time the host spent reading: wall time between updates, at most MAX_READING_STEP each.
    unsigned int mReadingClock = 0;
    unsigned int mLastUpdate = 0;
    bool mRunning;
};
} // namespace brix
