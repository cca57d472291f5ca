#pragma once
#include "network/networkmanager.h"
#include "network/udpsocket.h"

#include <string>
#include <vector>

namespace brix
{
// The joining side of the UDP connection layer. It sends connect packets until the server
// answers with a data packet that acknowledges none of its own (the server's proof for its
// address), then, at once for every new proof and in place of each later connect packet, a data
// packet acknowledging that proof followed by its connect packet, until a data packet of the
// server acknowledges one of its own: it is then
// connected, and exchanges data packets at a steady rate. It ends on a refusal while connecting, a disconnect
// packet followed by the server's silence (see DISCONNECT_SILENCE), a time-out or its own disconnect. Objects
// are called with node 0 for the server. The game calls update() every tick; the listener is called from
// inside update() and disconnect().
//
// A connect after one that was never seated (refused, unanswered or given up) comes from the same
// local port when it is free and the last ended over a second ago (a host hears no connect from
// the port it just refused), so that a host that keeps an asker's turn by his address and port
// knows him when he asks again; after a seated connection, whose slot the host may hold a moment
// longer (a goodbye waits for its silence), it takes a new port.
//
// Other packets: connect (1, the connect data), disconnect (3, uint32 reason) and, to the
// punch-through server, the request 120: uint32 0, uint16 0, uint32 server address,
// uint16 server port.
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

    // The most connect data a connect packet carries.
    static constexpr unsigned int MAX_CONNECT_DATA = PACKET_SIZE - 3;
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

    ConnectionState getConnectionState() const { return mNodeState.state; }
    unsigned int getLatencyEstimate() const { return mNodeState.getLatencyEstimate(); }
    unsigned int getLatencyJitter() const { return mNodeState.getLatencyJitter(); }

private:
    void handlePacket(const unsigned char* data, unsigned int length, unsigned int now);
    void close(unsigned int reason);
    bool transmitConnectPacket();
    void transmitDisconnectPacket();
    void transmitNATPunchThroughPacket();
    // A data packet acknowledging the server's proof, then the connect packet.
    void transmitProof(unsigned int now);

    UDPSocket mSocket;
    Listener* mListener;
    unsigned int mTransmitClock;
    TNodeState mNodeState;
    unsigned int mConnectAttempts;
    unsigned int mConnectTime;
    unsigned int mReason;
    // The server answered a connect packet: its proof is in mNodeState.acknowledgeSequence.
    bool mProof = false;
    // The local port of the last connection while it was never seated; 0 for any port.
    unsigned short mLocalPort = 0;
    // When the last connection ended.
    unsigned int mClosedTime = 0;
    std::vector<unsigned char> mConnectData;
};
} // namespace brix
