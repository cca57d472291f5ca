/*
 * Links a server-side and a client-side game::EventProxy in one process so that events pass
 * between them without sockets. Each step carries one packet each way through carryPacket, under a
 * shared sequence number, and then lets both proxies take what arrived. The journals turn each
 * delivered event or system event into one comma-joined line that tests compare as strings.
 * sentMessages runs a single proxy against a bare message queue and collects the raw messages it
 * sends.
 */
#include "support/game/eventlink.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkmanager.h"
#include "network/networkmessagequeue.h"

namespace test
{
void EventJournal::onEvent(unsigned int id, int a, int b, const std::string& text)
{
    // Recorded as "id,a,b,text": id 7, a 1, b -2 and text "go" give "7,1,-2,go".
    events.push_back(std::to_string(id) + "," + std::to_string(a) + "," + std::to_string(b) + "," + text);
}

void SystemJournal::onSystemEvent(unsigned short node, unsigned int id, unsigned int a, unsigned int b,
                                  const std::string& text, const void* data, unsigned int size)
{
    // Prefixed by the node and ending with the payload size: node 1, id 3, a 4, b 5, text "x" and
    // size 2 give "1:3,4,5,x,2".
    events.push_back(std::to_string(node) + ":" + std::to_string(id) + "," + std::to_string(a) + "," +
                     std::to_string(b) + "," + text + "," + std::to_string(size));
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The payload is copied so that it outlives the call; a size of 0 leaves it empty.
    lastData.assign(bytes, bytes + size);
}

void carryPacket(brix::NetworkObject& from, unsigned short fromNode, brix::NetworkObject& to,
                 unsigned short toNode, unsigned short sequence)
{
    unsigned char packet[brix::NetworkManager::PACKET_SIZE];
    // The room is the packet less one byte and the data, tag and chunk headers, so an object never
    // writes more than it could in a real packet.
    const unsigned room = brix::NetworkManager::PACKET_SIZE - 1 - brix::NetworkManager::DATA_HEADER_SIZE -
                          brix::NetworkManager::TAG_SIZE - brix::NetworkManager::CHUNK_HEADER_SIZE;
    brix::NetworkEncodeStream out(packet, room);
    // The receiver names the sender by its node, the sender the receiver by its.
    from.encodeNetworkData(toNode, out, sequence);
    // When encoding fails, nothing is delivered and nothing is acknowledged.
    if (out.getResult() != brix::NetworkStream::SUCCESS)
        return;
    // An empty encoding is not decoded, but it is still acknowledged below.
    if (out.getOffset() > 0)
    {
        brix::NetworkDecodeStream in(packet, out.getOffset());
        to.decodeNetworkData(fromNode, in, sequence);
        if (in.getResult() != brix::NetworkStream::SUCCESS)
            return;
    }
    // Every packet that arrives is acknowledged, with a chunk of this object or not.
    from.acknowledgeNetworkData(toNode, sequence);
}

// Each proxy is built with the node of its peer: the server's with CLIENT_NODE and the client's
// with 0, the same nodes that step passes.
EventLink::EventLink()
    : serverProxy(new game::EventProxy(CLIENT_NODE, &serverEvents)),
      clientProxy(new game::EventProxy(0, &clientEvents))
{
    serverEvents.addListener(&serverJournal);
    clientEvents.addListener(&clientJournal);
    serverProxy->setListener(&serverSystem);
    clientProxy->setListener(&clientSystem);
}

EventLink::~EventLink()
{
    serverEvents.removeListener(&serverJournal);
    clientEvents.removeListener(&clientJournal);
}

void EventLink::step()
{
    ++mSequence;
    // Both directions are carried before either proxy receives, so each proxy handles this step's
    // packet in the same step.
    carryPacket(*serverProxy, 0, *clientProxy, CLIENT_NODE, mSequence);
    carryPacket(*clientProxy, CLIENT_NODE, *serverProxy, 0, mSequence);
    serverProxy->receive();
    clientProxy->receive();
}

void EventLink::flush(unsigned maxSteps)
{
    // It always runs exactly maxSteps steps and does not stop early once the proxies are quiet.
    for (unsigned i = 0; i < maxSteps; ++i)
        step();
}

namespace
{
class MessageCollector : public brix::NetworkMessageQueue::Listener
{
public:
    void onMessage(unsigned short, const unsigned char* data, unsigned short length) override
    {
        messages.emplace_back(data, data + length);
    }
    std::vector<std::vector<unsigned char>> messages;
};
} // namespace

std::vector<std::vector<unsigned char>> sentMessages(game::EventProxy& proxy, unsigned maxPackets)
{
    // A bare queue on node 0, sized like the proxy's own queue, stands in for the receiving side.
    brix::NetworkMessageQueue peer(0, game::EventProxy::QUEUE_BUFFER_SIZE,
                                   game::EventProxy::QUEUE_BLOCK_SIZE);
    MessageCollector collector;
    for (unsigned short sequence = 1; sequence <= maxPackets; ++sequence)
    {
        // The proxy sends to node 0, and the queue names the sender by the proxy's own node.
        carryPacket(proxy, 0, peer, proxy.getNode(), sequence);
        peer.receive(&collector);
    }
    return collector.messages;
}
} // namespace test
