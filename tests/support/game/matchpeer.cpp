/*
 * Builds headless fixtures for a networked match. MatchGround sets up the OGRE resource groups
 * that all peers share; each MatchPeer then assembles its own physics world, level, event
 * dispatcher, entity and player managers, message display and, for a host, a server, and it tears
 * them down in a fixed order. startMatch saves a built level and starts the match on it. addClient
 * attaches clients driven by ScriptedController, and tick runs one application tick in the game's
 * order. largestSentLevel searches for the biggest level whose compressed file still fits the
 * server's level data limit.
 */
#include "support/game/matchpeer.h"

#include "engine/core/simulator.h"
#include "engine/core/zlibcompressor.h"
#include "engine/presentation/messagedisplay.h"
#include "game/application/application.h"
#include "game/level/block.h"
#include "game/level/level.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/entitymanager.h"
#include "game/world/eventdispatcher.h"
#include "game/world/human.h"
#include "toolkit/file.h"

#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace test
{
namespace
{
const char* const DATA_FOLDER = "data";
const char* const SKIN_GROUP = "skins";
const float PHYSICS_STEP = 0.0125f;
const unsigned int MESSAGE_LINES = 64;
// The game's default view of the world around each player.
const float VISIBLE_WIDTH = 30.0f;
const float VISIBLE_HEIGHT = 20.0f;
} // namespace

// Each peer writes this text to its user folder and loads it as its entity prototypes.
const char* const MatchPeer::DEFINITIONS = R"(<entities>
<human>
    <name>player</name><id>1</id><body>human</body><mesh>human.mesh</mesh>
    <standheight>0.95</standheight><eyeheight>0.75</eyeheight>
    <weapon>pistol</weapon><integrity>100</integrity><killscore>100</killscore>
</human>
<weapon><name>pistol</name><id>199</id><displayname>Pistol</displayname><mesh>pistol.mesh</mesh>
    <projectile><name>bullet</name><speed>40</speed><offset>0.26 0.06 0</offset><count>1</count></projectile>
    <shootdelay>0.3</shootdelay><reloaddelay>1</reloaddelay><rounds>60</rounds><roundsperclip>12</roundsperclip>
</weapon>
<projectile><name>bullet</name><id>20</id><mass>0.05</mass><mesh>projectile.mesh</mesh><damage>10</damage>
    <noexplosiontype>human</noexplosiontype><distancelimit>30</distancelimit></projectile>
<prop><name>crate</name><id>10</id><body>crate</body><mesh>crate.mesh</mesh><integrity>20</integrity></prop>
</entities>
)";

MatchGround::MatchGround()
{
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // Meshes come straight from the data folder, while the level group starts empty and each peer
    // adds its own folder to it.
    groups.addResourceLocation(DATA_FOLDER, "FileSystem", game::Block::MESH_GROUP);
    groups.createResourceGroup(game::Level::RESOURCE_GROUP);
    groups.createResourceGroup(SKIN_GROUP);
    // Each line that starts with "material " yields an empty material named by the rest of the
    // line, so "material Skin" makes "Skin". A missing file makes none.
    std::ifstream script(std::string(DATA_FOLDER) + "/human.material");
    const std::string keyword = "material ";
    for (std::string line; std::getline(script, line);)
        if (line.compare(0, keyword.size(), keyword) == 0)
            Ogre::MaterialManager::getSingleton().create(line.substr(keyword.size()), SKIN_GROUP);
}

MatchGround::~MatchGround()
{
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The groups are dropped in the reverse order of their creation.
    groups.destroyResourceGroup(SKIN_GROUP);
    groups.destroyResourceGroup(game::Level::RESOURCE_GROUP);
    groups.removeResourceLocation(DATA_FOLDER, game::Block::MESH_GROUP);
}

Ogre::SceneManager* MatchGround::createSceneManager()
{
    return mOgre.root().createSceneManager();
}

void ScriptedController::update(unsigned short tick)
{
    // An empty script adds no input for this tick.
    if (script.empty())
        return;
    TInput input = script.front();
    script.pop_front();
    // The queued input's tick is overwritten with the sampled tick, so scripts need not set it.
    input.tick = tick;
    addInput(input);
}

