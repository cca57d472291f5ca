/*
 * Carries events between this process's event dispatcher and one network node through an
 * acknowledged message queue, with one proxy per node. Outgoing game events are encoded compactly.
 * A proxy for a node other than 0 forwards the dispatcher's relayed events, judged by whether
 * relaying was on when each event was posted. When the queue's unacknowledged backlog grows, chat
 * lines are dropped and counted for a later notice, and name and appearance changes are held per
 * player until there is room or the player enters. Entry bytes are left out of that backlog
 * measure until acknowledged. Incoming messages are decoded and checked against the sending node,
 * then posted to the dispatcher (game events) or handed to the listener (system events).
 */
#include "game/multiplayer/eventproxy.h"
#include "toolkit/peertext.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "toolkit/log.h"

#include <algorithm>
#include <vector>

namespace game
{
// The switch number starts at the dispatcher's current posted count, so events already posted are
// judged by the initial mRelayingBefore.
EventProxy::EventProxy(unsigned short node, EventDispatcher* dispatcher)
    : mNode(node), mDispatcher(dispatcher), mQueue(node, QUEUE_BUFFER_SIZE, QUEUE_BLOCK_SIZE),
      mSwitchNumber(dispatcher ? dispatcher->getPostedCount() : 0),
      mUndecodableLog(brix::Log::DEBUG, "undecodable events from node " + std::to_string(node)),
      mUnexpectedLog(brix::Log::DEBUG, "unexpected events from node " + std::to_string(node)),
      mUndecodableDataLog(brix::Log::DEBUG,
                          "system events of undecodable data from node " + std::to_string(node))
{
    mQueue.setListener(this);
    if (mDispatcher)
        mDispatcher->addListener(this);
}

EventProxy::~EventProxy()
{
    if (mDispatcher)
        mDispatcher->removeListener(this);
}

// Example: relaying off at posted count 10; setRelaying(true) makes events 10 and later relayed
// and leaves earlier ones unrelayed. A setRelaying(false) still at count 10 keeps the boundary and
// mRelayingBefore, so event 9 stays unrelayed.
void EventProxy::setRelaying(bool relaying)
{
    if (relaying == mRelaying)
        return;
    // With nothing posted since the last change, that change's boundary still holds.
    const uint64_t now = mDispatcher ? mDispatcher->getPostedCount() : 0;
    if (now != mSwitchNumber)
    {
        mRelayingBefore = mRelaying;
        mSwitchNumber = now;
    }
    mRelaying = relaying;
}

// Takes the dispatcher number of the event being delivered, so an event posted before a switch but
// delivered after it keeps the earlier setting.
bool EventProxy::isRelaying(uint64_t eventNumber) const
{
    return eventNumber >= mSwitchNumber ? mRelaying : mRelayingBefore;
}

bool EventProxy::isRelayed(unsigned int id)
{
    return id == EventDispatcher::MatchComplete ||
           (id >= EventDispatcher::VialsPickedUp && id <= EventDispatcher::ShieldEnergyPickedUp) ||
           (id >= EventDispatcher::PlayerEnteredMatch && id <= EventDispatcher::ChatMessage);
}

// Server-to-client events are accepted only from node 0, client requests only from other nodes,
// and relayed game events only from node 0; every other id is refused.
bool EventProxy::isAcceptedFrom(unsigned int id, unsigned short node)
{
    switch (id)
    {
    case ConnectionReady:
    case PrepareMatch:
    case BeginMatch:
    case LevelDownloadResponse:
        return node == 0;
    case ConfigurePlayer:
    case PrepareReady:
    case ChatRequest:
    case LevelDownloadRequest:
        return node != 0;
    default:
        return isRelayed(id) && node == 0;
    }
}

void EventProxy::sendEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text,
                           const void* data, unsigned int size)
{
    if (id < FIRST_SYSTEM_EVENT)
        sendGameEvent(id, a, b, text);
    else
        sendSystemEvent(id, a, b, text, data, size);
}

