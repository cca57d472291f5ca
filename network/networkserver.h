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
//
// Nothing is kept for an address before it has shown that it receives there and asked for a
// seat in one packet, and only a seat the listener gives takes a slot:
// 1. A connect packet (type 1, the joiner's uint64 nonce, his connect data, padded to at least
//    ANSWER_SIZE bytes, so that no answer is larger than what asked for it) from an address
//    without a connection is answered: a data header (sequence: the low 16 bits of the address's
//    proof, acknowledgement 0, delay unknown), the address's proof (a SipHash of the address, the
//    port and the time in PROOF_WINDOW ms steps under a key drawn at every start), the nonce, then
//    the request's proof (the same hash of the address, the port, the time and the nonce).
// 2. The client's echo, a data header (acknowledging the answer's sequence), the request's proof
//    of this window or the last one, the nonce it was made for, then its connect data, goes to the
//    listener at once, which seats or refuses it; a wrong proof is dropped, nothing asked, held or
//    answered. A refusal (a disconnect packet) carries the echoed proof, so that only the asker
//    takes it. A proof that seated a connection is spent: it seats nobody again in its life, and
//    one request's proof is no other request's, so that one connection's secret never ends another.
// 3. The seated client is sent data packets from a new random sequence acknowledging its echo,
//    and must acknowledge one of them within RECEIVE_PROOF_TIMEOUT ms or it is dropped.
// The request's proof is the connection's secret from then on: a data packet counts only when it
// carries the secret's tag (getTag), both ways; a disconnect packet counts, at once, only when it
// carries the secret itself. While a connection lives its address and port belong to it: another
// echo from there is not seated until the connection ends (by its goodbye, a time-out or the
// host), and a client that starts anew on its own port first ends its old connection with that
// connection's goodbye. A connection the host ends is sent its goodbye GOODBYE_COUNT times while
// its slot lingers, and again to each of its packets that carries the secret, and to nothing else.
// A client of the last version, which echoes the address's proof, is refused with the reason
// setIncompatibleReason names, carrying that proof; so is a client older still, which echoes the
// answer's sequence alone (a 6-byte data packet) or asks with fewer bytes than the answer, in its
// 5-byte refusal. A refusal is repeated only to an echo of a proof, never larger than it.
//
// Other packets: announcement (100: uint16 game id, uint16 local address hash, uint8 match id,
// string name, string info, uint32 flags, uint32 value, uint32 verification code), verification
// (101, uint32 code) and punch-through forward (120: uint16 port A, uint32 address A, uint16
// port B, uint32 address B).
class NetworkServer : public NetworkManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Asked only for a connection that has shown it receives at address, with the connect
        // data it echoed the proof with. address is "a.b.c.d:port". Returns the new client's node
        // id, which takes a slot at once, or NO_NODE to refuse it with reason set (it starts at
        // 0); UNANSWERED refuses it without a word and without remembering it.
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
        // When it was seated, on the reading clock.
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
    // A proof holds for the window it was made in and the next one.
    static constexpr unsigned int PROOF_WINDOW = 4096;
    // What the socket is asked to hold of waiting datagrams, for the frames a flood arrives between.
    static constexpr unsigned int RECEIVE_BUFFER_BYTES = 1 << 20;
    // The client has sent something since our last packet when its newest packet came less
    // than this many ms after ours (a larger difference is a wrapped, older one).
    static constexpr unsigned int RECENT_TRAFFIC = 9999;
    // A disconnecting slot is freed this long after the last packet it processed, and a
    // refused echo is remembered this long.
    static constexpr unsigned int DISCONNECT_LINGER = 1001;
    // Refused echoes remembered at a time, apart from the client slots so that no flood of
    // bad requests can take a slot from a good one; past this the oldest is forgotten.
    static constexpr unsigned int MAX_REFUSALS = 16;
    // Proofs that seated a connection, remembered until they expire (two windows at most), so that
    // a late or replayed echo seats nobody. Past this many seats in that time the oldest is
    // forgotten first: a table that refused new proofs instead would let one who is seated and
    // leaves again and again keep everyone out.
    static constexpr unsigned int MAX_SPENT_PROOFS = 1024;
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
    // True for a connected node that has acknowledged a data packet sent on its connection: it
    // reads what it is sent. Every node showed it receives at its address before it was seated.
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
    // The reason a client of an older version of the handshake is refused with; such a client
    // is not answered until it is set.
    void setIncompatibleReason(unsigned int reason) { mIncompatibleReason = reason; }

