#pragma once
#include "game/world/eventdispatcher.h"
#include "network/networkmessagequeue.h"
#include "network/networkobject.h"
#include "toolkit/logthrottle.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace game
{
// Carries events between the server and one client, on the reliable ordered message queue of
// network object 4. A client holds one proxy for node 0 (its server); the server holds one per
// client slot, for node slot + 1. Game events that arrive are posted to the local dispatcher;
// system events (the match handshake, ids 201 to 208) go to the listener and never enter the
// dispatcher. Only a proxy of a client node with a dispatcher relays game events to its peer,
// and only those a client must see.
//
// An event message: UInt8 id, UIntVar a, UIntVar b, String text, and for system events Raw
// data (length 0 when there is none). Main thread only.
//
// What can wait has a budget in the stream, however many send it. Past MARK bytes waiting for
// the peer's acknowledgement, a chat line (relayed, or a notice to the peer alone) is passed
// over, and so is one the queue has no room for; past NAME_MARK a name or an appearance
// (PlayerRenamed, PlayerConfigured) is held as that player's latest, in place of any held before,
// and sent once the stream is below that mark again: the stream never holds a queue of renames, and names
// never overflow it. The empty name that tells a seat is new is held as such, before the
// names that follow it, and a player's entry takes what is held of him along before it, so that
// every peer knows whom it names. The players' lines passed over are counted and the peer is
// told how many at most once each CHAT_NOTICE_INTERVAL ticks, whatever the mark. What the peer
// must have (states, entries and departures, the level) is never passed over. Entries and
// departures (with the names an entry takes along) have ENTRY_RESERVE bytes of their own, which
// the mark does not count: chat and names never take their room, nor they chat's, and the host
// admits a newcomer into the match only while his entry fits what is left of the reserve
// (Usher), so that the stream holds at most ENTRY_MARK of them all. A message of what the peer
// must have that finds no room marks the stream overflowed, which costs the peer its connection.
class EventProxy : public brix::NetworkObject,
                   public brix::NetworkMessageQueue::Listener,
                   public EventDispatcher::Listener
{
public:
    // The match handshake.
    enum SystemEventId : unsigned int
    {
        ConnectionReady = 201,      // server: a = the client's player index, b = slot count
        ConfigurePlayer = 202,      // client: a = appearance, text = name
        PrepareMatch = 203,         // server: a = score limit, b = level checksum, text = level
        PrepareReady = 204,         // client: a = the preparation it answers, the count of
                                    // PrepareMatch events the connection has had
        BeginMatch = 205,           // server: as PrepareMatch
        ChatRequest = 206,          // client: text = the message
        LevelDownloadRequest = 207, // client: text = level name
        LevelDownloadResponse = 208 // server: text = level name, data = the level, compressed
    };

    // Ids from here on are system events.
    static constexpr unsigned int FIRST_SYSTEM_EVENT = 200;
    static constexpr unsigned int QUEUE_BUFFER_SIZE = 18432;
    static constexpr unsigned short QUEUE_BLOCK_SIZE = 128;
    // The encoded message of a game event must fit this.
    static constexpr unsigned int GAME_EVENT_SIZE = 128;
    // The largest data a system event carries, and its whole encoded message.
    static constexpr unsigned int SYSTEM_EVENT_DATA_SIZE = 16384;
    static constexpr unsigned int SYSTEM_EVENT_SIZE = SYSTEM_EVENT_DATA_SIZE + 128;
    // The text of a chat line, cut to these many bytes and cleaned (PeerText) by whoever takes
    // it from a peer: the host from its clients, a client from its host.
    static constexpr unsigned int MAX_CHAT_SIZE = 100;
    // The longest level name the handshake's events name that a client asks for or writes.
    static constexpr unsigned int MAX_LEVEL_NAME_SIZE = 64;
    // The stream carries one block a round trip. MARK is 16 blocks: under two seconds of a line
    // of 100 ms, about three and a half of one of 200 ms that loses 5%, so that what waits is
    // never older than that; the rest of the queue stays free for what the peer must have.
    static constexpr unsigned int MARK = 16 * QUEUE_BLOCK_SIZE;
    // Names and appearances are held from half the mark on, so that strangers' names coming
    // and going never take the players' chat's room.
    static constexpr unsigned int NAME_MARK = MARK / 2;
    // The room kept for entries and departures: 3 blocks, about 8 entries with their names or
    // 24 without, so that a newcomer never waits for chat and the stream holds about as much
    // as the mark says.
    static constexpr unsigned int ENTRY_RESERVE = 3 * QUEUE_BLOCK_SIZE;
    static constexpr unsigned int ENTRY_MARK = MARK + GAME_EVENT_SIZE + 2 + ENTRY_RESERVE;
    // Ticks (5 s) between two notices of chat not shown, and what the notice says before the
    // count (as a ChatMessage of player 0, which a client shows as it is).
    static constexpr unsigned int CHAT_NOTICE_INTERVAL = 200;
    static constexpr const char* CHAT_NOT_SHOWN = "Chat messages not shown: ";
    // Player indices whose names and appearances are held past the mark: 1 to this.
    static constexpr unsigned int MAX_HELD_PLAYERS = 8;

    // The receiver of system events: the Server or the Client. Data over the largest size
    // arrives with size 0.
    class Listener
    {
    public:
        virtual void onSystemEvent(unsigned short node, unsigned int id, unsigned int a, unsigned int b,
                                   const std::string& text, const void* data, unsigned int size) = 0;

    protected:
        ~Listener() = default;
    };

    // Registers with the dispatcher when one is given; a null dispatcher posts and relays
    // nothing (the server's proxy of a client in this process).
    EventProxy(unsigned short node, EventDispatcher* dispatcher);
    ~EventProxy() override;
    EventProxy(const EventProxy&) = delete;
    EventProxy& operator=(const EventProxy&) = delete;

    unsigned short getNode() const { return mNode; }
    void setListener(Listener* listener) { mListener = listener; }
    // Whether the game events clients must see are relayed to the peer (on from the start, for
    // the events posted after the proxy was made); events sent directly are not affected. The
    // change holds for the events posted from now on: switched on, those posted before are not
    // relayed (the peer was just told what they did); switched off, those posted before still
    // are (what happened before the peer stopped hearing reaches it). Only the latest change
    // is kept: two changes with events posted between them before those events are delivered
    // (only ever within one tick) leave the events before the first to the setting between.
    void setRelaying(bool relaying);

    // Ids below 200 go as game events (data ignored), the others as system events. A message
    // that does not encode is logged and dropped; one that finds no room in the queue is
    // dropped and marks the stream overflowed (logged the first time); chat is passed over and
    // names held instead (see above).
    void sendEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text,
                   const void* data = nullptr, unsigned int size = 0);
    void sendGameEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text);
    void sendSystemEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text,
                         const void* data, unsigned int size);

    // Sends what waits: the names held, once the stream is below MARK, and the count of the
    // players' chat lines passed over since the peer was last told, when there are any and
    // CHAT_NOTICE_INTERVAL ticks went by since the last notice. Call it once per tick with the
    // caller's tick count.
    void sendWaiting(unsigned int tick);
    // The players' chat lines passed over and not told yet.
    unsigned int getChatPassedOver() const { return mChatPassedOver; }
    // The bytes a game event takes in the stream, its length prefix included.
    static unsigned int getGameEventSize(unsigned int a, unsigned int b, const std::string& text);

    // Delivers every whole message that has arrived.
    void receive();
    // True once a message other than chat found no room since the last reset: the peer has
    // missed an event and its view of the match can no longer be trusted.
    bool hasOverflowed() const { return mOverflowed; }
    // Bytes of entries and departures (and the names they took along) sent that the peer has
    // not acknowledged yet.
    unsigned int getEntryBytes();
    // Bytes sent that the peer has not acknowledged yet: falling while a download is on its way.
    unsigned int getUnacknowledgedSize() const { return mQueue.getUnacknowledgedSize(); }
    // Bytes of the stream the peer has acknowledged so far.
    unsigned long long getAcknowledgedBytes() const { return mQueue.getAcknowledgedBytes(); }
    // Bytes of the new blocks of the stream taken in so far, counted on across resets.
    unsigned long long getReceivedBytes() const { return mQueue.getReceivedBytes(); }
    // The event of which a part has come after the whole ones: its id, and the bytes of its
    // message taken in and in all. False while none has begun to come.
    bool getPartialEvent(unsigned int& id, unsigned int& held, unsigned int& length) const;
    // Moves pending messages both ways between two proxies in this process; deliver them with
    // receive() on each side.
    void exchange(EventProxy& other);
    // Empties the queue, sent and received, and clears the overflow.
    void reset();

    // True when a game event with this id may cross from the given node (relayed events come
    // only from the server) or a system event travels in that direction.
    static bool isAcceptedFrom(unsigned int id, unsigned short node);
    // True for the game events the server relays to every remote client.
    static bool isRelayed(unsigned int id);

    void onEvent(unsigned int id, int a, int b, const std::string& text) override;
    void onMessage(unsigned short node, const unsigned char* data, unsigned short length) override;

    void acknowledgeNetworkData(unsigned short node, unsigned short sequence) override;
    void encodeNetworkData(unsigned short node, brix::NetworkEncodeStream& stream,
                           unsigned short sequence) override;
    void decodeNetworkData(unsigned short node, brix::NetworkDecodeStream& stream,
                           unsigned short sequence) override;