// Returns the encoded length, or 0 when the event does not fit GAME_EVENT_SIZE. Callers treat 0 as
// nothing to send.
unsigned int EventProxy::encodeGameEvent(unsigned int id, unsigned int a, unsigned int b,
                                         const std::string& text, unsigned char* buffer)
{
    brix::NetworkEncodeStream stream(buffer, GAME_EVENT_SIZE);
    stream.encodeUInt8(static_cast<unsigned char>(id));
    stream.encodeUIntVar(a);
    stream.encodeUIntVar(b);
    stream.encodeString(text);
    if (stream.getResult() != brix::NetworkStream::SUCCESS)
    {
        brix::Log::error("Event %u encoding for node %u failed: %s", id, static_cast<unsigned>(mNode),
                         stream.getResultText());
        return 0;
    }
    return stream.getOffset();
}

// Each variable-length number takes one byte per started 7 bits: 300 takes 2 bytes. Example: a=1,
// b=0, text "abc" gives 2+1+1+1+1+3 = 9.
unsigned int EventProxy::getGameEventSize(unsigned int a, unsigned int b, const std::string& text)
{
    auto varint = [](unsigned long long value)
    {
        unsigned int bytes = 1;
        while (value >>= 7)
            ++bytes;
        return bytes;
    };
    // The queue's length prefix, the id, the arguments and the text with its length.
    return 2 + 1 + varint(a) + varint(b) + varint(text.size()) + static_cast<unsigned int>(text.size());
}

void EventProxy::sendGameEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text)
{
    unsigned char buffer[GAME_EVENT_SIZE];
    const unsigned int length = encodeGameEvent(id, a, b, text, buffer);
    if (length == 0)
        return;
    // Held names go first while there is room, so they keep their order ahead of this event.
    sendHeldNames();
    const bool pastMark = isPastMark(MARK);
    if (id == EventDispatcher::ChatMessage)
    {
        // Only the players' lines are counted: the host's own notices to this peer are not
        // what anybody said.
        if ((pastMark || !transmit(buffer, length)) && a != 0)
            ++mChatPassedOver;
        return;
    }
    const bool name = id == EventDispatcher::PlayerRenamed || id == EventDispatcher::PlayerConfigured;
    // Name and appearance changes are never lost to a full queue: they are held and sent later,
    // and only the latest of each is kept per player.
    if (name && a >= 1 && a <= MAX_HELD_PLAYERS)
    {
        if (isPastMark(NAME_MARK) || !transmit(buffer, length))
            hold(id, a, b, text);
        return;
    }
    // An entry goes with what is held of its player, before it, in the room kept for entries.
    const bool entry = id == EventDispatcher::PlayerEnteredMatch || id == EventDispatcher::PlayerLeftMatch;
    // The held name and appearance are sent just before the entry, so the receiver knows the
    // player by the time he enters.
    if (id == EventDispatcher::PlayerEnteredMatch && a >= 1 && a <= MAX_HELD_PLAYERS)
        sendHeld(a);
    if (!transmit(buffer, length))
        overflow(id);
    else if (entry)
        noteEntry(length + brix::NetworkMessageQueue::MESSAGE_HEADER_SIZE);
}

// Backlog is the unacknowledged bytes less those of entries still in flight; the min keeps the
// subtraction from going below zero.
bool EventProxy::isPastMark(unsigned int mark)
{
    return mQueue.getUnacknowledgedSize() - std::min(getEntryBytes(), mQueue.getUnacknowledgedSize()) >= mark;
}

// Records where the entry ends in the stream: acknowledged plus unacknowledged bytes just after it
// was queued.
void EventProxy::noteEntry(unsigned int bytes)
{
    mEntryBytes += bytes;
    mEntries.push_back({mQueue.getAcknowledgedBytes() + mQueue.getUnacknowledgedSize(), bytes});
}

// An entry stops counting once acknowledgement has reached its end position. Example: an entry of
// 20 bytes ending at 1200 is dropped when acknowledged bytes reach 1200.
unsigned int EventProxy::getEntryBytes()
{
    const unsigned long long acknowledged = mQueue.getAcknowledgedBytes();
    while (!mEntries.empty() && mEntries.front().first <= acknowledged)
    {
        mEntryBytes -= mEntries.front().second;
        mEntries.pop_front();
    }
    return mEntryBytes;
}