private:
    // A refused echo: its address is told the refusal again when it echoes a proof, and not
    // asked about again while it is remembered.
    struct TRefusal
    {
        NetworkAddress address;
        unsigned int reason = 0;
        unsigned long long secret = 0;
        unsigned int time = 0;
        bool live = false;
    };

    // A proof that seated a connection, of the window it was made in.
    struct TSpentProof
    {
        unsigned long long proof = 0;
        unsigned int window = 0;
        bool live = false;
    };
    // What an opening data packet from a stranger echoes: nothing this host made, the address's
    // proof (a client of the last version), or a request's proof not spent yet.
    enum EchoKind
    {
        NO_ECHO,
        ADDRESS_ECHO,
        REQUEST_ECHO
    };

    void handlePacket(const unsigned char* data, unsigned int length, unsigned int now);
    // A connect or data packet from an address without a connection, or from one whose connection
    // lingers after its end.
    void handleStranger(unsigned char type, const unsigned char* data, unsigned int length, unsigned int now);
    // An echo with a good proof: the listener seats or refuses it.
    void seatClient(const unsigned char* data, unsigned int length, unsigned long long proof,
                    unsigned int window, unsigned int now);
    // The proofs for an address, and for a request from it, in the time window (now / PROOF_WINDOW).
    unsigned long long getAddressProof(const NetworkAddress& address, unsigned int window) const;
    unsigned long long getProof(const NetworkAddress& address, unsigned int window,
                                unsigned long long nonce) const;
    // The proof an echo carries and the window it was made in.
    EchoKind readEcho(const NetworkAddress& address, const unsigned char* data, unsigned int length,
                      unsigned int now, unsigned long long& proof, unsigned int& window) const;
    bool isSpent(unsigned long long proof, unsigned int now) const;
    void spendProof(unsigned long long proof, unsigned int window, unsigned int now);
    // The 6-byte echo of a client of an older version, which echoes the answer's sequence alone.
    bool isOldEcho(const NetworkAddress& address, const unsigned char* data, unsigned int length,
                   unsigned int now) const;
    // Whether a packet from the port of a connection that lingers after its end opens a new one:
    // a request, or an echo of this address's proof.
    bool isOpening(const NetworkAddress& address, const unsigned char* data, unsigned int length,
                   unsigned int now) const;
    // Whole, with the request's proof; else as a client of the last version reads it.
    void transmitAnswer(const NetworkAddress& address, unsigned long long nonce, unsigned int now, bool whole);
    // A refusal as clients of older versions read it: type and reason.
    void transmitOldRefusal(const NetworkAddress& address, unsigned int reason);
    void updateClient(TClient& client, unsigned int now);
    // A free slot, or else the one that has lingered longest as disconnecting; -1 when every
    // slot holds a connection.
    int findFreeClient(unsigned int now) const;
    // Sends the refusal and remembers it for a while.
    void refuse(const NetworkAddress& address, unsigned int reason, unsigned long long secret,
                unsigned int now);
    int getRefusal(const NetworkAddress& address, unsigned int now) const;
    int getClient(const NetworkAddress& address) const;
    int getClient(unsigned short node) const;
    void freeClient(TClient& client);
    // Ends a connection the layer itself gave up on: the client is told and the listener hears of it.
    void dropClient(TClient& client, unsigned int reason);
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
    std::vector<TSpentProof> mSpentProofs;
    // Requests refused because every slot holds a connection, and clients dropped for
    // acknowledging nothing.
    LogThrottle mFullLog;
    LogThrottle mBlindLog;
    unsigned int mServerFullReason = REASON_TIMEOUT;
    unsigned int mIncompatibleReason = 0;
    // The proofs' key, drawn at every start.
    unsigned long long mKey[2] = {0, 0};
    // Time the host spent reading: wall time between updates, at most MAX_READING_STEP each.
    unsigned int mReadingClock = 0;
    unsigned int mLastUpdate = 0;
    bool mRunning;
};
} // namespace brix