private:
    // A player's name and appearance held past the mark.
    struct HeldPlayer
    {
        // The seat was given anew (an empty name) before the name and appearance held.
        bool fresh = false;
        bool named = false;
        std::string name;
        bool configured = false;
        unsigned int appearance = 0;
    };

    // Queues a whole message; false when the queue has no room.
    bool transmit(const unsigned char* data, unsigned int length);
    // What cannot wait and finds no room: the stream is overflowed.
    void overflow(unsigned int id);
    // Encodes a game event into buffer (GAME_EVENT_SIZE bytes); 0, logged, when it does not fit.
    unsigned int encodeGameEvent(unsigned int id, unsigned int a, unsigned int b, const std::string& text,
                                 unsigned char* buffer);
    // Sends the names held, when the stream is below the mark.
    void sendHeldNames();
    // Sends what is held of that player, whatever the mark, as part of his entry.
    void sendHeld(unsigned int index);
    // Whether what can wait finds the stream past that mark, entries not counted.
    bool isPastMark(unsigned int mark);
    // An entry's message of that many bytes was queued last.
    void noteEntry(unsigned int bytes);
    // Holds a name or appearance of that player, to be sent once the stream has room.
    void hold(unsigned int id, unsigned int index, unsigned int value, const std::string& text);
    // Whether the event of that number, by when it was posted, goes to the peer.
    bool isRelaying(uint64_t eventNumber) const;

    unsigned short mNode;
    EventDispatcher* mDispatcher;
    brix::NetworkMessageQueue mQueue;
    Listener* mListener = nullptr;
    // The setting for events numbered from mSwitchNumber on, and the one for those before.
    bool mRelaying = true;
    bool mRelayingBefore = false;
    uint64_t mSwitchNumber = 0;
    bool mOverflowed = false;
    // Entries and departures not acknowledged yet: where each ends in the stream, and its bytes;
    // their sum.
    std::deque<std::pair<unsigned long long, unsigned int>> mEntries;
    unsigned int mEntryBytes = 0;
    // By player index; any held at all.
    HeldPlayer mHeld[MAX_HELD_PLAYERS + 1];
    bool mHolding = false;
    // The players' chat lines passed over since the last notice, and the tick of that notice.
    unsigned int mChatPassedOver = 0;
    unsigned int mChatToldAt = 0;
    bool mChatTold = false;
    // Messages that do not decode, messages the peer should not have sent, and system events
    // whose data does not decode.
    brix::LogThrottle mUndecodableLog;
    brix::LogThrottle mUnexpectedLog;
    brix::LogThrottle mUndecodableDataLog;
};
} // namespace game