// The record is taken and cleared before sending, so a failed send counts as overflow and is not
// held again. Each sent event counts as entry bytes.
void EventProxy::sendHeld(unsigned int index)
{
    HeldPlayer held = std::move(mHeld[index]);
    mHeld[index] = HeldPlayer();
    unsigned char buffer[GAME_EVENT_SIZE];
    auto send = [&](unsigned int id, unsigned int value, const std::string& text)
    {
        const unsigned int length = encodeGameEvent(id, index, value, text, buffer);
        if (length > 0 && !transmit(buffer, length))
            overflow(id);
        else if (length > 0)
            noteEntry(length + brix::NetworkMessageQueue::MESSAGE_HEADER_SIZE);
    };
    // The empty rename goes first so that the receiver resets the seat before the new name and
    // appearance arrive.
    if (held.fresh)
        send(EventDispatcher::PlayerRenamed, 0, "");
    if (held.named)
        send(EventDispatcher::PlayerRenamed, 0, held.name);
    if (held.configured)
        send(EventDispatcher::PlayerConfigured, held.appearance, "");
}

// Only PlayerRenamed and PlayerConfigured reach here. A later rename replaces the held name, and a
// later configuration replaces the held appearance.
void EventProxy::hold(unsigned int id, unsigned int index, unsigned int value, const std::string& text)
{
    HeldPlayer& held = mHeld[index];
    // A seat given anew makes what was held of it before nobody's.
    if (id == EventDispatcher::PlayerRenamed && text.empty())
        held = HeldPlayer{true};
    else if (id == EventDispatcher::PlayerRenamed)
    {
        held.named = true;
        held.name = text;
    }
    else
    {
        held.configured = true;
        held.appearance = value;
    }
    mHolding = true;
}

void EventProxy::sendHeldNames()
{
    if (!mHolding || isPastMark(NAME_MARK))
        return;
    // Cleared first: what does not fit now is held again.
    mHolding = false;
    for (unsigned int index = 1; index <= MAX_HELD_PLAYERS; ++index)
    {
        // Each slot is emptied before its events are resent, because sendGameEvent may hold them
        // again into the same slot.
        HeldPlayer held = std::move(mHeld[index]);
        mHeld[index] = HeldPlayer();
        if (held.fresh)
            sendGameEvent(EventDispatcher::PlayerRenamed, index, 0, "");
        if (held.named)
            sendGameEvent(EventDispatcher::PlayerRenamed, index, 0, held.name);
        if (held.configured)
            sendGameEvent(EventDispatcher::PlayerConfigured, index, held.appearance, "");
    }
}

void EventProxy::sendWaiting(unsigned int tick)
{
    sendHeldNames();
    // The unsigned difference of ticks stays right across a wrap of the tick counter. Nothing is
    // told while no line was dropped.
    if (mChatPassedOver == 0 || (mChatTold && tick - mChatToldAt < CHAT_NOTICE_INTERVAL))
        return;
    // Told whatever the mark: it is small, and under a flood the mark may never be left.
    unsigned char buffer[GAME_EVENT_SIZE];
    const unsigned int length = encodeGameEvent(EventDispatcher::ChatMessage, 0, 0,
                                                CHAT_NOT_SHOWN + std::to_string(mChatPassedOver), buffer);
    // On failure the count is kept, so the notice is tried again on the next call.
    if (length == 0 || !transmit(buffer, length))
        return;
    mChatPassedOver = 0;
    mChatTold = true;
    mChatToldAt = tick;
}

void EventProxy::sendSystemEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text,
                                 const void* data, unsigned int size)
{
    // The buffer is on the heap, since a system event can carry a data block of up to
    // SYSTEM_EVENT_DATA_SIZE bytes.
    std::vector<unsigned char> buffer(SYSTEM_EVENT_SIZE);
    brix::NetworkEncodeStream stream(buffer.data(), SYSTEM_EVENT_SIZE);
    stream.encodeUInt8(static_cast<unsigned char>(id));
    stream.encodeUIntVar(a);
    stream.encodeUIntVar(b);
    stream.encodeString(text);
    // Null data adds an empty block, whatever size is given.
    stream.encodeRaw(static_cast<const unsigned char*>(data), data ? size : 0);
    if (stream.getResult() != brix::NetworkStream::SUCCESS)
    {
        brix::Log::error("Event %u encoding for node %u failed: %s", id, static_cast<unsigned>(mNode),
                         stream.getResultText());
        return;
    }
    if (!transmit(buffer.data(), stream.getOffset()))
        overflow(id);
}

bool EventProxy::transmit(const unsigned char* data, unsigned int length)
{
    return mQueue.transmit(data, static_cast<unsigned short>(length));
}