MatchPeer::MatchPeer(MatchGround& ground, bool host, float messageSeconds)
{
    // The level folder lives inside the peer's temporary user folder and joins the shared levels
    // group, so this peer can load what it saves.
    mLevelFolder = brix::File::filePath(mUser.path(), game::Level::LEVEL_FOLDER);
    brix::File::createDirectory(mLevelFolder);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(mLevelFolder, "FileSystem",
                                                                   game::Level::RESOURCE_GROUP);
    mSceneManager = ground.createSceneManager();

    mSimulator = std::make_unique<brix::Simulator>(false, PHYSICS_STEP);
    mSimulator->setGravity(Ogre::Vector3(0.0f, -9.8f, 0.0f));
    mSimulator->loadMaterials("data/materials.xml");
    mSimulator->loadTemplates("data/blockbodies.xml");
    mSimulator->loadTemplates("data/entitybodies.xml");
    mLevel = std::make_unique<game::Level>(nullptr, mSimulator.get(), mUser.path());
    mLevel->initialize(nullptr);

    mEvents = std::make_unique<game::EventDispatcher>();
    mEntities = std::make_unique<game::EntityManager>(mSimulator.get(), mSceneManager,
                                                      mSceneManager->getRootSceneNode());
    mEntities->setServices(mEvents.get(), nullptr, nullptr, nullptr, mLevel.get());
    // The host flag sets authority for the entities here and for the players below.
    mEntities->setAuthoritative(host);
    mEntities->setVisibleArea(VISIBLE_WIDTH, VISIBLE_HEIGHT);
    const std::string definitions = mUser.file("entities.xml");
    // The prototypes are loaded from a file path, so the definitions are written out first.
    std::ofstream(definitions) << DEFINITIONS;
    mEntities->loadEntityPrototypes(definitions);

    mPlayers = std::make_unique<game::PlayerManager>();
    mPlayers->setAuthoritative(host);
    mPlayers->initialize(mEvents.get(), nullptr, mLevel.get(), mEntities.get(), nullptr);
    mDisplay = std::make_unique<brix::MessageDisplay>(mSceneManager, MESSAGE_LINES, messageSeconds,
                                                      ImageFont::NAME, 0.05f, Ogre::ColourValue::White);
    if (host)
    {
        mServer = std::make_unique<game::Server>();
        mServer->initialize(mEvents.get(), mPlayers.get(), mEntities.get(), mDisplay.get());
        // An interval of 0 sends packets every tick.
        mServer->setUpdateInterval(0);
    }
}

MatchPeer::~MatchPeer()
{
    // Clients and the server go first, the match is ended before the player manager goes, and the
    // simulator is flushed only once the level and entities built on it are gone.
    mClients.clear();
    mServer.reset();
    mPlayers->endMatch();
    mPlayers.reset();
    mEntities.reset();
    mEvents.reset();
    mLevel.reset();
    mSimulator->flush();
    mSimulator.reset();
    mDisplay.reset();
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The shared group may already be destroyed by MatchGround, and then there is no location to
    // remove.
    if (groups.resourceGroupExists(game::Level::RESOURCE_GROUP))
        groups.removeResourceLocation(mLevelFolder, game::Level::RESOURCE_GROUP);
}

bool MatchPeer::startMatch(const LevelBuilder& builder, const std::string& name, unsigned int scoreLimit)
{
    // A failed save stops before the level or the match is touched.
    if (!builder.save(*mLevel, name))
        return false;
    mLevel->updateLevelCache();
    // The match loads the level afresh, with its checksum, as a host's would.
    mLevel->clear();
    // On failure the level folder stays in the shared group.
    if (!mPlayers->startMatch(name, scoreLimit, false, false))
        return false;
    // This runs only after a successful start: other peers can no longer load the level from disk
    // and must download it.
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(mLevelFolder,
                                                                      game::Level::RESOURCE_GROUP);
    return true;
}

