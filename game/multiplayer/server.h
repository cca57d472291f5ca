#pragma once
#include "game/level/version.h"
#include "game/multiplayer/addressallowances.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/usher.h"
#include "network/networkserver.h"
#include "toolkit/logthrottle.h"

#include <string>
#include <vector>

namespace brix
{
class MessageDisplay;
}

namespace game
{
class Controller;
class EntityManager;
class EventDispatcher;
class Player;
class PlayerManager;

// Hosts every match, whatever the game mode: single player and the editor's preview take one
// slot and open no socket; a hosted match opens a UDP port for remote clients. Each accepted
// client gets a slot with a player record, an event proxy and, for a remote client, a
// controller fed from the network; the server drives the match handshake over system events,
// sends the level to clients that lack it and adds their players to the running match.
// Clients in this process (game::Client::connectLocal) take slots too, trade their event
// messages in memory and are never limited as remote strangers are. Who is seated, who waits,
// how long a seat may stay out of the match and when it enters is the door's (Usher) to say.
//
// Connection request (the connect data of the network layer): UInt32 application version,
// UInt32 network protocol version, String password. Only the protocol version must match.
// Refusals carry a reason that the client shows (see REASON_*).
//
// Node 0 is the server, a slot's node its index + 1. Main thread only: the embedded network
// server is polled by update() and runs no thread.
class Server : public brix::NetworkServer::Listener, public EventProxy::Listener
{
public:
    static constexpr unsigned int APPLICATION_VERSION = game::APPLICATION_VERSION;
    static constexpr unsigned int PROTOCOL_VERSION = game::PROTOCOL_VERSION;

    // Disconnect reasons, sent to the client and shown by it.
    enum Reason : unsigned int
    {
        // Also a seat taken back for its own time out of the match, and a client whose event
        // stream overflowed (it missed events).
        REASON_TIMEOUT = Usher::TIMEOUT,
        REASON_SERVER_SHUTDOWN = 2,
        REASON_CLIENT_SHUTDOWN = 3,
        REASON_INVALID_DATA = 100,         // the connection request does not decode
        REASON_INCOMPATIBLE_VERSION = 101, // another network protocol version
        REASON_WRONG_PASSWORD = 102,
        // The door's refusals (see Usher): no free seat; wait, you will be let in; the address
        // used its time to join.
        REASON_SERVER_FULL = Usher::SERVER_FULL,
        REASON_ADDRESS_BUSY = Usher::ADDRESS_BUSY,
        REASON_SEAT_TIME_SPENT = Usher::SEAT_TIME_SPENT
    };

    // 0 free -> 1 connected -> 2 PrepareMatch sent -> 3 client prepared -> 4 in the match;
    // 5 removal pending (the next tick takes a player in the match out of it, and the slot is
    // freed on the tick after, so that the others hear who left).
    enum SlotState : unsigned int
    {
        SLOT_FREE = 0,
        SLOT_CONNECTED = 1,
        SLOT_PREPARING = 2, // PrepareMatch sent, the client checks or downloads the level
        SLOT_PREPARED = 3,
        SLOT_IN_MATCH = 4,
        SLOT_REMOVING = 5
    };

