#pragma once
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/newcomerlines.h"
#include "game/multiplayer/usher.h"
#include "game/world/eventdispatcher.h"
#include "network/networkaddress.h"
#include "network/networkclient.h"
#include "network/networklookup.h"

#include <memory>
#include <string>

namespace brix
{
class MessageDisplay;
}

namespace game
{
class Controller;
class EntityManager;
class PlayerManager;
class Server;

// One local player's seat in a match: its connection to a server (remote over UDP, or the
// game::Server of this process), its input controller, its view of the match and the client
// side of the match handshake. Two exist, one per local player (index 0 and 1); only the
// first shows match messages. A client joined to a remote host also keeps this process's
// player manager and entity manager in step with the server: they are network objects 2 and 3
// of its connection, its event proxy 4 and its controller 5.
//
// Connection states: 0 idle or waiting for PrepareMatch, 1 preparing (level check and
// download), 2 prepared (PrepareReady sent), 3 in the match. A level is downloaded only when
// the server names it, its name is plain (letters, digits, blank, "_", ".", "-", 1 to 64
// characters, not starting with "."), no file of that name exists, and it unpacks to at most
// the size a level file may have (Level::MAX_FILE_SIZE); a level the cache then refuses (one
// the game would not load and play, Level::loadPlayableTree) is removed again. A level the lists
// hold under another checksum, or a file of its name they leave out (one the game does not play,
// or cannot read), ends the connection at PrepareMatch, before the server puts the player in the
// match. A download of which less than a block's worth of bytes has come in LEVEL_DOWNLOAD_TIMEOUT
// ticks ends the connection with a message; one still arriving is never cut, and says on screen
// every DOWNLOAD_LINE_INTERVAL ticks how far it is, on one line. A server that never
// answers is told apart from a connection lost. The lines of other players entering and leaving
// the match are shown as the screen's NewcomerLines allow (a host's are its server's). Main
// thread only: the network client is polled by update().
class Client : public brix::NetworkClient::Listener,
               public EventDispatcher::Listener,
               public EventProxy::Listener
{
public:
    // What the client needs of the camera that shows its player; the application's camera
    // implements it. Without one the client runs headless.
    class View
    {
    public:
        // The player (index 1 to 8, 0 none) whose human the view follows.
        virtual void setPlayer(unsigned int playerIndex) = 0;
        virtual void shake(float strength) = 0;
        // Once per fixed tick, and once per frame with the frame time.
        virtual void tick() = 0;
        virtual void update(float frameSeconds) = 0;

    protected:
        ~View() = default;
    };

    enum ConnectionState : unsigned int
    {
        STATE_IDLE = 0,
        STATE_PREPARING = 1,
        STATE_PREPARED = 2,
        STATE_IN_MATCH = 3
    };

    // The embedded network client.
    static constexpr unsigned int TIMEOUT_MS = 5000;
    static constexpr unsigned int UPDATE_INTERVAL_MS = 50;
    // A requested level of whose stream less than LEVEL_DOWNLOAD_PROGRESS_BYTES have come in this
    // many ticks (30 s) ends the connection: a host cannot hold a joiner by dripping bytes.
    static constexpr unsigned int LEVEL_DOWNLOAD_TIMEOUT = 1200;
    static constexpr unsigned int LEVEL_DOWNLOAD_PROGRESS_BYTES = EventProxy::QUEUE_BLOCK_SIZE;
    // Ticks (3 s) between the lines that tell how far a download is.
    static constexpr unsigned int DOWNLOAD_LINE_INTERVAL = 120;
    // Stream bytes after a request that can still lead up to its answer: what the server's queue
    // held before it, and the answer itself. Blocks past these show the answer is not coming.
    static constexpr unsigned int LEVEL_DOWNLOAD_STREAM_BYTES =
        EventProxy::QUEUE_BUFFER_SIZE + EventProxy::SYSTEM_EVENT_SIZE;
    // A join refused for too many joining from the player's address (Server::REASON_ADDRESS_BUSY)
    // asks again by itself ADDRESS_BUSY_RETRY ticks (5 s) after each refusal, for as long as the
    // first refusal is less than ADDRESS_BUSY_PATIENCE ticks ago, then gives up with the reason.
    // Meanwhile the join is connecting, one line counts down each second, and disconnect (or
    // another join) ends the wait. The pause is half the door's turn window, so that the request
    // after it, a round trip or two later, still keeps the player's turn at the host; the
    // patience is the longest the door makes such a joiner wait (Usher::MAX_BUSY_WAIT, 8 min),
    // and a pause more, so that he is never given up while the door would seat him.
    static constexpr unsigned int ADDRESS_BUSY_RETRY = Usher::TURN_TICKS / 2;
    static constexpr unsigned int ADDRESS_BUSY_PATIENCE = Usher::MAX_BUSY_WAIT + ADDRESS_BUSY_RETRY;
    // "Too many joining from your address, trying again in 4 s".
    static constexpr const char* ADDRESS_BUSY_RETRY_LINE =
        "Too many joining from your address, trying again in ";
    static constexpr const char* ADDRESS_BUSY_RETRYING_LINE =
        "Too many joining from your address, trying again..";
    static constexpr const char* ADDRESS_BUSY_GIVEN_UP_LINE =
        "Too many joining from your address, gave up trying to join";
    // A prepared remote player the host has not let into the match after this many ticks (1 s)
    // is shown that he waits, each second, "Waiting for the host to let you into the match: 3 s".
    static constexpr unsigned int ENTRY_WAIT_LINE_DELAY = 40;
    static constexpr const char* ENTRY_WAIT_LINE = "Waiting for the host to let you into the match: ";
    // How hard the view shakes when this client's player dies.
    static constexpr float DEATH_SHAKE = 2.4f;
    // Input advance: ticks of 25 ms, a jump when off by more than ADVANCE_JUMP ticks, else a
    // step of one after ADVANCE_PATIENCE ticks of steady drift.
    static constexpr int TICK_MS = 25;
    static constexpr unsigned int TICKS_PER_SECOND = 1000 / TICK_MS;
    static constexpr int ADVANCE_JUMP = 4;
    static constexpr int ADVANCE_PATIENCE = 40;

    Client(unsigned int clientIndex, const std::string& userDataDirectory);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The services are not owned and must outlive the client; the message display and the
    // view may be null. Makes the event proxy and a plain controller (which samples nothing
    // until setController gives a real one) and registers the network objects.
    void initialize(EventDispatcher* events, PlayerManager* players, EntityManager* entities,
                    brix::MessageDisplay* messages, View* view = nullptr);

    // Joins a remote server ("a.b.c.d:port" or "host:port"). False, logged and shown, when the
    // request could not be made or sent. A host name is looked up on a job, never here: until
    // its answer comes the network state is connecting, and update sends the request then.
    bool connect(const std::string& serverAddress, const std::string& password);
    // Takes a slot of a server in this process; false when it has none free.
    bool connectLocal(Server* server);
    // Leaves the server, or drops the lookup of its name; nothing else happens in state 0.
    void disconnect();

    // Takes over the controller (null leaves none), registers it as network object 5 and hands
    // it to this client's human when it has one. Which kind of controller a configured type
    // makes is the application's to decide.
    void setController(std::unique_ptr<Controller> controller);
    // The name ("Unknown" when empty) and appearance announced to the server, sent at once
    // while connected.
    void configurePlayer(const std::string& name, unsigned int appearance);
    // Sent to the server while in the match; it comes back as a ChatMessage.
    void sendChatMessage(const std::string& text);

    // Once per frame before the ticks: the network client's traffic, or the local server's
    // message exchange.
    void update();
    // Once per fixed tick: delivered system events, the input advance, the controller's
    // sample for the tick it will run at, and the handshake.
    void tick(unsigned short tick);
    void updateCamera(float frameSeconds);

    void setUpdateInterval(unsigned int milliseconds);
    bool setPunchThroughServer(const std::string& address);
    const brix::NetworkManager::Statistics& getStatistics() const;
    unsigned int getLatencyEstimate() const;
    unsigned int getLatencyJitter() const;

    unsigned int getClientIndex() const { return mClientIndex; }
    ConnectionState getConnectionState() const { return mState; }
    // 0 until the server's ConnectionReady.
    unsigned int getPlayerIndex() const { return mPlayerIndex; }
    unsigned int getSlotCount() const { return mSlotCount; }
    int getInputAdvance() const { return mInputAdvance; }
    Controller* getController() const { return mController.get(); }
    View* getView() const { return mView; }
    bool isLocal() const { return mServer != nullptr; }
    // A join refused for too many joining from the address waits to ask again.
    bool isWaitingToJoinAgain() const { return mJoinAgainIn > 0; }
    // The network client's own state (connecting, connected, disconnecting, disconnected).
    brix::NetworkManager::ConnectionState getNetworkState() const;

    // "Timeout", "Server full" and the rest; "Unknown" for a reason no peer sends.
    static const char* getReasonText(unsigned int reason);
    // The input advance target for a connection of that latency and jitter (ms).
    static int getInputAdvanceTarget(unsigned int latency, unsigned int jitter);

    void onConnect() override;
    void onDisconnect(unsigned int reason) override;
    void onEvent(unsigned int id, int a, int b, const std::string& text) override;
    void onSystemEvent(unsigned short node, unsigned int id, unsigned int a, unsigned int b,
                       const std::string& text, const void* data, unsigned int size) override;

private:
    bool isConnected() const;
    // A join waits for the answer of its server's name.
    bool isLookingUp() const { return mServerLookup.isStarted(); }
    // Sends the connection request to the server's address once it is known, or shows why
    // there is none.
    bool requestConnection();
    // What a new connection forgets of the last: the network client's connection, the reason
    // shown, the seats told.
    void beginConnection();
    // Sends the connection request; again: it asks anew after a refusal, said so on one line.
    bool sendRequest(const brix::NetworkAddress& server, const std::string& password, bool again);
    // The connection's state goes: its players, its stream, its seat at a local server.
    void leave();
    // The join will not ask again.
    void forgetJoin();
    // Asks the server that refused the join for too many joining from the address again.
    void joinAgain();
    // Whether the level the server names may be played or fetched here; when not, the connection
    // is given up with the reason shown. Asks for the download when the level is missing.
    bool prepareLevel(const std::string& level, unsigned int checksum);
    // Whether an entry or a death of the player of that index is news here. A joiner is told
    // the others' states before its own player enters: what they tell happened before it came.
    bool isNews(int index) const;
    void updateInputAdvance();
    void beginMatch(unsigned int scoreLimit, unsigned int checksum, const std::string& level);
    void storeLevel(const std::string& level, const void* data, unsigned int size);
    // Ends a connection that cannot go on, with the message shown first.
    void abandon(const std::string& message);
    // Shows a line about the player of that index entering or leaving the match when it is one
    // of this screen's players, or the screen may show his lines.
    void showSeatLine(int index, const std::string& text);
    // A line the next one replaces (final false), for progress.
    void show(const std::string& text, bool final = true);
    // "Downloading level 'x': 6 of 16 KB", once the level's own event has begun to come.
    void showDownloadProgress();

    unsigned int mClientIndex;
    brix::NetworkClient mNetwork;
    std::string mUserDataDirectory;
    EventDispatcher* mEvents = nullptr;
    PlayerManager* mPlayers = nullptr;
    EntityManager* mEntities = nullptr;
    brix::MessageDisplay* mMessages = nullptr;
    View* mView = nullptr;
    Server* mServer = nullptr;
    unsigned short mNode = 0;
    std::string mName = "Unknown";
    unsigned int mAppearance = 0;
    unsigned int mPlayerIndex = 0;
    unsigned int mSlotCount = 1;
    std::unique_ptr<EventProxy> mProxy;
    std::unique_ptr<Controller> mController;
    ConnectionState mState = STATE_IDLE;
    // The PrepareMatch events of this connection, which a readiness names.
    unsigned int mPreparations = 0;
    int mInputAdvance = 0;
    int mAdvanceCounter = 0;
    bool mDownloadPending = false;
    // The level asked for, the ticks since the wait last restarted and the stream's bytes at the
    // request and at that restart, and the ticks since the last progress line.
    std::string mRequestedLevel;
    unsigned int mDownloadTicks = 0;
    unsigned int mDownloadLineTicks = 0;
    unsigned long long mRequestBytes = 0;
    unsigned long long mProgressBytes = 0;
    bool mHumanBound = false;
    bool mInfoHeld = false;
    // The connection was given up with its reason shown.
    bool mReasonShown = false;
    NewcomerLines mNewcomerLines;
    // The server's address as messages quote it, and whether it has answered since connect.
    std::string mShownAddress;
    bool mAnswered = false;
    // The server's address while its name is looked up, and the password to send it.
    brix::NetworkLookup mServerLookup;
    std::string mPassword;
    // A join that may ask again when refused for too many joining from its address: where and
    // with what password it asked, the ticks until it asks again (0: not waiting), and the ticks
    // since its first such refusal (counted once it was refused).
    brix::NetworkAddress mJoinedServer;
    std::string mJoinedPassword;
    unsigned int mJoinAgainIn = 0;
    bool mRefusedBusy = false;
    unsigned int mBusyTicks = 0;
    // The ticks a prepared player has waited to be let into the match.
    unsigned int mEntryWaitTicks = 0;
};
} // namespace game