game::Client& MatchPeer::addClient(const std::string& name)
{
    // A client's index is the number of clients before it: 0, then 1.
    auto client = std::make_unique<game::Client>(static_cast<unsigned int>(mClients.size()), mUser.path());
    client->initialize(mEvents.get(), mPlayers.get(), mEntities.get(), mDisplay.get());
    auto controller = std::make_unique<ScriptedController>();
    // The raw pointer serves controller(index) and stays valid while the client that takes
    // ownership lives.
    mControllers.push_back(controller.get());
    client->setController(std::move(controller));
    client->setUpdateInterval(0);
    client->configurePlayer(name, 0);
    mClients.push_back(std::move(client));
    return *mClients.back();
}

void MatchPeer::tick()
{
    for (auto& client : mClients)
        client->update();
    // As the game runs it: a joiner's world ahead of the host's states by its input advance.
    const int advance = mClients.empty() ? 0 : std::max(0, mClients.front()->getInputAdvance());
    const unsigned short tick = game::Application::predictTick(
        mEntities->nextTick(), static_cast<unsigned int>(advance) + mLead, 1.0f);
    if (mServer)
        mServer->tick();
    // Held clients still run update above, so they hear all the traffic.
    if (!mClientsHeld)
        for (auto& client : mClients)
            client->tick(tick);
    // The world is simulated to the tick before the players and events see it, and the server's
    // packets go out last.
    mEntities->simulateTo(tick);
    mPlayers->tick(tick);
    mEvents->dispatch();
    mEntities->updateObserverVisibility();
    if (mServer)
        mServer->update();
}

std::vector<std::string> MatchPeer::shown() const
{
    return mDisplay->getMessages();
}

void MatchPeer::clearShown()
{
    mDisplay->clear();
}

game::Human* MatchPeer::human(unsigned int playerIndex) const
{
    game::Player* player = mPlayers->getPlayer(playerIndex);
    // Null when there is no player at that index or it has no human.
    return player ? static_cast<game::Human*>(player->getHuman()) : nullptr;
}

std::string MatchPeer::levelFile(const std::string& name) const
{
    return mLevelFolder + "/" + name + game::Level::FILE_EXTENSION;
}

LevelBuilder largestSentLevel(MatchPeer& peer, const std::string& name)
{
    // Each hint holds at most 250 letters.
    const unsigned int hintSize = 250;
    auto build = [&](unsigned int letters)
    {
        // A fixed seed rebuilds the same letters for the same count, so the final build matches
        // the trial that fitted.
        std::minstd_rand random(11);
        LevelBuilder builder = LevelBuilder().smallRoom().title("Busy");
        // There are ceil(letters/250) hints: 600 letters make hints of 250, 250 and 100 letters.
        for (unsigned int hint = 0; hint * hintSize < letters; ++hint)
        {
            std::string text;
            for (unsigned int letter = hint * hintSize; letter < std::min(letters, (hint + 1) * hintSize);
                 ++letter)
                text += static_cast<char>('a' + random() % 26);
            // Hints sit at height 1, with x from -8 to 7 as the hint index wraps every 16.
            builder.special("hint", Ogre::Vector3(-8.0f + static_cast<float>(hint % 16), 1, 0), text);
        }
        return builder;
    };
    auto packed = [&](unsigned int letters)
    {
        std::vector<unsigned char> buffer(game::Server::MAX_LEVEL_DATA);
        // A failed save or a zero compressed size both count as not fitting.
        return build(letters).save(peer.level(), name)
                   ? brix::ZLibCompressor().compressFile(peer.levelFile(name), buffer.data(),
                                                         game::Server::MAX_LEVEL_DATA)
                   : 0u;
    };
    // The most letters that still fit, found by halving.
    unsigned int fits = 0, fails = 4 * game::Server::MAX_LEVEL_DATA;
    // The loop keeps fits below fails and ends when they are adjacent. With a limit of 1000, fails
    // starts at 4000 and the first trial is 2000.
    while (fails - fits > 1)
    {
        const unsigned int letters = (fits + fails) / 2;
        (packed(letters) > 0 ? fits : fails) = letters;
    }
    // Only the builder is returned; the peer's saved level file is left as the last trial, which
    // may be one that failed.
    return build(fits);
}
} // namespace test