    // One seat of a client, local or remote.
    struct ClientSlot
    {
        bool local = false;
        SlotState state = SLOT_FREE;
        EventProxy* proxy = nullptr;      // owned
        Player* player = nullptr;         // made and deleted through the player manager
        Controller* controller = nullptr; // owned for a remote client, lent by a local one
        // "a.b.c.d:port" of a remote client.
        std::string address;
        // The other players' states went to this client once.
        bool playersSent = false;
        // The level went to this client in this preparation.
        bool levelSent = false;
        // The PrepareMatch events sent on this connection: a readiness names the one it answers,
        // and one that answers an earlier preparation (it crossed a restart) counts for nothing.
        unsigned int preparations = 0;
        // A remote client that entered a match already complete is told so on the next tick,
        // after its own entry.
        bool completionDue = false;
        // Chat and configuration requests the connection may still send (its address's
        // allowance may have fewer).
        AddressAllowances::Allowance requests{AddressAllowances::REQUEST_BURST};
        // The sender was told its chat was dropped, and the tick it was last told: a line
        // dropped is told each time, one notice a second at most.
        bool dropTold = false;
        unsigned int dropToldAt = 0;
        // A level download it asked for waits for its address's allowance, since that tick.
        bool downloadDue = false;
        unsigned int downloadAsked = 0;
        // On its way out, its player's departure was posted by a restart and is not delivered
        // yet: the record stays a tick more.
        bool departing = false;
        // The latest configuration not posted yet: one made out of the match, posted with its
        // entry, or one in the match that found no request left, posted as soon as one is.
        bool configurationPending = false;
        // Its name went out for the entry it is about to make: what comes after is a rename in
        // the match.
        bool named = false;
        // The tick it began to wait.
        unsigned int configurationAsked = 0;
        std::string pendingName;
        unsigned int pendingAppearance = 0;
    };

    // The embedded network server.
    static constexpr unsigned short GAME_ID = 1;
    static constexpr unsigned int MAX_CLIENTS = 8;
    static constexpr unsigned int TIMEOUT_MS = 5000;
    static constexpr unsigned int UPDATE_INTERVAL_MS = 50;
    // Network object ids on every connection.
    static constexpr unsigned char OBJECT_PLAYERS = 2;
    static constexpr unsigned char OBJECT_ENTITIES = 3;
    static constexpr unsigned char OBJECT_EVENTS = 4;
    static constexpr unsigned char OBJECT_CONTROLLER = 5;
    // A connection request is encoded into this many bytes.
    static constexpr unsigned int REQUEST_SIZE = 256;
    // The compressed level sent to a client must fit one system event.
    static constexpr unsigned int MAX_LEVEL_DATA = EventProxy::SYSTEM_EVENT_DATA_SIZE;
    // The door's limits on a remote seat outside the match (see Usher).
    static constexpr unsigned int HANDSHAKE_TIMEOUT = Usher::HANDSHAKE_TIMEOUT;
    static constexpr unsigned int LEVEL_BLOCK_TICKS = Usher::LEVEL_BLOCK_TICKS;
    static constexpr unsigned int MAX_SEAT_TICKS = Usher::MAX_SEAT_TICKS;
    // What an entry's cost counts for the entity id it names.
    static constexpr unsigned int ENTITY_ID_BOUND = 0xFFFFFFFF;
    // What the sender of a dropped chat line is shown.
    static constexpr const char* CHAT_DROPPED = "Chat message dropped: too many";
    // Announcement flags word: slots in bits 28-31, connected clients in 24-27, bit 23 for a
    // password, the match flags in bits 0-19.
    static constexpr unsigned int ANNOUNCE_PASSWORD = 0x00800000;
    static constexpr unsigned int ANNOUNCE_MATCH_FLAGS = 0x000FFFFF;

    Server();
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The services are not owned and must outlive the server; the message display may be
    // null. Registers the player manager and the entity manager with the network server.
    void initialize(EventDispatcher* events, PlayerManager* players, EntityManager* entities,
                    brix::MessageDisplay* messages);

    // Makes the slots and, with more than one slot, opens the UDP port (0: any free port) and
    // announces the match when an announcement server is set. True when the server runs;
    // false, logged and shown, when the port could not be opened (nothing is left started).
    bool start(unsigned int slots, unsigned short port, const std::string& password,
               const std::string& announceName, const std::string& announceInfo, unsigned int matchFlags);
    // Tells remote clients the server shut down and frees every slot.
    void stop();
    bool isStarted() const { return mStarted; }

