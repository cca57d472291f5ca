#pragma once
#include "network/networkmanager.h"
#include "network/udpsocket.h"

#include <string>
#include <vector>

namespace brix
{
// The joining side of the UDP connection layer. It sends connect packets (a nonce of its own
// drawn at each connect, its connect data, padded to the size of the server's answer) until the
// server answers with its proof for our request (made from our address and our nonce), then, at
// once for every new proof and before each later connect packet, the echo: a data header
// acknowledging the answer, the proof, the nonce and the connect data. A data packet of the server
// carrying the tag of a proof we echoed seats us: that proof is the connection's secret, we are
// connected, and exchange data packets at a steady rate. Only the server's data packets that carry
// the secret's tag are read, and ours carry it; our disconnect packets carry the secret itself,
// and only the server's that carry it are taken, at once, whether a refusal while connecting or a
// goodbye later. It ends on such a packet, a time-out or its own disconnect; one that gives up
// after echoing says goodbye too, in case the server seated it unheard. A goodbye is sent
// GOODBYE_COUNT times, spread over the time a disconnecting client lingers (at once when it closes
// at once). A server of the last version, whose answer carries no proof for our request, ends the
// connection with the reason setIncompatibleReason names. Objects are called with node 0 for the
// server. The game calls update() every tick; the listener is called from inside update() and
// disconnect().
//
// A connect after one that was never seated (refused, unanswered or given up) comes from the same
// local port when it is free and the last ended over a second ago (a host hears no connect from
// the port it just refused), so that a host that keeps an asker's turn by his address and port
// knows him when he asks again; after a seated connection it takes a new port.
//
// Other packets: connect (1, uint64 nonce, connect data), disconnect (3, uint32 reason, uint64
// secret) and, to the punch-through server,
// the request 120: uint32 0, uint16 0, uint32 server address, uint16 server port.
class NetworkClient : public NetworkManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The server seated us: its data acknowledges ours.
        virtual void onConnect() = 0;
        // Called once per connection that connect started: REASON_TIMEOUT when the server
        // stopped answering or never did, else the server's reason. The listener is then forgotten.
        virtual void onDisconnect(unsigned int reason) = 0;
    };

    // The most connect data an echo carries after the proof.
    static constexpr unsigned int MAX_CONNECT_DATA = PACKET_SIZE - PROOF_PACKET_SIZE;
    // Connect packets after the first, one second apart; the last three go with punch-through requests.
    static constexpr unsigned int CONNECT_RETRIES = 5;
    static constexpr unsigned int CONNECT_INTERVAL = 1000;
    // A disconnecting client closes this long after it began.
    static constexpr unsigned int DISCONNECT_LINGER = 1001;

    NetworkClient(unsigned int timeout = 5000, unsigned int updateInterval = 50);
    ~NetworkClient() override;

    // server is "host:port" or "a.b.c.d:port"; may block on a name look-up. False while busy,
    // and for a bad address or more than MAX_CONNECT_DATA bytes.
    bool connect(const std::string& server, const unsigned char* data, unsigned short length,
                 Listener* listener);
    // Tells the server and closes about a second later, or at once when immediate.
    void disconnect(unsigned int reason, bool immediate);
    void update() override;

    // The reason a connection to a server of the last version ends with: the game's number for it,
    // so that the player is told the host runs another version. REASON_TIMEOUT until set.
    void setIncompatibleReason(unsigned int reason) { mIncompatibleReason = reason; }
    ConnectionState getConnectionState() const { return mNodeState.state; }
    unsigned int getLatencyEstimate() const { return mNodeState.getLatencyEstimate(); }
    unsigned int getLatencyJitter() const { return mNodeState.getLatencyJitter(); }

private:
    void handlePacket(const unsigned char* data, unsigned int length, unsigned int now);
    void close(unsigned int reason);
    bool transmitConnectPacket();
    void transmitDisconnectPacket();
    void transmitNATPunchThroughPacket();
    // The echo of the server's proof with the connect data.
    void transmitEcho(unsigned int now);
    // Whether a disconnect packet carries a proof this connection echoed.
    bool isOwnSecret(unsigned long long secret) const;

    UDPSocket mSocket;
    Listener* mListener;
    unsigned int mTransmitClock;
    TNodeState mNodeState;
    unsigned int mConnectAttempts;
    unsigned int mConnectTime;
    unsigned int mReason;
    // The server answered a connect packet: its proof is mNodeState.secret, and the answer's
    // sequence mNodeState.acknowledgeSequence; the proof before it, when a newer one came.
    bool mProof = false;
    unsigned long long mEarlierProof = 0;
    unsigned int mIncompatibleReason = REASON_TIMEOUT;
    // Drawn at each connect: an answer that does not carry it back is not the server's.
    unsigned long long mNonce = 0;
    // The local port of the last connection while it was never seated; 0 for any port.
    unsigned short mLocalPort = 0;
    // When the last connection ended.
    unsigned int mClosedTime = 0;
    std::vector<unsigned char> mConnectData;
};
} // namespace brix
