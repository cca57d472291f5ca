#pragma once
#include "network/udpsocket.h"

#include <string>
#include <vector>

namespace test
{
// A hostile joiner played by hand on loopback: one UDP socket that speaks just enough of the
// connection layer and of a client's event stream to do what the test says, and nothing else
// (it never prepares, never leaves unless told, and acknowledges only when told).
class RawPeer
{
public:
    using Bytes = std::vector<unsigned char>;

    explicit RawPeer(unsigned short serverPort);
    // One whose socket is bound to host, another loopback address such as "127.0.3.7": a
    // stranger who comes from an address of his own.
    RawPeer(unsigned short serverPort, const std::string& host);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // A connect packet carrying the game's connection request; what was heard before is forgotten.
    void connect(const std::string& password, unsigned int protocolVersion);
    // A disconnect packet, as a client that shuts down says goodbye.
    void leave();
    // A data packet; with messages, one new block of the event stream (object 4) holding them,
    // numbered from 1 on each connection.
    void send(const std::vector<Bytes>& messages = {});
    // An event message as a client sends it: id, a, b, text and, for system events, no data.
    static Bytes event(unsigned int id, unsigned int a, unsigned int b, const std::string& text);
    // Reads what has come: whether the server spoke to it, and the reason of its disconnect
    // packet (0 until one came).
    void receive();
    bool heard() const { return mHeard; }
    // From now on its data packets acknowledge the newest the server sent that it has read:
    // the server's event stream moves one block on at most.
    void acknowledge() { mAcknowledged = mNewest; }
    // A connection request of another protocol version (always refused) from a socket bound to
    // host, another loopback address such as "127.0.0.2": a request a forger could send.
    static void sendRefused(unsigned short serverPort, const std::string& host);
    unsigned int reason() const { return mReason; }

private:
    void transmit(const unsigned char* data, unsigned int length);
    bool read(unsigned char* buffer, unsigned int size, unsigned int& length);

    brix::UDPSocket mSocket;
    // The socket bound to a host of its own, or -1 when mSocket is used.
    int mHandle = -1;
    unsigned short mSequence = 0;
    unsigned char mBlock = 0;
    // The newest data packet read from the server, and the one its packets acknowledge.
    unsigned short mNewest = 0;
    unsigned short mAcknowledged = 0;
    bool mHeard = false;
    unsigned int mReason = 0;
};
} // namespace test