    // A slot for a client in this process using the controller (not owned); returns its node,
    // or 0 when no slot or player record is free.
    unsigned short connectLocalClient(Controller* controller);
    // The local client of that node now plays with another controller (not owned, may be null);
    // the slot never keeps one that is about to be deleted.
    void setLocalController(unsigned short node, Controller* controller);
    // The slot is freed from the next tick on (see SLOT_REMOVING).
    void disconnectLocalClient(unsigned short node);
    // Trades the pending event messages of a local client's slot and the client's proxy.
    void exchangeLocalMessages(unsigned short node, EventProxy* clientProxy);

    // Once per fixed tick: the handshake of every slot, adding prepared players to the match
    // and freeing slots of clients that left.
    void tick();
    // Once per frame after the ticks: sockets and data packets.
    void update();

    // New announcement info and match flags, and every connected client is prepared again for
    // the match now running.
    void updateMatch(const std::string& announceInfo, unsigned int matchFlags);
    // The host's restart: the match ends, the level starts with the score limit and every
    // connected client prepares it (the level names the match). The players leave the old match
    // while the joiners still hear it, so that each is told who left. False, with no match, when
    // the level does not start.
    bool restartMatch(const std::string& level, unsigned int scoreLimit);
    unsigned int getAnnounceFlags() const;

    void setUpdateInterval(unsigned int milliseconds);
    bool setAnnounceServer(const std::string& address);
    bool setPunchThroughServer(const std::string& address);
    const brix::NetworkManager::Statistics& getStatistics() const;
    // What the host's screen shows of players coming and going; a client in this process
    // shows its lines through it too.
    NewcomerLines& getNewcomerLines() { return mNewcomerLines; }

    unsigned int getSlotCount() const { return static_cast<unsigned int>(mSlots.size()); }
    // The slot's state, SLOT_FREE for an index past the table.
    SlotState getSlotState(unsigned int slot) const;
    const ClientSlot* getSlot(unsigned int slot) const;
    const Usher& getUsher() const { return mUsher; }

    unsigned short onClientConnect(const std::string& address, brix::NetworkDecodeStream& request,
                                   unsigned int& reason) override;
    void onClientDisconnect(unsigned short node, const std::string& address, unsigned int reason) override;
    void onAnnounceVerification(bool verified) override;
    void onSystemEvent(unsigned short node, unsigned int id, unsigned int a, unsigned int b,
                       const std::string& text, const void* data, unsigned int size) override;

private:
    int findFreeSlot() const;
    ClientSlot* getSlotOfNode(unsigned short node);
    // Gives the slot its player, proxy and observer record and sends ConnectionReady. The seat
    // is told new to the clients in the match (an empty name, which no player is ever given),
    // so that none holds the newcomer as whoever had the seat before.
    // A local client's address is empty.
    void openSlot(unsigned int slot, Player* player, Controller* controller, const std::string& address);
    void freeSlot(unsigned int slot);
    // The remote clients out of the match hear nothing of who holds the seat of that player
    // index: their blocks show it free first, whether it was freed or given while they were out.
    void showSeatFreedOutOfMatch(unsigned int index);
    // The states of the players of every seat, its own included, to a remote slot.
    void sendPlayersTo(unsigned int slot);
    void sendLevel(unsigned int slot, const std::string& level);
    // Sends the level to every seat whose download waits and whose address may have one now:
    // a seat is sent it once per preparation.
    void sendDueLevels();
    // Tells the door what a remote seat's connection and stream show, and drops the seat when
    // it says so.
    void watch(unsigned int slot);
    // The bytes of a seat's entry in each joiner's stream: its waiting name and appearance
    // (name), or its entry and its departure to come.
    unsigned int getEntryBytes(const ClientSlot& seat, bool name) const;
    // Ends a remote client's connection from this side; its seat goes as after a disconnection.
    void dropClient(unsigned int slot, unsigned int reason);
    // Takes one of the slot's chat and configuration requests, from its connection's and its
    // address's allowances; false when either has none left. A local slot always has one.
    bool takeRequest(ClientSlot& seat);
    // Whether a rename of a remote seat of the same host as the address waits: a rename that
    // comes then waits behind it, so that no stranger of the address keeps a player unnamed by
    // asking again as soon as a request is regained. Chat does not wait for it.
    bool isRenameWaiting(const std::string& address) const;
    // Takes one of the chat lines and renames the seat of that slot may post in the match,
    // whoever holds it, and one of its requests; false, and nothing taken, when there is none.
    bool takeSeatRequest(unsigned int slot);
    // takeSeatRequest for a chat line, after the renames that wait and may go now.
    bool takeChat(unsigned int slot);
    // Applies the renames that wait, the one waiting longest first, as far as the pace allows.
    void applyWaitingConfigurations();
    // Posts the player's new name and appearance.
    void configure(ClientSlot& seat, const std::string& name, unsigned int appearance);
    // Whether a name or appearance of the seat's player was posted in this tick: its record
    // takes it when the tick's events are delivered, and so the seat enters on the next, named.
    bool isPosted(const ClientSlot& seat) const;
    // Game events reach a remote seat only in the match, so that its level download and the
    // events after it always fit its event stream; entering it, the seat is sent the others'
    // states, and one entering a complete match is told who won.
    void enterMatch(unsigned int slot);
    // A prepared seat's step into the match, once the joiners' streams have room for it: the
    // name and appearance it gave out of the match go out first (it enters on the next tick,
    // named), then its entry.
    void admit(unsigned int slot);
    void leaveMatch(ClientSlot& seat);
    // A line about the remote client of the seat connecting or going, shown as the screen's
    // newcomer lines allow.
    void showNewcomerLine(const ClientSlot& seat, const std::string& text);
    void show(const std::string& text);