// Only the first failure is logged until reset clears the flag, so a full queue cannot flood the
// log.
void EventProxy::overflow(unsigned int id)
{
    if (!mOverflowed)
        brix::Log::error("Event %u routing to node %u failed", id, static_cast<unsigned>(mNode));
    mOverflowed = true;
}

// The queue calls onMessage for each complete message. The rate-limited logs then report how many
// messages they held back.
void EventProxy::receive()
{
    mQueue.receive(this);
    mUndecodableLog.report();
    mUnexpectedLog.report();
    mUndecodableDataLog.report();
}

// The id is the first byte that has arrived, which is the event id. True only once some bytes of
// an unfinished message are in, which lets the client show a download's progress.
bool EventProxy::getPartialEvent(unsigned int& id, unsigned int& held, unsigned int& length) const
{
    unsigned char first = 0;
    length = mQueue.getPartialMessage(held, first);
    id = first;
    return length > 0 && held > 0;
}

void EventProxy::exchange(EventProxy& other)
{
    mQueue.exchange(&other.mQueue);
}

// The chat notice timing and the relaying state survive a reset.
void EventProxy::reset()
{
    mQueue.reset();
    mEntries.clear();
    mEntryBytes = 0;
    mOverflowed = false;
    mChatPassedOver = 0;
    for (HeldPlayer& held : mHeld)
        held = HeldPlayer();
    mHolding = false;
}

void EventProxy::onEvent(unsigned int id, int a, int b, const std::string& text)
{
    // Node 0's proxy never forwards dispatcher events. Without a dispatcher the event number is 0,
    // which falls on the initial boundary.
    if (mNode != 0 && isRelayed(id) && isRelaying(mDispatcher ? mDispatcher->getDeliveringNumber() : 0))
        sendGameEvent(id, static_cast<unsigned int>(a), static_cast<unsigned int>(b), text);
}

void EventProxy::onMessage(unsigned short node, const unsigned char* data, unsigned short length)
{
    brix::NetworkDecodeStream stream(data, length);
    const unsigned int id = stream.decodeUInt8();
    const unsigned int a = stream.decodeUIntVar();
    const unsigned int b = stream.decodeUIntVar();
    const std::string text = stream.decodeString();
    if (stream.getResult() != brix::NetworkStream::SUCCESS)
    {
        if (mUndecodableLog.allow())
            brix::Log::debug("Event %u decoding from node %u failed: %s", id, static_cast<unsigned>(node),
                             stream.getResultText());
        return;
    }
    if (!isAcceptedFrom(id, node))
    {
        if (mUnexpectedLog.allow())
            brix::Log::debug("Unexpected event %u received from node %u", id, static_cast<unsigned>(node));
        return;
    }
    // Game events are posted to the dispatcher, not delivered at once, with a and b cast back to
    // the signed values the dispatcher takes.
    if (id < FIRST_SYSTEM_EVENT)
    {
        // A host's chat is cleaned here as the host cleans its clients': a hostile host's
        // garbles no screen.
        if (mDispatcher)
            mDispatcher->post(id, static_cast<int>(a), static_cast<int>(b),
                              id == EventDispatcher::ChatMessage ? brix::PeerText::clean(text, MAX_CHAT_SIZE)
                                                                 : text);
        return;
    }
    // Without a listener a decoded system event is dropped.
    std::vector<unsigned char> buffer(SYSTEM_EVENT_DATA_SIZE);
    const unsigned int size = stream.decodeRaw(buffer.data(), SYSTEM_EVENT_DATA_SIZE);
    if (stream.getResult() != brix::NetworkStream::SUCCESS)
    {
        if (mUndecodableDataLog.allow())
            brix::Log::debug("System event %u data decoding from node %u failed: %s", id,
                             static_cast<unsigned>(node), stream.getResultText());
        return;
    }
    if (mListener)
        mListener->onSystemEvent(node, id, a, b, text, buffer.data(), size);
}

void EventProxy::acknowledgeNetworkData(unsigned short node, unsigned short sequence)
{
    mQueue.acknowledgeNetworkData(node, sequence);
}

void EventProxy::encodeNetworkData(unsigned short node, brix::NetworkEncodeStream& stream,
                                   unsigned short sequence)
{
    mQueue.encodeNetworkData(node, stream, sequence);
}

void EventProxy::decodeNetworkData(unsigned short node, brix::NetworkDecodeStream& stream,
                                   unsigned short sequence)
{
    mQueue.decodeNetworkData(node, stream, sequence);
}
} // namespace game
