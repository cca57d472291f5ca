// Sends arbitrary datagrams over loopback to a running server from a client it has accepted,
// from the match maker's address, and exercises every packet path. Nothing leaves 127.0.0.1:
// no punch-through server is set, so forwarding requests are refused.
#include "network/networkdecodestream.h"
#include "network/networkmessagequeue.h"
#include "network/networkobject.h"
#include "network/networkserver.h"
#include "network/networkstatecodec.h"
#include "network/udpsocket.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include "tests/support/loopback.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
class Host : public brix::NetworkServer::Listener
{
public:
    unsigned short onClientConnect(const std::string&, brix::NetworkDecodeStream& data,
                                   unsigned int& reason) override
    {
        std::string text = data.decodeString();
        if (!text.empty() && text[0] == 'x')
        {
            reason = 9;
            return brix::NetworkServer::NO_NODE;
        }
        return 1;
    }
    void onClientDisconnect(unsigned short, const std::string&, unsigned int) override {}
    void onAnnounceVerification(bool) override {}
};

class Replica : public brix::NetworkObject
{
public:
    Replica()
    {
        mCodec.bind(&mValue, 13);
        mCodec.bind(&mPosition, -10.0f, 10.0f, 9);
    }
    void encodeNetworkData(unsigned short, brix::NetworkEncodeStream& stream, unsigned short) override
    {
        mCodec.encode(stream);
    }
    void decodeNetworkData(unsigned short, brix::NetworkDecodeStream& stream, unsigned short) override
    {
        mCodec.decode(stream);
    }
    unsigned int mValue = 0;
    float mPosition = 0.0f;
    brix::NetworkStateCodec mCodec;
};

class Inbox : public brix::NetworkMessageQueue::Listener
{
public:
    void onMessage(unsigned short, const unsigned char*, unsigned short) override {}
};

struct Rig
{
    Rig() : peerPort(test::freeUdpPort()), serverPort(test::freeUdpPort())
    {
        brix::Log::setLevel(brix::Log::NONE);
        peer.open(peerPort);
    }
    unsigned short peerPort;
    unsigned short serverPort;
    brix::UDPSocket peer;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    Host host;
    Inbox inbox;
    brix::NetworkServer server(1, 2, 5000, 50);
    brix::NetworkMessageQueue queue(1, 512, 100);
    Replica replica;
    queue.setListener(&inbox);
    server.registerObject(&queue, 1);
    server.registerObject(&replica, 2);
    server.setAnnounceServer("127.0.0.1:" + std::to_string(rig.peerPort));
    if (!server.start(rig.serverPort, &host, "fuzz", "", 0, 0))
        return 0;
    brix::NetworkAddress target(test::LOOPBACK, rig.serverPort);
    // Seated first, as a client is: its request, then the echo of the host's answer.
    unsigned char packet[brix::NetworkManager::PACKET_SIZE] = {brix::NetworkManager::PACKET_CONNECT};
    rig.peer.transmit(packet, brix::NetworkManager::ANSWER_SIZE, target);
    server.update();
    unsigned int answer = 0;
    for (int wait = 0; wait < 100 && !rig.peer.receive(packet, sizeof(packet), answer); ++wait)
        brix::Thread::sleep(1);
    unsigned long long tag = 0;
    if (answer == brix::NetworkManager::ANSWER_SIZE)
    {
        // The echo: a header acknowledging the answer, the proof for the request, the request's
        // nonce, then the connect data.
        unsigned char echo[brix::NetworkManager::PACKET_SIZE] = {brix::NetworkManager::PACKET_DATA, 0, 0,
                                                                 packet[1], packet[2], 255};
        const unsigned int proofAt = brix::NetworkManager::OLD_ANSWER_SIZE;
        const unsigned int nonceAt = brix::NetworkManager::TAG_OFFSET + brix::NetworkManager::PROOF_SIZE;
        std::copy(packet + proofAt, packet + proofAt + 8, echo + brix::NetworkManager::TAG_OFFSET);
        std::copy(packet + nonceAt, packet + nonceAt + 8, echo + nonceAt);
        const unsigned char connectData[] = {4, 'f', 'u', 'z', 'z'};
        std::copy(connectData, connectData + sizeof(connectData), echo + brix::NetworkManager::PROOF_PACKET_SIZE);
        rig.peer.transmit(echo, brix::NetworkManager::PROOF_PACKET_SIZE + sizeof(connectData), target);
        server.update();
        for (unsigned int i = 8; i-- > 0;)
            tag = tag << 8 | packet[proofAt + i];
        tag = brix::NetworkManager::getTag(tag);
    }

    // Datagrams of a two-byte length and that many bytes (up to 600, so oversize ones come too).
    size_t at = 0;
    for (int count = 0; count < 64 && at + 2 <= size; ++count)
    {
        size_t length = (data[at] | data[at + 1] << 8) % 601;
        at += 2;
        if (length > size - at)
            length = size - at;
        // A data packet whose tag's first byte is even carries the connection's tag, so that its
        // header and chunks are read; the rest are a forger's.
        unsigned char datagram[601];
        std::copy(data + at, data + at + length, datagram);
        if (length >= brix::NetworkManager::MIN_DATA_PACKET_SIZE && datagram[0] == brix::NetworkManager::PACKET_DATA &&
            datagram[brix::NetworkManager::TAG_OFFSET] % 2 == 0)
            for (unsigned int i = 0; i < 8; ++i)
                datagram[brix::NetworkManager::TAG_OFFSET + i] = static_cast<unsigned char>(tag >> (8 * i));
        rig.peer.transmit(datagram, static_cast<unsigned int>(length), target);
        at += length;
        server.update();
    }
    server.stop(0);
    unsigned char buffer[1024];
    unsigned int length = 0;
    while (rig.peer.receive(buffer, sizeof(buffer), length))
    {
    }
    server.unregisterObject(&queue);
    server.unregisterObject(&replica);
    return 0;
}