    brix::NetworkServer mNetwork;
    EventDispatcher* mEvents = nullptr;
    PlayerManager* mPlayers = nullptr;
    EntityManager* mEntities = nullptr;
    brix::MessageDisplay* mMessages = nullptr;
    NewcomerLines mNewcomerLines;
    std::vector<ClientSlot> mSlots;
    bool mStarted = false;
    std::string mPassword;
    unsigned int mMatchFlags = 0;
    // The running level compressed for download, made on the first request, and the name
    // and checksum it was made for.
    std::vector<unsigned char> mLevelData;
    std::string mLevelDataName;
    unsigned int mLevelDataChecksum = 0;
    // The names and appearances posted in this tick, in order, that the player records take
    // when the tick's events are delivered: a seat entering now is told them, as it hears
    // only what is posted from now on.
    struct PostedConfiguration
    {
        unsigned int index;
        std::string name;
        unsigned int appearance;
    };
    std::vector<PostedConfiguration> mPosted;
    // Who is seated, who waits and who enters.
    Usher mUsher;
    // What each remote address may still ask, across its connections.
    AddressAllowances mAllowances;
    // The chat lines and renames each remote seat may still post in the match, kept across the
    // connections that hold it: what lands on the host's screen, and in every joiner's stream,
    // is a person's pace a seat at most, however many strangers come and go through the seats
    // from however many addresses.
    std::vector<AddressAllowances::Allowance> mSeatRequests;
    // Ticks since the server started: the allowances' clock.
    unsigned int mTicks = 0;
    // One line a second at most, the rest counted, of: refused connection requests; remote
    // clients let in, gone and added to the match; levels sent, and levels that could not be;
    // the configure, prepare-ready and download-request events from clients; chat lines dropped,
    // and chat from seats out of the match; seats dropped for their time out of the match.
    brix::LogThrottle mRefusalLog;
    brix::LogThrottle mArrivalLog;
    brix::LogThrottle mDepartureLog;
    brix::LogThrottle mEntryLog;
    brix::LogThrottle mDownloadLog;
    brix::LogThrottle mLevelDataLog;
    brix::LogThrottle mConfigureLog;
    brix::LogThrottle mPrepareReadyLog;
    brix::LogThrottle mDownloadRequestLog;
    brix::LogThrottle mDroppedChatLog;
    brix::LogThrottle mOutOfMatchChatLog;
    brix::LogThrottle mLateLog;
};
} // namespace game
