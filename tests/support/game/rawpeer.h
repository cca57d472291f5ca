#pragma once
#include "network/networkmessagequeue.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test
{
// A hostile joiner played by hand on loopback: one UDP socket that speaks just enough of the
// connection layer and of a client's event stream to do what the test says, and nothing else
// (it never prepares, never leaves unless told, and acknowledges only when told, but for the
// host's proof and the first packet it reads on each connection, by which it shows that it
// receives at its address, unless it is blind). Like a client, what it says while connecting
// goes once the host has seated it; a blind one sends it at once, as a forger does. What it reads of the
// host's event stream is kept, message by message. Like a client's machine, it answers the host's proof for
// its socket at once (one thread does it for every raw peer), and keeps a fresh proof while it does not
// connect, so that its connect data reaches the host with the proof in the same update.
class RawPeer
{
public:
    using Bytes = std::vector<unsigned char>;

    // Its socket is bound to host, a loopback address such as "127.0.0.2", on a port of its own.
    explicit RawPeer(unsigned short serverPort, const std::string& host = "127.0.0.1");
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // A connect packet carrying the game's connection request; what was heard before is forgotten.
    // Without its request, the echo of the host's proof carries nothing after the proof, as a
    // stranger who half-opens connections sends it.
    void connect(const std::string& password, unsigned int protocolVersion, bool withRequest = true);
    // A datagram of the test's own making from this peer's socket: what a forger sends.
    void sendRaw(const Bytes& datagram);
    // "a.b.c.d:port" of its socket, as the host names it.
    std::string address() const;
    // A disconnect packet with the connection's secret, as a client that shuts down says goodbye.
    void leave();
    // The bytes leave() sends now, and the last echo of the host's proof sent: what a replay sends.
    Bytes goodbye() const;
    Bytes lastEcho() const;
    // A data packet; with messages, one new block of the event stream (object 4) holding them,
    // numbered from 1 on each connection.
    void send(const std::vector<Bytes>& messages = {});
    // An event message as a client sends it: id, a, b, text and, for system events, no data.
    static Bytes event(unsigned int id, unsigned int a, unsigned int b, const std::string& text);
    // Reads what has come: whether the server spoke to it, and the reason of its disconnect
    // packet (0 until one came).
    void receive();
    bool heard() const { return mHeard; }
    // The host's data acknowledged one of its own: it holds a slot.
    bool seated() const;
    // From now on its data packets acknowledge the newest the server sent that it has read (none
    // read yet, they echo the proof): the server's event stream moves one block on at most.
    void acknowledge();
    // While on, every packet read is acknowledged by the next data packet sent, as a client
    // keeping up does.
    void acknowledgeAll(bool on);
    // A blind peer reads nothing and acknowledges nothing: it sends from an address it may not
    // own, as a forger does.
    void setBlind(bool blind);
    // The whole messages of the host's event stream read on this connection, in order.
    const std::vector<Bytes>& messages() const { return mMessages; }
    // A connection request of another protocol version (always refused) from a socket bound to
    // host, another loopback address such as "127.0.0.2": a request a forger could send.
    static void sendRefused(unsigned short serverPort, const std::string& host);
    unsigned int reason() const { return mReason; }

private:
    class Collector : public brix::NetworkMessageQueue::Listener
    {
    public:
        explicit Collector(std::vector<Bytes>& messages) : mMessages(messages) {}
        void onMessage(unsigned short, const unsigned char* data, unsigned short length) override
        {
            mMessages.emplace_back(data, data + length);
        }

    private:
        std::vector<Bytes>& mMessages;
    };

    static void answerProofs();
    // Reads what has come (the caller holds the peers' lock): the host's proofs are answered at
    // once, the rest waits for receive().
    void poll();
    // The echo of the proof with the connect data.
    void prove();
    // The game's connection request.
    static Bytes request(unsigned int protocolVersion, const std::string& password);
    // A connect packet asking with that connect data, padded to the host's answer.
    static Bytes connectPacket(const Bytes& connectData);
    void sendData(const std::vector<Bytes>& messages);
    void transmit(const unsigned char* data, unsigned int length);
    // The event stream's chunks of a data packet, into the messages read.
    void read(const unsigned char* data, unsigned int length);

    int mHandle = -1;
    unsigned short mServerPort;
    unsigned short mSequence = 0;
    unsigned char mBlock = 0;
    // The newest data packet read from the server, and the one its packets acknowledge.
    unsigned short mNewest = 0;
    unsigned short mAcknowledged = 0;
    bool mHeard = false;
    bool mAcknowledgingAll = false;
    bool mBlind = false;
    // The first packet read on this connection was acknowledged.
    bool mShown = false;
    bool mSeated = false;
    // The connect data of this connection, echoed with every proof answered unless it is bare.
    Bytes mConnectData;
    bool mBare = false;
    // The host's newest proof for this socket, its answer's sequence, and when it came.
    bool mHasProof = false;
    unsigned long long mProof = 0;
    // The nonce of the request the proof was made for, which the echo carries.
    unsigned long long mProofNonce = 0;
    unsigned short mAnswer = 0;
    Bytes mLastEcho;
    // The sequence and proof of each echo on this connection.
    std::vector<std::pair<unsigned short, unsigned long long>> mEchoes;
    unsigned int mProofTime = 0;
    unsigned int mProbeTime = 0;
    std::vector<Bytes> mWaiting;
    // Blocks of messages sent while connecting, before it was seated: they go once it is.
    std::vector<Bytes> mHeld;
    unsigned int mReason = 0;
    std::vector<Bytes> mMessages;
    Collector mCollector{mMessages};
    std::unique_ptr<brix::NetworkMessageQueue> mStream;

public:
    // From now on its data packets acknowledge that sequence, whatever was read: what a blind
    // stranger guessing the host's numbers sends (a peer that reads overwrites it on its reads).
    void guessAcknowledgement(unsigned short sequence) { mAcknowledged = sequence; }
};
} // namespace test
