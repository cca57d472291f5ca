#include "game/multiplayer/client.h"
#include "engine/core/zlibcompressor.h"
#include "engine/presentation/messagedisplay.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "toolkit/peertext.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/controller.h"
#include "game/world/entitymanager.h"
#include "game/world/human.h"
#include "network/networkaddress.h"
#include "network/networkencodestream.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/xmlelement.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace game
{
// A level name a host may send is one a level may have, and the other way round.
static_assert(EventProxy::MAX_LEVEL_NAME_SIZE == Level::MAX_NAME_LENGTH, "level name limits differ");
static_assert(Server::HANDSHAKE_TIMEOUT > Client::LEVEL_DOWNLOAD_TIMEOUT,
              "a client must have time to download the level before it loses its seat");

namespace
{
// Of a server address, what a message quotes: more than the join page's address and port.
const unsigned int MAX_SHOWN_ADDRESS_SIZE = 64;
// The observer record a joined client keeps for its own view of the world.
const unsigned short OWN_NODE = 1;

// Whether anything lies at the path: a file the player cannot read, a folder or a link that
// leads nowhere is his all the same, and never written over.
bool isPathTaken(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}
} // namespace

Client::Client(unsigned int clientIndex, const std::string& userDataDirectory)
    : mClientIndex(clientIndex), mNetwork(TIMEOUT_MS, UPDATE_INTERVAL_MS),
      mUserDataDirectory(userDataDirectory)
{
    mNetwork.setInvalidDataReason(Server::REASON_INVALID_DATA);
    mNetwork.setIncompatibleReason(Server::REASON_INCOMPATIBLE_VERSION);
}

Client::~Client()
{
    disconnect();
    mNetwork.disconnect(Server::REASON_CLIENT_SHUTDOWN, true);
    if (mController)
        mNetwork.unregisterObject(mController.get());
    if (mProxy)
        mNetwork.unregisterObject(mProxy.get());
    if (mPlayers)
        mNetwork.unregisterObject(mPlayers);
    if (mEntities)
        mNetwork.unregisterObject(mEntities);
    mController.reset();
    mProxy.reset();
    if (mEvents)
        mEvents->removeListener(this);
}

void Client::initialize(EventDispatcher* events, PlayerManager* players, EntityManager* entities,
                        brix::MessageDisplay* messages, View* view)
{
    mEvents = events;
    mPlayers = players;
    mEntities = entities;
    mMessages = messages;
    mView = view;
    if (mView)
        mView->setPlayer(0);
    mProxy.reset(new EventProxy(0, events));
    mProxy->setListener(this);
    mNetwork.registerObject(mPlayers, Server::OBJECT_PLAYERS);
    mNetwork.registerObject(mEntities, Server::OBJECT_ENTITIES);
    mNetwork.registerObject(mProxy.get(), Server::OBJECT_EVENTS);
    setController(std::unique_ptr<Controller>(new Controller(0)));
    if (mEvents)
        mEvents->addListener(this);
}

bool Client::connect(const std::string& serverAddress, const std::string& password)
{
    disconnect();
    beginConnection();

    // The player typed the address, or a match browser took it from the match maker.
    const std::string shown = brix::PeerText::clean(serverAddress, MAX_SHOWN_ADDRESS_SIZE);
    mShownAddress = shown;
    // Read once, here, so that a bad address is told apart from a request that went nowhere. A
    // host name is looked up on a job: the request goes from update once the answer has come.
    if (!mServerLookup.start(serverAddress))
    {
        mServerLookup.clear();
        brix::Log::error("Invalid server address: %s", shown.c_str());
        show("Invalid server address: " + shown);
        return false;
    }
    mPassword = password;
    if (mServerLookup.isPending())
    {
        brix::Log::info("Looking up server address: %s", shown.c_str());
        show("Looking up " + shown.substr(0, shown.find(':')) + "..");
        return true;
    }
    return requestConnection();
}

void Client::beginConnection()
{
    mNetwork.disconnect(Server::REASON_CLIENT_SHUTDOWN, true);
    mReasonShown = false;
    mAnswered = false;
    // Every seat is news to a new connection.
    mNewcomerLines.reset(mMessages ? mMessages->getLifetime() : 0);
    mPreparations = 0;
}

bool Client::requestConnection()
{
    const std::string shown = mShownAddress;
    const brix::NetworkAddress server = mServerLookup.getAddress();
    const std::string cause = mServerLookup.getFailure();
    const std::string password = mPassword;
    mServerLookup.clear();
    mPassword.clear();
    if (!server.isValid())
    {
        const std::string host = shown.substr(0, shown.find(':'));
        show("Unable to look up " + host + (cause.empty() ? std::string() : " (" + cause + ")"));
        return false;
    }
    return sendRequest(server, password, false);
}

bool Client::sendRequest(const brix::NetworkAddress& server, const std::string& password, bool again)
{
    const std::string shown = mShownAddress;
    unsigned char request[Server::REQUEST_SIZE];
    brix::NetworkEncodeStream stream(request, sizeof(request));
    stream.encodeUInt32(Server::APPLICATION_VERSION);
    stream.encodeUInt32(Server::PROTOCOL_VERSION);
    stream.encodeString(password);
    if (stream.getResult() != brix::NetworkStream::SUCCESS)
        brix::Log::error("Connection request data encoding failed: %s", stream.getResultText());
    else if (!mNetwork.connect(server.toString(), request, static_cast<unsigned short>(stream.getOffset()),
                               this))
        brix::Log::error("Connection request sending failed");
    else
    {
        brix::Log::info("Connection attempt: %s", shown.c_str());
        if (again)
            show(ADDRESS_BUSY_RETRYING_LINE, false);
        else
            show("Connecting to " + shown + "..");
        mJoinedServer = server;
        mJoinedPassword = password;
        mInputAdvance = 0;
        mAdvanceCounter = 0;
        return true;
    }
    show("Unable to connect to " + shown + ", see application.log for details");
    return false;
}

bool Client::connectLocal(Server* server)
{
    disconnect();
    const unsigned short node = server ? server->connectLocalClient(mController.get()) : 0;
    if (node == 0)
        return false;
    mPreparations = 0;
    brix::Log::info("Connected to local server (client node id %d)", node);
    mServer = server;
    mNode = node;
    mInputAdvance = 0;
    mAdvanceCounter = 0;
    return true;
}

void Client::disconnect()
{
    // A join still waiting for its server's address, or to ask again, goes no further.
    mServerLookup.clear();
    mPassword.clear();
    forgetJoin();
    leave();
}

void Client::forgetJoin()
{
    mJoinedServer = brix::NetworkAddress();
    mJoinedPassword.clear();
    mJoinAgainIn = 0;
    mRefusedBusy = false;
    mBusyTicks = 0;
}

void Client::leave()
{
    // A seat is held from the connection on, also while waiting for a match in state 0; and a
    // host that placed this client and then went before any match leaves what it said (the
    // players, the stream's block count) for the next connection to forget.
    const bool remote = mNetwork.getConnectionState() == brix::NetworkManager::CONNECTING ||
                        mNetwork.getConnectionState() == brix::NetworkManager::CONNECTED;
    if (mState == STATE_IDLE && !mServer && !remote && mPlayerIndex == 0)
        return;
    if (mServer)
    {
        // The human stays in the level until the server's next tick; it must not keep
        // reading this client's controller.
        if (Player* player = mPlayers ? mPlayers->getPlayer(mPlayerIndex) : nullptr)
            if (Entity* human = player->getHuman())
                static_cast<Human*>(human)->setController(nullptr);
        mServer->disconnectLocalClient(mNode);
        mServer = nullptr;
    }
    else
    {
        if (mEntities)
            mEntities->removeObserver(OWN_NODE);
        mNetwork.disconnect(Server::REASON_CLIENT_SHUTDOWN, false);
        if (mPlayers)
        {
            mPlayers->endMatch();
            mPlayers->deleteAllPlayers();
        }
    }
    if (mView)
        mView->setPlayer(0);
    if (mProxy)
        mProxy->reset();
    mNode = 0;
    mPlayerIndex = 0;
    mSlotCount = 1;
    mDownloadPending = false;
    mRequestedLevel.clear();
    mState = STATE_IDLE;
}

void Client::setController(std::unique_ptr<Controller> controller)
{
    if (mController)
        mNetwork.unregisterObject(mController.get());
    Player* player = mPlayers ? mPlayers->getPlayer(mPlayerIndex) : nullptr;
    Human* human = player ? static_cast<Human*>(player->getHuman()) : nullptr;
    // The human lets go of the old one before it is deleted.
    if (human && human->getController() == mController.get())
        human->setController(controller.get());
    mController = std::move(controller);
    // The local server keeps the old one for the next match's human otherwise.
    if (mServer)
        mServer->setLocalController(mNode, mController.get());
    if (mController)
        mNetwork.registerObject(mController.get(), Server::OBJECT_CONTROLLER);
}

void Client::configurePlayer(const std::string& name, unsigned int appearance)
{
    brix::Log::debug("Client::configurePlayer(%s, %d)", name.c_str(), appearance);
    mName = name.empty() ? Player::UNKNOWN_NAME : name;
    mAppearance = appearance;
    if (mState != STATE_IDLE)
        mProxy->sendSystemEvent(EventProxy::ConfigurePlayer, mAppearance, 0, mName, nullptr, 0);
}

void Client::sendChatMessage(const std::string& text)
{
    if (mState == STATE_IN_MATCH)
        mProxy->sendSystemEvent(EventProxy::ChatRequest, mPlayerIndex, 0, text, nullptr, 0);
}

bool Client::isConnected() const
{
    return mServer || mNetwork.getConnectionState() == brix::NetworkManager::CONNECTED;
}

void Client::update()
{
    if (isLookingUp() && !mServerLookup.isPending())
        requestConnection();
    if (mServer)
        mServer->exchangeLocalMessages(mNode, mProxy.get());
    else
        mNetwork.update();
}

void Client::tick(unsigned short tick)
{
    if (mRefusedBusy && mState != STATE_IN_MATCH)
        ++mBusyTicks;
    // A refused join waits to ask again: the connection it had is over, and nothing of its
    // handshake goes on.
    if (mJoinAgainIn > 0)
    {
        if (--mJoinAgainIn == 0)
            joinAgain();
        else if (mJoinAgainIn % TICKS_PER_SECOND == 0)
            show(ADDRESS_BUSY_RETRY_LINE + std::to_string(mJoinAgainIn / TICKS_PER_SECOND) + " s", false);
        if (mView)
            mView->tick();
        return;
    }
    if (isConnected())
    {
        mProxy->receive();
        if (!mServer)
            updateInputAdvance();
        if (mController && mEntities)
            mController->update(static_cast<unsigned short>(mEntities->getTick() + mInputAdvance));
    }

    Player* player = mPlayers ? mPlayers->getPlayer(mPlayerIndex) : nullptr;
    if (mState == STATE_IN_MATCH)
    {
        if (!mServer && !mHumanBound && player)
            if (Human* human = static_cast<Human*>(player->getHuman()))
            {
                brix::Log::debug("Client controlled human entity %d is now valid", human->getId());
                human->setController(mController.get());
                mHumanBound = true;
            }
        const bool held = mController && mController->isInfoRequested();
        if (held && !mInfoHeld && mEvents)
            mEvents->post(EventDispatcher::ToggleControllerInfo, static_cast<int>(mClientIndex), 0, "");
        mInfoHeld = held;
    }
    if (mState == STATE_PREPARING && mDownloadPending)
    {
        // A block's worth of bytes that can still be part of the answer restarts the wait.
        const unsigned long long bytes = mProxy->getReceivedBytes();
        if (bytes - mProgressBytes >= LEVEL_DOWNLOAD_PROGRESS_BYTES &&
            bytes - mRequestBytes <= LEVEL_DOWNLOAD_STREAM_BYTES)
        {
            mProgressBytes = bytes;
            mDownloadTicks = 0;
        }
        if (++mDownloadLineTicks >= DOWNLOAD_LINE_INTERVAL)
        {
            mDownloadLineTicks = 0;
            showDownloadProgress();
        }
        if (++mDownloadTicks >= LEVEL_DOWNLOAD_TIMEOUT)
        {
            brix::Log::error("Match level '%s' download timed out", mRequestedLevel.c_str());
            abandon("Match level '" + mRequestedLevel + "' download timed out");
        }
    }
    else if (mState == STATE_PREPARING && player)
    {
        brix::Log::debug("Match preparation complete");
        player->setLocal(true);
        mState = STATE_PREPARED;
        mEntryWaitTicks = 0;
        mProxy->sendSystemEvent(EventProxy::PrepareReady, mPreparations, 0, "", nullptr, 0);
    }
    else if (mState == STATE_PREPARED && !mServer && isConnected() &&
             ++mEntryWaitTicks >= ENTRY_WAIT_LINE_DELAY && mEntryWaitTicks % TICKS_PER_SECOND == 0)
        show(ENTRY_WAIT_LINE + std::to_string(mEntryWaitTicks / TICKS_PER_SECOND) + " s", false);
    if (mView)
        mView->tick();
    // The players this screen withheld, shown once it may (a host's screen is its server's).
    if (mPlayers && !mServer)
        for (const std::string& line : mNewcomerLines.release(*mPlayers))
            show(line);
    mNewcomerLines.report();
}

void Client::updateCamera(float frameSeconds)
{
    if (mView)
        mView->update(frameSeconds);
}

int Client::getInputAdvanceTarget(unsigned int latency, unsigned int jitter)
{
    return static_cast<int>((2 * jitter + latency + TICK_MS - 1) / TICK_MS) + 1;
}

void Client::updateInputAdvance()
{
    const int target = getInputAdvanceTarget(mNetwork.getLatencyEstimate(), mNetwork.getLatencyJitter());
    const int drift = target - mInputAdvance;
    if (drift >= 2)
        mAdvanceCounter = (mAdvanceCounter > 0 ? mAdvanceCounter : 0) + 1;
    else if (drift < -1)
        mAdvanceCounter = (mAdvanceCounter < 0 ? mAdvanceCounter : 0) - 1;
    if (std::abs(drift) > ADVANCE_JUMP)
    {
        mInputAdvance = target;
        mAdvanceCounter = 0;
        brix::Log::debug("Client input advance set to %d ticks", mInputAdvance);
    }
    else if (std::abs(mAdvanceCounter) > ADVANCE_PATIENCE)
    {
        mInputAdvance += mAdvanceCounter < 1 ? -1 : 1;
        mAdvanceCounter = 0;
        brix::Log::debug("Client input advance adjusted to %d ticks", mInputAdvance);
    }
}

void Client::onSystemEvent(unsigned short, unsigned int id, unsigned int a, unsigned int b,
                           const std::string& text, const void* data, unsigned int size)
{
    const unsigned int state = mState;
    switch (id)
    {
    case EventProxy::ConnectionReady:
        if (state != STATE_IDLE)
            break;
        brix::Log::debug("Received connection ready (player index %d) event from server", a);
        if (a < 1 || a > PlayerManager::MAX_PLAYERS || b < 1 || b > PlayerManager::MAX_PLAYERS)
        {
            brix::Log::error("Invalid connection ready event (player index %d, %d slots)", a, b);
            abandon("Disconnected from server (" + std::string(getReasonText(Server::REASON_INVALID_DATA)) +
                    ")");
            return;
        }
        if (!mServer && mEntities)
            mEntities->addObserver(OWN_NODE, 1);
        mPlayerIndex = a;
        mSlotCount = b;
        mProxy->sendSystemEvent(EventProxy::ConfigurePlayer, mAppearance, 0, mName, nullptr, 0);
        return;
    case EventProxy::PrepareMatch:
    {
        brix::Log::debug("Received prepare match (level '%s') event from server",
                         brix::PeerText::forLog(text).c_str());
        ++mPreparations;
        // A new preparation ends the wait for a level asked for in an earlier one.
        mDownloadPending = false;
        mRequestedLevel.clear();
        if (!mServer)
        {
            mPlayers->endMatch();
            if (!prepareLevel(text, b))
                return;
        }
        mState = STATE_PREPARING;
        return;
    }
    case EventProxy::BeginMatch:
        if (state != STATE_PREPARED)
            break;
        brix::Log::debug("Received begin match (level '%s') event from server",
                         brix::PeerText::forLog(text).c_str());
        beginMatch(a, b, text);
        return;
    case EventProxy::LevelDownloadResponse:
        if (state != STATE_PREPARING || !mDownloadPending)
            break;
        brix::Log::debug("Received level download response (level '%s') event from server",
                         brix::PeerText::forLog(text).c_str());
        mDownloadPending = false;
        storeLevel(text, data, size);
        return;
    default:
        break;
    }
    brix::Log::debug("Received unexpected system event %d in state %d", id, state);
}

bool Client::prepareLevel(const std::string& level, unsigned int checksum)
{
    Level* running = mPlayers->getLevel();
    const LevelCache* cache = running->getLevelCache();
    const std::string shown = brix::PeerText::clean(level, EventProxy::MAX_LEVEL_NAME_SIZE);
    std::string refusal;
    const bool plain = Level::checkLevelName(level, refusal);
    const std::string path = plain ? running->getUserLevelFile(level) : std::string();
    // A file of the player's that the lists leave out is either new since they were read, and
    // is judged once they read it, or one the game does not play or cannot read.
    std::string unplayable = "not a level file";
    if (plain && !cache->hasLevel(level) && isPathTaken(path))
    {
        brix::XMLElement root("");
        if (brix::File::fileExists(path) && running->loadPlayableTree(path, root, unplayable))
            running->updateLevelCache();
    }
    if (cache->hasLevel(level))
    {
        // Refused here, before the server puts the player in a match he would leave at once.
        if (cache->getChecksum(level) == checksum)
            return true;
        brix::Log::info("Match level '%s' checksum mismatch: server %08X vs. client %08X", shown.c_str(),
                        checksum, cache->getChecksum(level));
        abandon("Match level '" + shown + "' checksum mismatch!");
        return false;
    }
    if (!plain)
    {
        brix::Log::error("Match level '%s' name contains invalid character(s)", shown.c_str());
        abandon("Match level '" + shown + "' not found!");
        return false;
    }
    if (isPathTaken(path))
    {
        // Named for the player to mend or remove, and never written over.
        brix::Log::error("Match level '%s' not downloaded: file '%s' exists and is not played: %s",
                         level.c_str(), path.c_str(), brix::PeerText::forLog(unplayable).c_str());
        abandon("Match level file '" + path + "' cannot be played, mend or remove it");
        return false;
    }
    brix::Log::info("Match level '%s' not found, requesting download", level.c_str());
    show("Match level '" + level + "' not found, requesting download from server");
    mProxy->sendSystemEvent(EventProxy::LevelDownloadRequest, 0, 0, level, nullptr, 0);
    mDownloadPending = true;
    mRequestedLevel = level;
    mDownloadTicks = 0;
    mDownloadLineTicks = 0;
    mRequestBytes = mProgressBytes = mProxy->getReceivedBytes();
    return true;
}

void Client::beginMatch(unsigned int scoreLimit, unsigned int checksum, const std::string& level)
{
    // A client of this process plays the server's own level, which may be one in the editor
    // that no file holds yet: only a remote client checks its copy.
    if (!mServer)
    {
        // The host names the level: what of it is shown or logged is cleaned.
        const std::string shown = brix::PeerText::clean(level, EventProxy::MAX_LEVEL_NAME_SIZE);
        const LevelCache* cache = mPlayers->getLevel()->getLevelCache();
        if (!cache->hasLevel(level))
        {
            abandon("Match level '" + shown + "' not found!");
            return;
        }
        // Checked against the lists, and again against what was loaded, as the file may have
        // changed since the lists read it (a connection given up ends the match).
        auto differs = [&](unsigned int held)
        {
            if (held == checksum)
                return false;
            brix::Log::info("Match level '%s' checksum mismatch: server %08X vs. client %08X", shown.c_str(),
                            checksum, held);
            abandon("Match level '" + shown + "' checksum mismatch!");
            return true;
        };
        if (differs(cache->getChecksum(level)))
            return;
        mPlayers->endMatch();
        if (!mPlayers->startMatch(level, scoreLimit, false, false))
        {
            abandon("Unable to start match with level '" + shown + "', see application.log for details");
            return;
        }
        if (differs(mPlayers->getLevel()->getChecksum()))
            return;
    }
    mHumanBound = false;
    if (mView)
        mView->setPlayer(mPlayerIndex);
    mState = STATE_IN_MATCH;
    // In, the player's patience with his address's neighbours starts anew.
    mRefusedBusy = false;
    mBusyTicks = 0;
}

void Client::storeLevel(const std::string& level, const void* data, unsigned int size)
{
    if (level != mRequestedLevel)
    {
        brix::Log::error("Downloaded level '%s' was not requested", brix::PeerText::forLog(level).c_str());
        abandon("Match level '" + mRequestedLevel + "' download failed (the host sent another level)");
        return;
    }
    std::string refusal;
    if (!Level::checkLevelName(level, refusal))
    {
        const std::string shown = brix::PeerText::clean(level, EventProxy::MAX_LEVEL_NAME_SIZE);
        brix::Log::error("Downloaded level '%s' name contains invalid character(s)", shown.c_str());
        abandon("Match level '" + shown + "' download failed (not a plain level name)");
        return;
    }
    Level* running = mPlayers->getLevel();
    const std::string path = running->getUserLevelFile(level);
    if (running->getLevelCache()->hasLevel(level) || isPathTaken(path))
    {
        brix::Log::error("Downloaded level '%s' already exists", level.c_str());
        abandon("Match level '" + level + "' download failed (a level of that name is there already)");
        return;
    }
    if (size == 0)
    {
        // A host sends no data for a level too large to go in one event.
        brix::Log::error("Downloaded level '%s' came without data", level.c_str());
        abandon("Match level '" + level + "' download failed (the host sent no data)");
        return;
    }
    brix::ZLibCompressor compressor;
    const unsigned int written =
        compressor.decompressFile(static_cast<const unsigned char*>(data), size, path, Level::MAX_FILE_SIZE);
    if (written == 0)
    {
        // Nothing was written: the file is put in place only once it is whole.
        brix::Log::error("Downloaded level '%s' data decompression failed", level.c_str());
        abandon("Match level '" + level + "' download failed (" + compressor.getError() + ")");
        return;
    }
    brix::Log::info("Level '%s' (%d bytes) downloaded from server", level.c_str(), written);
    running->updateLevelCache();
    // The cache takes only levels the game will load and play; one it refused is not kept.
    if (!running->getLevelCache()->hasLevel(level))
    {
        brix::Log::error("Downloaded level '%s' is not a level the game plays", level.c_str());
        std::remove(path.c_str());
        abandon("Match level '" + level + "' download failed (not a level this game plays)");
    }
}

void Client::abandon(const std::string& message)
{
    show(message);
    mReasonShown = true;
    disconnect();
}

void Client::onEvent(unsigned int id, int a, int b, const std::string& text)
{
    brix::Log::debug("Client %d received event %d: %d, %d, '%s'", mClientIndex, id, a, b,
                     brix::PeerText::forLog(text).c_str());
    if (id >= EventProxy::FIRST_SYSTEM_EVENT)
    {
        onSystemEvent(0, id, static_cast<unsigned int>(a), static_cast<unsigned int>(b), text, nullptr, 0);
        return;
    }
    const Player* player = mPlayers ? mPlayers->getPlayer(static_cast<unsigned int>(a)) : nullptr;
    const bool first = mClientIndex == 0;
    switch (id)
    {
    case EventDispatcher::ChatMessage:
    {
        // Player 0 is the host telling this client something (its chat was dropped). A stranger
        // who never named himself speaks under the name the host gives a player who names none.
        const std::string name = player ? player->getName() : "";
        if (first)
            show(a == 0 ? text : (name.empty() ? std::string(Player::UNKNOWN_NAME) : name) + ": " + text);
        break;
    }
    case EventDispatcher::PlayerEnteredMatch:
        // A player whose name has not come yet was in the match before this client.
        if (first && player && !player->getName().empty() && isNews(a))
            showSeatLine(a, "Player " + player->getName() + " entered match");
        // Entering, a joiner's screen tells who is in the match already: their entries came
        // before its own (a restart's departures before them).
        if (first && !mServer && mPlayers && static_cast<unsigned int>(a) == mPlayerIndex)
        {
            std::vector<Player*> players;
            mPlayers->getPlayers(players);
            for (const Player* other : players)
                if (other->getIndex() != mPlayerIndex && other->getState() != Player::NotInMatch &&
                    !other->getName().empty())
                {
                    // At most one a seat: no stranger going round spends the screen's allowance.
                    mNewcomerLines.admit(other->getIndex(), mPlayers->getSeatVisit(other->getIndex()));
                    show("Player " + other->getName() + " entered match");
                }
        }
        break;
    case EventDispatcher::PlayerLeftMatch:
    {
        // The slot block of the same packet may have taken the player away already.
        const std::string left = player     ? player->getName()
                                 : mPlayers ? mPlayers->getDepartedName(static_cast<unsigned int>(a))
                                            : "";
        if (first && !left.empty())
            showSeatLine(a, "Player " + left + " left match");
        break;
    }
    case EventDispatcher::PlayerRenamed:
    {
        // As the record takes it: a host's name for a player is cleaned like any peer's. Only a
        // player in the match is told renamed: a seat out of it may have been given to a newcomer
        // before a slot block showed it free, and the old name is not the newcomer's.
        const std::string name = brix::PeerText::clean(text, Player::MAX_NAME_SIZE);
        if (first && player && player->getState() != Player::NotInMatch && !player->getName().empty() &&
            !name.empty() && player->getName() != name)
            show("Player " + player->getName() + " is now known as " + name);
        break;
    }
    case EventDispatcher::PlayerKilled:
    {
        if (!player)
            break;
        if (first && isNews(a))
        {
            const Player* killer = mPlayers->getPlayer(static_cast<unsigned int>(b));
            if (a == b)
                show("Player " + player->getName() + " committed suicide");
            else if (killer)
                show("Player " + player->getName() + " was killed by " + killer->getName());
            else
                show("Player " + player->getName() + " died");
        }
        if (mView && mPlayerIndex != 0 && static_cast<unsigned int>(a) == mPlayerIndex)
            mView->shake(DEATH_SHAKE);
        break;
    }
    case EventDispatcher::MatchComplete:
        if (first)
            show(player ? "Match complete, player " + player->getName() + " wins" : "Match complete");
        break;
    default:
        break;
    }
}

bool Client::isNews(int index) const
{
    if (mServer || static_cast<unsigned int>(index) == mPlayerIndex)
        return true;
    const Player* own = mPlayers ? mPlayers->getPlayer(mPlayerIndex) : nullptr;
    return own && own->getState() != Player::NotInMatch;
}

void Client::showSeatLine(int index, const std::string& text)
{
    // The players of this screen are always told their own comings and goings.
    const Player* player = mPlayers ? mPlayers->getPlayer(static_cast<unsigned int>(index)) : nullptr;
    const unsigned int visit = mPlayers ? mPlayers->getSeatVisit(static_cast<unsigned int>(index)) : 0;
    NewcomerLines& lines = mServer ? mServer->getNewcomerLines() : mNewcomerLines;
    if ((player && player->isLocal()) || lines.allow(static_cast<unsigned int>(index), visit, text))
        show(text);
}

void Client::onConnect()
{
    mAnswered = true;
    brix::Log::info("Connected to server");
    show("Connected to server");
}

void Client::joinAgain()
{
    const brix::NetworkAddress server = mJoinedServer;
    const std::string password = mJoinedPassword;
    const unsigned int waited = mBusyTicks;
    disconnect();
    beginConnection();
    mRefusedBusy = true;
    mBusyTicks = waited;
    sendRequest(server, password, true);
}

void Client::onDisconnect(unsigned int reason)
{
    // No connection was made to lose.
    if (reason == Server::REASON_TIMEOUT && !mAnswered)
    {
        brix::Log::info("Connection attempt to %s not answered", mShownAddress.c_str());
        show("Unable to connect to " + mShownAddress + " (host did not answer)");
        return;
    }
    // Too many of the player's address join: others behind his router, most likely, who will be
    // in the match soon. The join asks again by itself, within its patience, on one line.
    if (reason == Server::REASON_ADDRESS_BUSY && mJoinedServer.isValid() && !mServer)
    {
        mRefusedBusy = true;
        if (mBusyTicks + ADDRESS_BUSY_RETRY > ADDRESS_BUSY_PATIENCE)
        {
            brix::Log::info("Gave up joining %s: too many joining from this address", mShownAddress.c_str());
            // What is left of the connection goes as after any other end of it.
            forgetJoin();
            show(ADDRESS_BUSY_GIVEN_UP_LINE);
            return;
        }
        brix::Log::info("Told to wait by %s: too many joining from this address", mShownAddress.c_str());
        mJoinAgainIn = ADDRESS_BUSY_RETRY;
        show(ADDRESS_BUSY_RETRY_LINE + std::to_string(ADDRESS_BUSY_RETRY / TICKS_PER_SECOND) + " s", false);
        return;
    }
    // A host that refused the request never let this client in: he could not join.
    if (!mAnswered && reason != Server::REASON_CLIENT_SHUTDOWN)
    {
        brix::Log::info("Unable to join %s (%s)", mShownAddress.c_str(), getReasonText(reason));
        show("Unable to join " + mShownAddress + " (" + getReasonText(reason) + ")");
        return;
    }
    brix::Log::info("Disconnected from server (%s)", getReasonText(reason));
    // A client that gave up has said why; its own shutdown, a second later, would only push
    // that reason up the display.
    if (reason != Server::REASON_CLIENT_SHUTDOWN || !mReasonShown)
        show("Disconnected from server (" + std::string(getReasonText(reason)) + ")");
}

const char* Client::getReasonText(unsigned int reason)
{
    switch (reason)
    {
    case Server::REASON_TIMEOUT:
        return "Timeout";
    case Server::REASON_SERVER_SHUTDOWN:
        return "Server shutdown";
    case Server::REASON_CLIENT_SHUTDOWN:
        return "Client shutdown";
    case Server::REASON_INVALID_DATA:
        return "Invalid data";
    case Server::REASON_INCOMPATIBLE_VERSION:
        return "Incompatible version";
    case Server::REASON_WRONG_PASSWORD:
        return "Wrong password";
    case Server::REASON_SERVER_FULL:
        return "Server full";
    case Server::REASON_ADDRESS_BUSY:
        return "Too many joining from your address";
    case Server::REASON_SEAT_TIME_SPENT:
        return "Your address used its time to join, try again later";
    default:
        return "Unknown";
    }
}

brix::NetworkManager::ConnectionState Client::getNetworkState() const
{
    // Looking the server up is the first step of connecting to it.
    if (isLookingUp() || isWaitingToJoinAgain())
        return brix::NetworkManager::CONNECTING;
    return mNetwork.getConnectionState();
}

void Client::setUpdateInterval(unsigned int milliseconds)
{
    brix::Log::info("Client::setUpdateInterval(%d)", milliseconds);
    mNetwork.setUpdateInterval(milliseconds);
}

bool Client::setPunchThroughServer(const std::string& address)
{
    return mNetwork.setPunchThroughServer(address);
}

const brix::NetworkManager::Statistics& Client::getStatistics() const
{
    return mNetwork.getStatistics();
}

unsigned int Client::getLatencyEstimate() const
{
    return mNetwork.getLatencyEstimate();
}

unsigned int Client::getLatencyJitter() const
{
    return mNetwork.getLatencyJitter();
}

void Client::show(const std::string& text, bool final)
{
    if (mMessages)
        mMessages->writeMessage(text, final);
}

void Client::showDownloadProgress()
{
    unsigned int id = 0, held = 0, length = 0;
    if (!mProxy->getPartialEvent(id, held, length) || id != EventProxy::LevelDownloadResponse)
        return;
    const unsigned int kilobyte = 1024;
    // The total rounded up, so that the line never says all has come before it has.
    show("Downloading level '" + mRequestedLevel + "': " + std::to_string(held / kilobyte) + " of " +
             std::to_string((length + kilobyte - 1) / kilobyte) + " KB",
         false);
}
} // namespace game
