#include "game/multiplayer/server.h"
#include "engine/core/zlibcompressor.h"
#include "toolkit/peertext.h"
#include "engine/presentation/messagedisplay.h"
#include "game/level/level.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/world/controller.h"
#include "game/world/entitymanager.h"
#include "network/networkdecodestream.h"
#include "toolkit/log.h"

#include <OgreMath.h>

#include <algorithm>
#include <vector>

namespace game
{
static_assert(AddressAllowances::DOWNLOAD_BURST >= Server::MAX_CLIENTS,
              "every seat's player behind one address gets the level at once");
static_assert(Usher::MAX_WAITERS >= Usher::MAX_ADDRESS_WAITERS * Server::MAX_CLIENTS,
              "the waiters of as many addresses as a host has seats are noted");

namespace
{
const unsigned int SLOTS_SHIFT = 28;
const unsigned int CONNECTED_SHIFT = 24;
const unsigned int NIBBLE = 0xF;
} // namespace

Server::Server()
    : mNetwork(GAME_ID, MAX_CLIENTS, TIMEOUT_MS, UPDATE_INTERVAL_MS),
      mRefusalLog(brix::Log::INFO, "connection requests refused"),
      mArrivalLog(brix::Log::INFO, "remote clients connected"),
      mDepartureLog(brix::Log::INFO, "remote clients disconnected"),
      mEntryLog(brix::Log::INFO, "clients added to the match"),
      mDownloadLog(brix::Log::INFO, "level downloads sent"),
      mLevelDataLog(brix::Log::ERROR, "level downloads whose data compression failed"),
      mConfigureLog(brix::Log::DEBUG, "configure player events received from clients"),
      mPrepareReadyLog(brix::Log::DEBUG, "prepare ready events received from clients"),
      mDownloadRequestLog(brix::Log::DEBUG, "level download request events received from clients"),
      mDroppedChatLog(brix::Log::INFO, "chat requests from clients dropped: too many"),
      mOutOfMatchChatLog(brix::Log::DEBUG, "chat requests from clients out of the match dropped"),
      mLateLog(brix::Log::INFO, "remote clients dropped for their time out of the match")
{
    mNetwork.setServerFullReason(REASON_SERVER_FULL);
    mNetwork.setInvalidDataReason(REASON_INVALID_DATA);
    mNetwork.setIncompatibleReason(REASON_INCOMPATIBLE_VERSION);
}

Server::~Server()
{
    stop();
    if (mPlayers)
        mNetwork.unregisterObject(mPlayers);
    if (mEntities)
        mNetwork.unregisterObject(mEntities);
}

void Server::initialize(EventDispatcher* events, PlayerManager* players, EntityManager* entities,
                        brix::MessageDisplay* messages)
{
    mEvents = events;
    mPlayers = players;
    mEntities = entities;
    mMessages = messages;
    mNewcomerLines.reset(mMessages ? mMessages->getLifetime() : 0);
    if (mPlayers)
        mNetwork.registerObject(mPlayers, OBJECT_PLAYERS);
    if (mEntities)
        mNetwork.registerObject(mEntities, OBJECT_ENTITIES);
    mNetwork.setInitialMatchId(static_cast<unsigned char>(Ogre::Math::UnitRandom() * 255.0f));
}

bool Server::start(unsigned int slots, unsigned short port, const std::string& password,
                   const std::string& announceName, const std::string& announceInfo, unsigned int matchFlags)
{
    stop();
    mSlots.assign(slots, ClientSlot());
    mSeatRequests.assign(slots, AddressAllowances::Allowance(AddressAllowances::REQUEST_BURST));
    mUsher.start(slots);
    mAllowances.clear();
    mPosted.clear();
    mTicks = 0;
    mPassword = password;
    mMatchFlags = matchFlags;
    if (slots > 1)
    {
        if (!mNetwork.start(port, this, announceName, announceInfo, getAnnounceFlags(), PROTOCOL_VERSION))
        {
            brix::Log::error("Server unable to listen on port %d", port);
            show("Unable to start server on port " + std::to_string(port) +
                 ", see application.log for details");
            mSlots.clear();
            return false;
        }
        show("Server listening on port " + std::to_string(port));
    }
    mStarted = true;
    return true;
}

void Server::stop()
{
    if (!mStarted)
        return;
    mNetwork.stop(REASON_SERVER_SHUTDOWN);
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
        if (mSlots[slot].state != SLOT_FREE)
        {
            if (mSlots[slot].player && mPlayers)
                mPlayers->removePlayerFromMatch(mSlots[slot].player->getIndex());
            freeSlot(slot);
        }
    mSlots.clear();
    mLevelData.clear();
    mLevelDataName.clear();
    mStarted = false;
}

int Server::findFreeSlot() const
{
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
        if (mSlots[slot].state == SLOT_FREE)
            return static_cast<int>(slot);
    return -1;
}

Server::ClientSlot* Server::getSlotOfNode(unsigned short node)
{
    if (node == 0 || node > mSlots.size() || mSlots[node - 1].state == SLOT_FREE)
        return nullptr;
    return &mSlots[node - 1];
}

Server::SlotState Server::getSlotState(unsigned int slot) const
{
    return slot < mSlots.size() ? mSlots[slot].state : SLOT_FREE;
}

const Server::ClientSlot* Server::getSlot(unsigned int slot) const
{
    return slot < mSlots.size() ? &mSlots[slot] : nullptr;
}

unsigned int Server::getAnnounceFlags() const
{
    unsigned int connected = 0;
    for (const ClientSlot& slot : mSlots)
        if (slot.state >= SLOT_CONNECTED && slot.state <= SLOT_IN_MATCH)
            ++connected;
    const unsigned int slots = static_cast<unsigned int>(mSlots.size());
    return (slots & NIBBLE) << SLOTS_SHIFT | (connected & NIBBLE) << CONNECTED_SHIFT |
           (mPassword.empty() ? 0u : ANNOUNCE_PASSWORD) | (mMatchFlags & ANNOUNCE_MATCH_FLAGS);
}

void Server::openSlot(unsigned int slot, Player* player, Controller* controller, const std::string& address)
{
    const bool local = address.empty();
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    ClientSlot& seat = mSlots[slot];
    seat = ClientSlot();
    seat.local = local;
    seat.address = address;
    mUsher.seat(slot, address, local);
    seat.player = player;
    seat.controller = controller;
    seat.proxy = new EventProxy(node, local ? nullptr : mEvents);
    seat.proxy->setListener(this);
    seat.proxy->setRelaying(false);
    seat.playersSent = false;
    if (!local)
    {
        mNetwork.registerObject(seat.proxy, OBJECT_EVENTS);
        mNetwork.registerObject(controller, OBJECT_CONTROLLER);
    }
    if (mEntities)
        mEntities->addObserver(node, local ? 1 : 0);
    if (mPlayers)
    {
        mPlayers->stopShowingFreedSeats(node);
        // A peer in the match when the seat was freed may be out of it now (a restart came
        // between): it was shown nothing then, and hears no name now.
        showSeatFreedOutOfMatch(player->getIndex());
    }
    // Whoever held the seat before may still hold it on the peers in the match, where no block
    // showed it free. An empty name, which no player is ever given, tells them the seat is new.
    if (mEvents)
        mEvents->post(EventDispatcher::PlayerRenamed, static_cast<int>(player->getIndex()), 0, "");
    seat.proxy->sendSystemEvent(EventProxy::ConnectionReady, player->getIndex(), getSlotCount(), "", nullptr,
                                0);
    seat.state = SLOT_CONNECTED;
    mNetwork.updateAnnounceFlags(getAnnounceFlags());
}

void Server::showSeatFreedOutOfMatch(unsigned int index)
{
    for (unsigned int other = 0; other < mSlots.size(); ++other)
        if (!mSlots[other].local && mSlots[other].state >= SLOT_CONNECTED &&
            mSlots[other].state < SLOT_IN_MATCH)
            mPlayers->showSeatFreed(static_cast<unsigned short>(other + 1), index);
}

void Server::freeSlot(unsigned int slot)
{
    ClientSlot& seat = mSlots[slot];
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    if (!seat.local && seat.controller)
    {
        mNetwork.unregisterObject(seat.controller);
        delete seat.controller;
    }
    if (seat.player && mPlayers)
    {
        showSeatFreedOutOfMatch(seat.player->getIndex());
        mPlayers->deletePlayer(seat.player);
        mPlayers->stopShowingFreedSeats(node);
    }
    if (seat.proxy)
    {
        mNetwork.unregisterObject(seat.proxy);
        delete seat.proxy;
    }
    if (mEntities)
        mEntities->removeObserver(node);
    mUsher.free(slot);
    seat = ClientSlot();
}

unsigned short Server::onClientConnect(const std::string& address, brix::NetworkDecodeStream& request,
                                       unsigned int& reason)
{
    // The checks run first and the lines are written after: a refusal's lines, and those of a
    // client let in, go through their throttles, so that a flood of requests, bad or good,
    // writes about one line a second.
    const int slot = findFreeSlot();
    unsigned int applicationVersion = 0, protocolVersion = 0;
    unsigned int refusal = slot < 0 ? REASON_SERVER_FULL : 0;
    if (slot >= 0)
    {
        applicationVersion = request.decodeUInt32();
        protocolVersion = request.decodeUInt32();
        const std::string password = request.decodeString();
        if (request.getResult() != brix::NetworkStream::SUCCESS)
            refusal = REASON_INVALID_DATA;
        else if (protocolVersion != PROTOCOL_VERSION)
            refusal = REASON_INCOMPATIBLE_VERSION;
        else if (password != mPassword)
            refusal = REASON_WRONG_PASSWORD;
    }
    // The door seats it, or says why not, or leaves a refusal past its address's pace unanswered.
    reason = mUsher.answer(address, refusal);
    Player* player = reason == 0 && mPlayers ? mPlayers->createPlayer() : nullptr;
    if (reason == 0 && !player)
        reason = REASON_SERVER_FULL;
    const bool logged = player ? mArrivalLog.allow() : mRefusalLog.allow();
    if (reason == brix::NetworkServer::UNANSWERED || (!player && !logged))
        return brix::NetworkManager::NO_NODE;

    if (logged)
        brix::Log::info("Client connection request from '%s'", address.c_str());
    if (slot < 0)
        return brix::NetworkManager::NO_NODE;
    if (reason == REASON_INVALID_DATA)
    {
        brix::Log::error("Client (%s) connection request data decoding failed: %s", address.c_str(),
                         request.getResultText());
        return brix::NetworkManager::NO_NODE;
    }
    if (logged)
        brix::Log::info("Client version %08X:%08X", applicationVersion, protocolVersion);
    if (reason == REASON_INCOMPATIBLE_VERSION)
        brix::Log::error("Incompatible network protocol versions: client %08X vs. server %08X",
                         protocolVersion, PROTOCOL_VERSION);
    else if (reason == REASON_WRONG_PASSWORD)
        brix::Log::error("Invalid client password");
    else if (reason == REASON_ADDRESS_BUSY)
        brix::Log::info("Client (%s) told to wait: its address holds its seats outside the match, or another "
                        "of it waits before it",
                        address.c_str());
    else if (reason == REASON_SEAT_TIME_SPENT)
        brix::Log::info("Client (%s) refused a seat: its address has spent its time outside the match",
                        address.c_str());
    if (!player)
        return brix::NetworkManager::NO_NODE;

    const unsigned short node = static_cast<unsigned short>(slot + 1);
    openSlot(static_cast<unsigned int>(slot), player, new Controller(node), address);
    reason = REASON_SERVER_FULL;
    if (logged)
        brix::Log::info("Remote client %d from '%s' connected", node, address.c_str());
    showNewcomerLine(mSlots[slot], "Remote client from " + address + " connected");
    return node;
}

unsigned short Server::connectLocalClient(Controller* controller)
{
    const int slot = findFreeSlot();
    if (slot < 0)
        return 0;
    Player* player = mPlayers ? mPlayers->createPlayer() : nullptr;
    if (!player)
        return 0;
    openSlot(static_cast<unsigned int>(slot), player, controller, "");
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    brix::Log::info("Local client %d connected", node);
    return node;
}

void Server::setLocalController(unsigned short node, Controller* controller)
{
    if (ClientSlot* seat = getSlotOfNode(node))
        if (seat->local)
            seat->controller = controller;
}

void Server::disconnectLocalClient(unsigned short node)
{
    ClientSlot* seat = getSlotOfNode(node);
    if (!seat || !seat->local)
        return;
    brix::Log::info("Local client %d disconnected", node);
    seat->state = SLOT_REMOVING;
}

void Server::exchangeLocalMessages(unsigned short node, EventProxy* clientProxy)
{
    ClientSlot* seat = getSlotOfNode(node);
    if (seat && seat->local && clientProxy)
        seat->proxy->exchange(*clientProxy);
}

void Server::onClientDisconnect(unsigned short node, const std::string& address, unsigned int reason)
{
    if (mDepartureLog.allow())
        brix::Log::info("Remote client %d from '%s' disconnected (reason %d)", node, address.c_str(), reason);
    if (ClientSlot* seat = getSlotOfNode(node))
    {
        showNewcomerLine(*seat, "Remote client from " + address + " disconnected");
        mUsher.disconnected(node - 1u, reason);
        seat->state = SLOT_REMOVING;
    }
}

void Server::onAnnounceVerification(bool verified)
{
    if (verified)
    {
        brix::Log::info("Match maker announcement verification code received");
        show("Match announced online");
    }
    else
    {
        brix::Log::info("Match maker announcement timed out");
        show("Online match announcement timed out");
    }
}

void Server::tick()
{
    if (!mStarted)
        return;
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
        if (!mSlots[slot].local && mSlots[slot].state != SLOT_FREE && mSlots[slot].state != SLOT_REMOVING)
            watch(slot);
    sendDueLevels();
    applyWaitingConfigurations();
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
    {
        ClientSlot& seat = mSlots[slot];
        const unsigned short node = static_cast<unsigned short>(slot + 1);
        if (seat.state == SLOT_FREE)
            continue;
        seat.proxy->receive();
        if (!seat.local && seat.state != SLOT_REMOVING)
        {
            if (seat.proxy->hasOverflowed())
            {
                brix::Log::error("Remote client %d missed events: its event stream overflowed", node);
                dropClient(slot, REASON_TIMEOUT);
            }
        }
        if (seat.state == SLOT_IN_MATCH && seat.completionDue)
        {
            // Its own entry went out in the tick it entered: the result follows it.
            seat.completionDue = false;
            if (mPlayers->getMatchState() == PlayerManager::Complete)
                seat.proxy->sendGameEvent(EventDispatcher::MatchComplete, mPlayers->getWinner(), 0, "");
        }
        if (!seat.local)
            seat.proxy->sendWaiting(mTicks);
        if (seat.state == SLOT_CONNECTED && mPlayers->getMatchState() != PlayerManager::NoMatch)
        {
            seat.proxy->sendSystemEvent(EventProxy::PrepareMatch, mPlayers->getScoreLimit(),
                                        mPlayers->getLevel()->getChecksum(), mPlayers->getLevelName(),
                                        nullptr, 0);
            ++seat.preparations;
            seat.levelSent = false;
            seat.state = SLOT_PREPARING;
        }
        else if (seat.state == SLOT_PREPARED && mUsher.isReceiving(slot) && !isPosted(seat))
            admit(slot);
        else if (seat.state == SLOT_REMOVING)
        {
            // Out of the level before its controller goes. The record stays one tick more, so
            // that the others hear who left before the occupancy block drops the player.
            if (seat.player && seat.player->getState() != Player::NotInMatch)
            {
                mPlayers->removePlayerFromMatch(seat.player->getIndex());
                continue;
            }
            if (seat.departing)
            {
                seat.departing = false;
                continue;
            }
            freeSlot(slot);
            mNetwork.updateAnnounceFlags(getAnnounceFlags());
        }
    }
    if (mEntities)
        mEntities->updateEntityActivation(false);
    // Delivered last in this tick; what arrives from now until the next tick is not.
    mPosted.clear();
    mUsher.tick();
    ++mTicks;
    for (brix::LogThrottle* lines : {&mRefusalLog, &mArrivalLog, &mDepartureLog, &mEntryLog, &mDownloadLog,
                                     &mLevelDataLog, &mConfigureLog, &mPrepareReadyLog, &mDownloadRequestLog,
                                     &mDroppedChatLog, &mOutOfMatchChatLog, &mLateLog})
        lines->report();
    if (mPlayers)
        for (const std::string& line : mNewcomerLines.release(*mPlayers))
            show(line);
    mNewcomerLines.report();
}

void Server::admit(unsigned int slot)
{
    ClientSlot& seat = mSlots[slot];
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    const unsigned int index = seat.player->getIndex();
    // Once a preparation: what it says after goes as a rename in the match.
    if (seat.configurationPending && !seat.named)
    {
        if (!mUsher.mayEnter(slot, getEntryBytes(seat, true) + getEntryBytes(seat, false)))
            return;
        seat.configurationPending = false;
        seat.named = true;
        configure(seat, seat.pendingName, seat.pendingAppearance);
        return;
    }
    // Named, its entry was counted with its name.
    if (!mUsher.mayEnter(slot, seat.named ? 0 : getEntryBytes(seat, false)))
        return;
    if (mEntryLog.allow())
        brix::Log::info("Adding client %d to match", node);
    seat.proxy->sendSystemEvent(EventProxy::BeginMatch, mPlayers->getScoreLimit(),
                                mPlayers->getLevel()->getChecksum(), mPlayers->getLevelName(), nullptr, 0);
    enterMatch(slot);
    mPlayers->addPlayerToMatch(index, seat.controller);
    if (mEntities)
        mEntities->setObserverFocus(node, seat.player->getEntityId());
    mUsher.entered(slot);
    seat.named = false;
    seat.completionDue = !seat.local && mPlayers->getMatchState() == PlayerManager::Complete;
    seat.state = SLOT_IN_MATCH;
}

unsigned int Server::getEntryBytes(const ClientSlot& seat, bool name) const
{
    const unsigned int index = seat.player->getIndex();
    if (name)
        return EventProxy::getGameEventSize(index, 0, seat.pendingName) +
               EventProxy::getGameEventSize(index, seat.pendingAppearance, "");
    return EventProxy::getGameEventSize(index, ENTITY_ID_BOUND, "") +
           EventProxy::getGameEventSize(index, 0, "");
}

void Server::watch(unsigned int slot)
{
    ClientSlot& seat = mSlots[slot];
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    Usher::Watch watched;
    watched.receiving = mNetwork.isReceiving(node);
    watched.matchThere = mPlayers->getMatchState() != PlayerManager::NoMatch;
    watched.acknowledged = seat.proxy->getAcknowledgedBytes();
    watched.unacknowledged = seat.proxy->getUnacknowledgedSize();
    watched.entries = seat.proxy->getEntryBytes();
    const unsigned int reason = mUsher.watch(slot, watched);
    if (reason == 0)
        return;
    if (mLateLog.allow())
        brix::Log::info(reason == REASON_SEAT_TIME_SPENT
                            ? "Remote client %d did not join the match in its address's time"
                            : "Remote client %d did not join the match in time",
                        node);
    dropClient(slot, reason);
}

void Server::enterMatch(unsigned int slot)
{
    ClientSlot& seat = mSlots[slot];
    if (!seat.playersSent)
    {
        sendPlayersTo(slot);
        seat.playersSent = true;
    }
    // Its records take the names posted in this tick after the states it was just sent, and it
    // hears none of them relayed.
    if (!seat.local)
        for (const PostedConfiguration& posted : mPosted)
        {
            seat.proxy->sendGameEvent(EventDispatcher::PlayerRenamed, posted.index, 0, posted.name);
            seat.proxy->sendGameEvent(EventDispatcher::PlayerConfigured, posted.index, posted.appearance, "");
        }
    // Told every seat, it hears from now on who takes one.
    if (!seat.local)
        mPlayers->stopShowingFreedSeats(static_cast<unsigned short>(slot + 1));
    seat.proxy->setRelaying(true);
}

void Server::leaveMatch(ClientSlot& seat)
{
    // What happens until it is back in the match reaches it as the others' states again.
    seat.proxy->setRelaying(false);
    seat.playersSent = false;
    seat.completionDue = false;
}

void Server::dropClient(unsigned int slot, unsigned int reason)
{
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    mNetwork.disconnect(node, reason, false);
    onClientDisconnect(node, mSlots[slot].address, reason);
}

void Server::applyWaitingConfigurations()
{
    // The one waiting longest first, of two as long the lower seat, each tried once. Trying one
    // changes no other seat's wait, so the seats waiting are those found here.
    // Out of the match a configuration waits for its entry instead.
    std::vector<unsigned int> waiting;
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
        if (mSlots[slot].configurationPending && mSlots[slot].state == SLOT_IN_MATCH)
            waiting.push_back(slot);
    std::stable_sort(waiting.begin(), waiting.end(),
                     [this](unsigned int a, unsigned int b) {
                         return mTicks - mSlots[a].configurationAsked > mTicks - mSlots[b].configurationAsked;
                     });
    for (unsigned int slot : waiting)
        if (takeSeatRequest(slot))
        {
            ClientSlot& seat = mSlots[slot];
            seat.configurationPending = false;
            configure(seat, seat.pendingName, seat.pendingAppearance);
        }
}

bool Server::takeRequest(ClientSlot& seat)
{
    if (seat.local)
        return true;
    using Pace = AddressAllowances;
    if (seat.requests.left(mTicks, Pace::REQUEST_BURST, Pace::REQUEST_INTERVAL) == 0)
        return false;
    if (!mAllowances.takeRequest(seat.address, mTicks))
        return false;
    seat.requests.take(mTicks, Pace::REQUEST_BURST, Pace::REQUEST_INTERVAL);
    return true;
}

bool Server::isRenameWaiting(const std::string& address) const
{
    for (const ClientSlot& other : mSlots)
        if (other.configurationPending && !other.local && other.state == SLOT_IN_MATCH &&
            AddressAllowances::isSameHost(other.address, address))
            return true;
    return false;
}

bool Server::takeSeatRequest(unsigned int slot)
{
    ClientSlot& seat = mSlots[slot];
    if (seat.local)
        return true;
    using Pace = AddressAllowances;
    if (mSeatRequests[slot].left(mTicks, Pace::REQUEST_BURST, Pace::REQUEST_INTERVAL) == 0 ||
        !takeRequest(seat))
        return false;
    mSeatRequests[slot].take(mTicks, Pace::REQUEST_BURST, Pace::REQUEST_INTERVAL);
    return true;
}

bool Server::takeChat(unsigned int slot)
{
    // Renames that wait take their seat's and address's pace before chat does, which comes
    // between the ticks that apply them: chat never keeps a player's new name from the others.
    applyWaitingConfigurations();
    return takeSeatRequest(slot);
}

void Server::configure(ClientSlot& seat, const std::string& name, unsigned int appearance)
{
    const int index = static_cast<int>(seat.player->getIndex());
    mEvents->post(EventDispatcher::PlayerRenamed, index, 0, name);
    mEvents->post(EventDispatcher::PlayerConfigured, index, static_cast<int>(appearance), "");
    mPosted.push_back({static_cast<unsigned int>(index), name, appearance});
}

bool Server::isPosted(const ClientSlot& seat) const
{
    if (!seat.player)
        return false;
    for (const PostedConfiguration& posted : mPosted)
        if (posted.index == seat.player->getIndex())
            return true;
    return false;
}

void Server::update()
{
    if (mStarted)
        mNetwork.update();
}

void Server::sendPlayersTo(unsigned int slot)
{
    if (mSlots[slot].local)
        return;
    // Its own player too: its name came while it heard no game events. A player on its way out
    // and still in the match is told as well, since its departure will be relayed. A seat its
    // blocks may never have shown free (the packets were lost) may still hold whoever had it
    // before there: it is told new first, as the peers in the match were.
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    for (unsigned int other = 0; other < mSlots.size(); ++other)
        if (mSlots[other].state != SLOT_FREE && mSlots[other].player)
        {
            Player& player = *mSlots[other].player;
            if (mPlayers->isSeatShownFree(node, player.getIndex()))
                mSlots[slot].proxy->sendGameEvent(EventDispatcher::PlayerRenamed, player.getIndex(), 0, "");
            player.sendStateTo(mSlots[slot].proxy);
        }
}

void Server::updateMatch(const std::string& announceInfo, unsigned int matchFlags)
{
    mMatchFlags = matchFlags;
    mNetwork.updateAnnounceInfo(announceInfo);
    mNetwork.updateAnnounceFlags(getAnnounceFlags());
    for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
    {
        ClientSlot& seat = mSlots[slot];
        if (seat.state >= SLOT_PREPARING && seat.state <= SLOT_IN_MATCH)
        {
            leaveMatch(seat);
            seat.state = SLOT_CONNECTED;
            mUsher.prepareAgain(slot);
            seat.downloadDue = false;
        }
    }
}

bool Server::restartMatch(const std::string& level, unsigned int scoreLimit)
{
    // Ended before the seats stop hearing the match: their departures are posted now, and a
    // seat hears what was posted before it stopped. A player on his way out keeps his record
    // until his departure is delivered, so that every screen can name him.
    for (ClientSlot& seat : mSlots)
        if (seat.state == SLOT_REMOVING && seat.player && seat.player->getState() != Player::NotInMatch)
            seat.departing = true;
    mPlayers->endMatch();
    if (!mPlayers->startMatch(level, scoreLimit, false, false))
        return false;
    updateMatch(level, 0);
    return true;
}

void Server::onSystemEvent(unsigned short node, unsigned int id, unsigned int a, unsigned int,
                           const std::string& text, const void*, unsigned int)
{
    ClientSlot* seat = getSlotOfNode(node);
    if (!seat || !seat->player)
        return;
    const int index = static_cast<int>(seat->player->getIndex());
    switch (id)
    {
    case EventProxy::ConfigurePlayer:
    {
        if (mConfigureLog.allow())
            brix::Log::debug("Received configure player event from client %d", node);
        if (seat->state < SLOT_CONNECTED || seat->state > SLOT_IN_MATCH)
            break;
        std::string name = brix::PeerText::clean(text, Player::MAX_NAME_SIZE);
        if (name.empty())
            name = Player::UNKNOWN_NAME;
        // Out of the match it reaches nobody: the latest goes out with the seat's entry.
        if (seat->state != SLOT_IN_MATCH)
        {
            seat->configurationPending = true;
            seat->pendingName = name;
            seat->pendingAppearance = a;
            break;
        }
        // One that must wait replaces any that waits already: only the latest counts.
        if (seat->configurationPending || isRenameWaiting(seat->address) || !takeSeatRequest(node - 1u))
        {
            if (!seat->configurationPending)
                seat->configurationAsked = mTicks;
            seat->configurationPending = true;
            seat->pendingName = name;
            seat->pendingAppearance = a;
            break;
        }
        configure(*seat, name, a);
        break;
    }
    case EventProxy::PrepareReady:
        if (mPrepareReadyLog.allow())
            brix::Log::debug("Received prepare ready event from client %d", node);
        if (seat->state == SLOT_PREPARING && a == seat->preparations)
        {
            seat->state = SLOT_PREPARED;
            mUsher.ready(node - 1u);
        }
        break;
    case EventProxy::ChatRequest:
    {
        // A client chats only in the match: a request from a seat out of it is no person's.
        if (seat->state != SLOT_IN_MATCH)
        {
            if (mOutOfMatchChatLog.allow())
                brix::Log::debug("Chat request from client %d out of the match dropped", node);
            break;
        }
        if (!takeChat(node - 1u))
        {
            if (mDroppedChatLog.allow())
                brix::Log::info("Chat request from client %d dropped: too many", node);
            // Told each time, one notice a second at most, so that a flood is not answered in kind.
            if (!seat->dropTold || mTicks - seat->dropToldAt >= AddressAllowances::REQUEST_INTERVAL)
            {
                seat->proxy->sendGameEvent(EventDispatcher::ChatMessage, 0, 0, CHAT_DROPPED);
                seat->dropTold = true;
                seat->dropToldAt = mTicks;
            }
            break;
        }
        const std::string message = brix::PeerText::clean(text, EventProxy::MAX_CHAT_SIZE);
        if (!message.empty())
            mEvents->post(EventDispatcher::ChatMessage, index, 0, message);
        break;
    }
    case EventProxy::LevelDownloadRequest:
    {
        // One download per preparation: a client asking again is not served again.
        const bool due =
            seat->state == SLOT_PREPARING && !seat->levelSent && text == mPlayers->getLevelName();
        if (due || mDownloadRequestLog.allow())
            brix::Log::debug("Received level '%s' download request event from client %d",
                             brix::PeerText::clean(text, EventProxy::MAX_LEVEL_NAME_SIZE).c_str(), node);
        if (due)
        {
            seat->levelSent = true;
            seat->downloadDue = true;
            seat->downloadAsked = mTicks;
            sendDueLevels();
        }
        break;
    }
    default:
        break;
    }
}

void Server::sendDueLevels()
{
    // The one waiting longest first, so that a stranger asking again and again from an address
    // never keeps a joiner of the same address waiting for good.
    for (;;)
    {
        int chosen = -1;
        for (unsigned int slot = 0; slot < mSlots.size(); ++slot)
        {
            const ClientSlot& seat = mSlots[slot];
            // Sent only where it is read: a seat whose address may be anybody's waits to show it.
            if (seat.state == SLOT_PREPARING && seat.downloadDue && mUsher.isReceiving(slot) &&
                (seat.local || mAllowances.hasDownload(seat.address, mTicks)) &&
                (chosen < 0 || mTicks - seat.downloadAsked > mTicks - mSlots[chosen].downloadAsked))
                chosen = static_cast<int>(slot);
        }
        if (chosen < 0)
            return;
        ClientSlot& seat = mSlots[chosen];
        seat.downloadDue = false;
        if (!seat.local)
            mAllowances.takeDownload(seat.address, mTicks);
        const unsigned int before = seat.proxy->getUnacknowledgedSize();
        sendLevel(static_cast<unsigned int>(chosen), mPlayers->getLevelName());
        mUsher.levelSent(static_cast<unsigned int>(chosen), seat.proxy->getUnacknowledgedSize() - before);
    }
}

void Server::sendLevel(unsigned int slot, const std::string& level)
{
    const unsigned short node = static_cast<unsigned short>(slot + 1);
    const bool logged = mDownloadLog.allow();
    if (logged)
        brix::Log::info("Level '%s' download request from client %d", level.c_str(), node);
    // Compressed once for every client that asks while the level runs, and so is a level too
    // large to send found too large once.
    const Level* running = mPlayers->getLevel();
    const unsigned int checksum = running->getChecksum();
    if (mLevelDataName != level || mLevelDataChecksum != checksum)
    {
        // The text this host read and plays, whatever its file holds by now: the bytes sent are
        // always those of the checksum announced.
        const std::string& text = running->getSource();
        mLevelData.resize(MAX_LEVEL_DATA);
        brix::ZLibCompressor compressor;
        const unsigned int size =
            text.empty() ? 0
                         : compressor.compress(text.data(), static_cast<unsigned int>(text.size()),
                                               mLevelData.data(), MAX_LEVEL_DATA);
        mLevelData.resize(size);
        mLevelDataName = level;
        mLevelDataChecksum = checksum;
    }
    // A level that does not fit one event goes out empty: the joiner says its download failed
    // at once instead of waiting out its limit.
    if (mLevelData.empty() && mLevelDataLog.allow())
        brix::Log::error("Level '%s' data compression failed", level.c_str());
    mSlots[slot].proxy->sendSystemEvent(EventProxy::LevelDownloadResponse, 0, 0, level, mLevelData.data(),
                                        static_cast<unsigned int>(mLevelData.size()));
}

void Server::setUpdateInterval(unsigned int milliseconds)
{
    mNetwork.setUpdateInterval(milliseconds);
}

bool Server::setAnnounceServer(const std::string& address)
{
    return mNetwork.setAnnounceServer(address);
}

bool Server::setPunchThroughServer(const std::string& address)
{
    return mNetwork.setPunchThroughServer(address);
}

const brix::NetworkManager::Statistics& Server::getStatistics() const
{
    return mNetwork.getStatistics();
}

void Server::showNewcomerLine(const ClientSlot& seat, const std::string& text)
{
    const unsigned int index = seat.player->getIndex();
    if (mNewcomerLines.allow(index, mPlayers->getSeatVisit(index), text))
        show(text);
}

void Server::show(const std::string& text)
{
    if (mMessages)
        mMessages->writeMessage(text, true);
}
} // namespace game
