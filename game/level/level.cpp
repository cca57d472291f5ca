/*
 * Loads, checks, holds and saves one level at a time, and builds its collision body and scenery.
 * Block definitions are read once by initialize. A level file is read whole through loadTree,
 * which applies the size and point limits, and its points pass readPoint and checkPoint before
 * clear() drops the level held so far. createScene turns the held points into one simulator body
 * (a merged triangle mesh plus two depth walls) and into Ogre static geometry, and destroyScene
 * takes them down again with the body before its template. The light map is a manual texture that
 * this object loads, and light and sound map images are regenerated by a queue of generators that
 * updateMapGenerators advances.
 */
#include "game/level/level.h"

#include "engine/core/audiomanager.h"
#include "engine/core/body.h"
#include "engine/core/bodytemplate.h"
#include "engine/core/simulator.h"
#include "engine/presentation/decalmanager.h"
#include "game/level/block.h"
#include "game/level/datafile.h"
#include "game/level/levelcache.h"
#include "game/level/levelentityquery.h"
#include "game/level/levellightmapgenerator.h"
#include "game/level/levelsoundmapgenerator.h"
#include "game/level/version.h"
#include "toolkit/peertext.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

#include <OgreArchive.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreGpuProgramManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMath.h>
#include <OgreMatrix4.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreStaticGeometry.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace game
{
const char* const Level::LEVEL_BODY = "level";
const char* const Level::LEVEL_FOLDER = "levels";
const char* const Level::RESOURCE_GROUP = "levels";
const char* const Level::FILE_EXTENSION = ".xml";
const char* const Level::SOUND_MAP_SUFFIX = "_soundmap.png";
const char* const Level::LIGHT_MAP_SUFFIX = "_lightmap.png";
const char* const Level::LIGHT_MAP_TEXTURE = "lightmap";
const char* const Level::DEFAULT_LIGHT_MAP = "defaultlightmap.png";
// Added around the block positions in updateBoundingBox, so blocks standing at the edge still lie
// inside the box.
const Ogre::Vector3 Level::BOX_MARGIN(5.0f, 5.0f, 10.0f);
// Added again beyond the box for the simulator's world limits: blocks at x 0 to 20 give a box of
// -5 to 25 and limits of -10 to 30.
const Ogre::Vector3 Level::WORLD_LIMIT_MARGIN(5.0f, 5.0f, 10.0f);

namespace
{
const char* const BLOCK_CATALOGUE = "blocks.xml";
const char* const BLOCK_CATALOGUE_ROOT = "blocks";
const char* const LEVEL_ROOT = "level";
const char* const SOUND_GROUP = "default";
const char* const DEFAULT_GROUP = "default";
const char* const LIGHT_MAP_PARAMETERS = "ambient_lightmap";
const char* const LIGHT_MAP_DIMENSIONS = "iLightMapDimensions";
const char* const GEOMETRY_ENTITY = "levelblock";
// Region size handed to the static geometry, which batches the level's blocks region by region.
const Ogre::Vector3 GEOMETRY_REGION(40.0f, 40.0f, 10.0f);
// Decals are shot from a little behind the origin, so a surface right at it is still hit.
const float DECAL_BACKSTEP = 0.1f;
// Scattered decals leave the play plane by at most this angle.
const float SCATTER_PITCH = Ogre::Math::PI / 6.0f;
// What both channels read in sampleSoundMap when there is no sound map or no finite box to map it
// over.
const float NO_SOUND_MAP = 0.5f;
// The codec of the map images, as their suffix says.
const char* const MAP_IMAGE_TYPE = "png";

// Appends a rectangle of two triangles in the plane z, facing the play plane (z = 0): ray
// tests skip back faces, so a wall facing away would let everything through.
void addDepthWall(std::vector<Ogre::Vector3>& vertices, const Ogre::AxisAlignedBox& box, float z)
{
    const Ogre::Vector3 a(box.getMinimum().x, box.getMinimum().y, z);
    const Ogre::Vector3 b(box.getMinimum().x, box.getMaximum().y, z);
    const Ogre::Vector3 c(box.getMaximum().x, box.getMaximum().y, z);
    const Ogre::Vector3 d(box.getMaximum().x, box.getMinimum().y, z);
    // (b - a) x (c - a) points to -z: right for the far wall, reversed for the near one.
    if (z > 0.0f)
        vertices.insert(vertices.end(), {a, b, c, a, c, d});
    else
        vertices.insert(vertices.end(), {a, c, b, a, d, c});
}

// Linear mix of the two colours: fraction 0 gives first, 1 gives second, and 0.25 between black
// and white gives a grey of 0.25.
Ogre::ColourValue blend(const Ogre::ColourValue& first, const Ogre::ColourValue& second, float fraction)
{
    return first * (1.0f - fraction) + second * fraction;
}

// Ogre's freeMemory keeps an image's dimensions; a level's map without pixels has none, so that
// an empty map reads as empty.
void emptyImage(Ogre::Image& image)
{
    // Null data with zero width and height; hasSoundMap and the light map checks can then tell "no
    // map" from a loaded one.
    image.loadDynamicImage(nullptr, 0, 0, 1, Ogre::PF_UNKNOWN);
}

// Where a player starts in a level without starts: the middle of its box, or the origin while
// nothing is built.
Ogre::Vector3 middleOf(const Ogre::AxisAlignedBox& box)
{
    return box.isFinite() ? box.getCenter() : Ogre::Vector3::ZERO;
}
} // namespace

// Builds the level cache over the user data directory, then sets up the light map images unless
// there is no texture manager.
Level::Level(Ogre::SceneManager* sceneManager, brix::Simulator* simulator,
             const std::string& userDataDirectory)
    : mSceneManager(sceneManager), mSimulator(simulator),
      mLevelCache(std::make_unique<LevelCache>(userDataDirectory, *this)),
      mUserDataDirectory(userDataDirectory)
{
    // A headless level (a server, a tool, a test) has no texture manager and shows nothing.
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (!textures)
        return;
    try
    {
        mDefaultLightMap.load(DEFAULT_LIGHT_MAP, DEFAULT_GROUP);
    }
    catch (const Ogre::Exception& exception)
    {
        // Full light, so that a level without any light map still shows.
        brix::Log::error("Default light map %s unreadable: %s", DEFAULT_LIGHT_MAP,
                         exception.getDescription().c_str());
        mDefaultLightMap.create(Ogre::PF_R8G8B8A8, 1, 1);
        mDefaultLightMap.setColourAt(Ogre::ColourValue::White, 0, 0, 0);
    }
    // Manual texture with this object as its loader: each load or reload of it comes back through
    // loadResource, which fills it from the level's light map or the default one.
    mLightMapTexture =
        textures->createManual(LIGHT_MAP_TEXTURE, DEFAULT_GROUP, Ogre::TEX_TYPE_2D, LIGHT_MAP_SIZE,
                               LIGHT_MAP_SIZE, 1, 0, Ogre::PF_R8G8B8A8, Ogre::TU_DEFAULT, this);
}

// Tears down the scene and the level's data first, then deletes the block definitions, then frees
// the texture.
Level::~Level()
{
    clear();
    unloadBlocks();
    if (mLightMapTexture)
    {
        // Removing it from the manager frees its name, so another level can create the texture
        // again under the same name.
        Ogre::TextureManager::getSingleton().remove(mLightMapTexture);
        mLightMapTexture.reset();
    }
}

// Must run before levels are loaded or saved: checkPoint refuses block points whose block is not
// in the catalogue. A null decal manager turns decals off.
void Level::initialize(brix::DecalManager* decals)
{
    mDecalManager = decals;
    loadBlocks();
}

// Throws when the catalogue cannot be read or names a block twice. A second call without
// unloadBlocks would meet its own names as duplicates.
void Level::loadBlocks()
{
    brix::XMLElement root(BLOCK_CATALOGUE_ROOT);
    std::string error;
    if (!loadDataTree(BLOCK_CATALOGUE, BLOCK_CATALOGUE_ROOT, root, error))
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Error loading block definitions: " + error,
                    "Level::loadBlocks");
    for (const brix::XMLElement* element = root.getChild("block"); element;
         element = root.getNextChild(element, "block"))
    {
        // Held by unique_ptr while it loads and while its name is checked, so a throw from either
        // frees it; blocks stored before a throw stay until unloadBlocks.
        std::unique_ptr<Block> block = std::make_unique<Block>(this);
        block->load(*element);
        const std::string name = block->getName();
        if (mBlocks.count(name))
            OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Duplicate block name '" + name + "'",
                        "Level::loadBlocks");
        // From here mBlocks owns the block; unloadBlocks deletes it.
        mBlocks[name] = block.release();
        brix::Log::info("Block '%s' definition loaded", name.c_str());
    }
}

void Level::unloadBlocks()
{
    for (auto& entry : mBlocks)
        delete entry.second;
    mBlocks.clear();
}

// Appends to names without clearing it first.
void Level::getBlockNames(std::vector<std::string>& names) const
{
    for (const auto& entry : mBlocks)
        names.push_back(entry.first);
}

// Null for an unknown name; checkPoint, createBodyTemplate and buildGeometry rely on that to skip
// or refuse such points.
Block* Level::getBlock(const std::string& name) const
{
    auto entry = mBlocks.find(name);
    return entry == mBlocks.end() ? nullptr : entry->second;
}

// An empty result means the cache does not know the name; callers take that as failure.
std::string Level::getCachedFile(const std::string& name) const
{
    const std::string file = mLevelCache->getFileName(name);
    if (file.empty())
        brix::Log::error("File name for level '%s' not found in cache", name.c_str());
    return file;
}

// Reads the file whole and checks every point as loading would, without touching the held level.
bool Level::isPlayable(const std::string& name) const
{
    const std::string file = getCachedFile(name);
    if (file.empty())
        return false;
    brix::XMLElement root(LEVEL_ROOT);
    std::string error;
    if (loadPlayableTree(file, root, error))
        return true;
    brix::Log::error("Error loading level '%s': %s", file.c_str(), brix::PeerText::forLog(error).c_str());
    return false;
}

bool Level::load(const std::string& name, bool create)
{
    // A new level gets a name and a file in the user folder, but nothing is read from disk; the
    // maps are still looked up by that name, and the defaults show when there are none.
    if (create)
    {
        clear();
        mName = name;
        mFile = getUserLevelFile(name);
        reloadLightMapTexture();
        loadSoundMap();
        return true;
    }

    // The file is read whole before anything of the level held goes: one that fails leaves the
    // level (and whoever edits or plays it) as it was.
    const std::string file = getCachedFile(name);
    if (file.empty())
        return false;
    brix::XMLElement root(LEVEL_ROOT);
    std::string error;
    std::string source;
    if (!loadTree(file, root, error, nullptr, &source))
    {
        brix::Log::error("Error loading level '%s': %s", file.c_str(), brix::PeerText::forLog(error).c_str());
        return false;
    }
    // Each repaired value counts once: the target time, and each point that reported repairs.
    unsigned repairs = 0;
    float targetTime = root.getValueAsFloat("targettime", 0.0f);
    // Negative, infinite or not-a-number times become 0: a target time of "-3" is read as 0 with
    // one repair.
    if (!std::isfinite(targetTime) || targetTime < 0.0f)
    {
        brix::Log::error("Level '%s' target time '%s' is not a number of seconds, read as 0", name.c_str(),
                         brix::PeerText::forLog(root.getValue("targettime", "")).c_str());
        targetTime = 0.0f;
        ++repairs;
    }
    std::vector<LevelPoint> points;
    std::vector<unsigned> starts;
    std::vector<TTriggerPoint> triggers;
    // A file without a points element gives a level without points; a point that fails returns
    // before clear(), so the held level stays as it was.
    if (const brix::XMLElement* element = root.getChild("points"))
        if (!readPoints(element, points, starts, triggers, repairs))
            return false;

    // Also takes down the scene, so createScene has to be called again for the new level.
    clear();
    // Checksum of the tree as read; the cache's checksum and isFileUnchanged are compared against
    // it.
    mChecksum = calculateDataChecksum(root);
    mVersion = brix::StringUtil::versionStringToNumber(root.getValue("version", ""));
    // As the cache tells it, from the folder the file lies in: a file's own claim is not taken.
    mBuiltin = (mLevelCache->getFlags(name) & LevelCache::FLAG_BUILTIN) != 0;
    // Cleaned text, cut to MAX_TITLE_SIZE.
    mTitle = readTitleText(root, "title");
    mAuthor = readTitleText(root, "author");
    mTargetTime = targetTime;
    mNext = root.getValue("next", "");
    // Swapped in only now, after every point has passed its checks.
    mPoints.swap(points);
    mMultiplayerStarts.swap(starts);
    mTriggerPoints.swap(triggers);
    mRepairCount = repairs;
    // The file's text as read; save() drops it, since it no longer matches what was written.
    mSource.swap(source);
    // Checksum of what this object would write now, taken right after loading; holdsFile compares
    // a later one against it to notice edits to the held values.
    mWrittenChecksum = getWrittenChecksum();
    preloadSounds();
    // Name set before the maps are read, since both images are looked up under it.
    mName = name;
    mFile = file;
    reloadLightMapTexture();
    loadSoundMap();
    return true;
}

// overLimit turns true only for a size or count limit, never for a parse error; text, when given,
// receives the file's text.
bool Level::loadTree(const std::string& path, brix::XMLElement& root, std::string& error, bool* overLimit,
                     std::string* text)
{
    if (overLimit)
        *overLimit = false;
    const auto refuse = [&](const std::string& limit)
    {
        error = limit;
        if (overLimit)
            *overLimit = true;
        return false;
    };
    // Checked before reading: the reader would hold the whole file and its tree.
    const std::uint64_t size = brix::File::fileSize(path);
    // The size check comes first and needs no parsing.
    if (size > MAX_FILE_SIZE)
        return refuse(std::to_string(size) + " bytes, more than the " + std::to_string(MAX_FILE_SIZE) +
                      " a level may have");
    if (!loadDataTree(path, LEVEL_ROOT, root, error, text))
        return false;
    const brix::XMLElement* points = root.getChild("points");
    unsigned count = 0;
    // points is only dereferenced when a first point was found, which needs points to be non-null.
    for (const brix::XMLElement* point = points ? points->getChild("point") : nullptr; point;
         point = points->getNextChild(point, "point"), ++count)
    {
        // Refuses once a point beyond the limit exists: with a limit of N, the point at index N is
        // the one refused.
        if (count == MAX_POINTS)
            return refuse("more than the " + std::to_string(MAX_POINTS) + " points a level may have");
        // Counted no further than one past the limit.
        unsigned positions = 0;
        // The count stops one past the limit, which is enough for checkPositionLimit to refuse it
        // without walking any longer list.
        for (const brix::XMLElement* position = point->getChild("position");
             position && positions <= LevelPoint::MAX_POSITIONS;
             position = point->getNextChild(position, "position"))
            ++positions;
        std::string cause;
        if (!LevelPoint::checkPositionLimit(positions, cause))
            return refuse("point " + std::to_string(count) + " (" +
                          LevelPoint::quote(point->getValue("name", "")) + "): " + cause);
    }
    return true;
}

// Like loadTree, but each point is also read and checked against the blocks and entity prototypes;
// the points read are thrown away and their repairs are ignored.
bool Level::loadPlayableTree(const std::string& path, brix::XMLElement& root, std::string& error,
                             bool* overLimit) const
{
    if (!loadTree(path, root, error, overLimit))
        return false;
    const brix::XMLElement* points = root.getChild("points");
    unsigned index = 0;
    for (const brix::XMLElement* child = points ? points->getChild("point") : nullptr; child;
         child = points->getNextChild(child, "point"), ++index)
    {
        LevelPoint point;
        std::string repairs;
        // The first failing point ends the check, and its index is put before the message.
        if (!readPoint(*child, index, point, error, repairs))
        {
            error = "point " + std::to_string(index) + ": " + error;
            return false;
        }
    }
    return true;
}

// Checks run in order and the first failure sets error; the position limit writes its own message.
// Without an entity query, any named entity passes.
bool Level::checkPoint(const LevelPoint& point, std::string& error) const
{
    if (point.positions.empty())
        error = "Level point definition without position(s)";
    else if (!LevelPoint::checkPositionLimit(point.positions.size(), error))
        return false;
    else if (point.type == LevelPoint::TYPE_BLOCK && !getBlock(point.name))
        error = "Reference to non-existing level block " + LevelPoint::quote(point.name);
    else if (point.type == LevelPoint::TYPE_ENTITY && point.name.empty())
        error = "Level entity point with no name";
    // The match start creates the level's entities from their prototypes.
    else if (point.type == LevelPoint::TYPE_ENTITY && mEntityQuery && !mEntityQuery->hasPrototype(point.name))
        error = "Reference to non-existing entity " + LevelPoint::quote(point.name);
    else
        return true;
    return false;
}

// Reads the points in order, recording the start and trigger indices; the first point that fails
// ends the read with false and the rest are not looked at.
bool Level::readPoints(const brix::XMLElement* element, std::vector<LevelPoint>& points,
                       std::vector<unsigned>& multiplayerStarts, std::vector<TTriggerPoint>& triggers,
                       unsigned& repairCount) const
{
    for (const brix::XMLElement* child = element->getChild("point"); child;
         child = element->getNextChild(child, "point"))
    {
        LevelPoint point;
        std::string error;
        std::string repairs;
        // The index passed is the count read so far, which is the point's final index because any
        // failure aborts the whole read.
        const bool read = readPoint(*child, static_cast<unsigned>(points.size()), point, error, repairs);
        // Repairs are logged and counted even for a point that then fails.
        if (!repairs.empty())
        {
            brix::Log::error("%s", brix::PeerText::forLog(repairs).c_str());
            ++repairCount;
        }
        if (!read)
        {
            brix::Log::error("%s", brix::PeerText::forLog(error).c_str());
            return false;
        }
        // Hint text is cleaned with the file size limit as its length limit.
        if (point.isSpecial(LevelPoint::HINT))
            point.value = brix::PeerText::clean(point.value, MAX_FILE_SIZE);
        const unsigned index = static_cast<unsigned>(points.size());
        points.push_back(point);
        // A point taken as a multiplayer start is not also listed as a trigger. Triggers start
        // disarmed until resetTriggerPoints.
        if (point.isSpecial(LevelPoint::MULTIPLAYER_START))
            multiplayerStarts.push_back(index);
        else if (point.isSpecial(LevelPoint::HINT) || point.isSpecial(LevelPoint::SOUND))
            triggers.push_back({index, false});
    }
    return true;
}

// The point is only checked when it was read.
bool Level::readPoint(const brix::XMLElement& element, unsigned index, LevelPoint& point, std::string& error,
                      std::string& repairs) const
{
    return point.read(element, index, error, repairs) && checkPoint(point, error);
}

// Points whose type has no name are left out; save counts indices the same way.
void Level::writePoints(brix::XMLElement* element) const
{
    for (const LevelPoint& point : mPoints)
        if (LevelPoint::getTypeName(point.type))
            point.write(*element->createChild("point"));
}

// Checks every point that will be written before writing anything, so a bad point leaves the file
// as it was. mSaveError stays empty on success and holds the reason on failure.
bool Level::save()
{
    mSaveError.clear();
    if (mFile.empty())
    {
        mSaveError = "the level has no file";
        brix::Log::error("Level without a file cannot be saved");
        return false;
    }
    // Indices as a reader counts them: the points that are written.
    unsigned index = 0;
    // Indices count only the points writePoints keeps, so the message names them the way a later
    // reader would.
    for (const LevelPoint& point : mPoints)
    {
        if (!LevelPoint::getTypeName(point.type))
            continue;
        std::string error;
        // Refused as loadTree would refuse it on reading back: with a limit of N, the point at
        // index N.
        if (index == MAX_POINTS)
            error = "more than the " + std::to_string(MAX_POINTS) + " points a level may have";
        else if (!checkPoint(point, error))
            error = "point " + std::to_string(index) + " ('" + point.name + "'): " + error;
        if (!error.empty())
        {
            mSaveError = error;
            brix::Log::error("Error saving level '%s': %s", mFile.c_str(), error.c_str());
            return false;
        }
        ++index;
    }
    brix::XMLElement root(LEVEL_ROOT);
    writeTree(root);
    // Written with the same size limit loadTree applies; a negative result is a failure with the
    // writer's last error.
    if (root.save(mFile, true, MAX_FILE_SIZE) < 0)
    {
        mSaveError = brix::XMLElement::getLastError();
        brix::Log::error("Error saving level '%s': %s", mFile.c_str(), mSaveError.c_str());
        return false;
    }
    // What is held is now what the file holds; the text read before is not.
    mChecksum = calculateDataChecksum(root);
    // Equal to what getWrittenChecksum would give now, so holdsFile then depends only on the cache
    // agreeing, once the cache has been updated.
    mWrittenChecksum = mChecksum;
    mSource.clear();
    return true;
}

// The version written is always the application's, not the one read. builtin is written from the
// held flag, though load takes that flag from the cache.
void Level::writeTree(brix::XMLElement& root) const
{
    root.createChild("version")->setValue(brix::StringUtil::versionNumberToString(APPLICATION_VERSION));
    root.createChild("builtin")->setValue(mBuiltin);
    root.createChild("title")->setValue(mTitle);
    root.createChild("author")->setValue(mAuthor);
    root.createChild("targettime")->setValue(mTargetTime);
    root.createChild("next")->setValue(mNext);
    writePoints(root.createChild("points"));
}

// Builds a whole new tree on each call, so its cost grows with the number of points.
unsigned Level::getWrittenChecksum() const
{
    brix::XMLElement root(LEVEL_ROOT);
    writeTree(root);
    return calculateDataChecksum(root);
}

// True only when the cache lists the level with the checksum read or saved, and the held values
// still write out as they did then.
bool Level::holdsFile() const
{
    // A level the cache knows otherwise (or not at all) is not what its file holds now.
    if (mName.empty() || !mLevelCache->hasLevel(mName) || mLevelCache->getChecksum(mName) != mChecksum)
        return false;
    return getWrittenChecksum() == mWrittenChecksum;
}

// Does nothing without an audio manager, as in a headless level.
void Level::preloadSounds()
{
    brix::AudioManager* audio = brix::AudioManager::getSingletonPtr();
    if (!audio)
        return;
    for (const LevelPoint& point : mPoints)
        if (point.isSpecial(LevelPoint::SOUND) && !point.value.empty())
            audio->load(point.value, SOUND_GROUP);
}

// The scene goes first, which also cancels the map generators. The block catalogue, decal manager
// and entity query stay.
void Level::clear()
{
    destroyScene();
    if (mLightMapTexture)
        mLightMapTexture->unload();
    emptyImage(mLightMap);
    emptyImage(mSoundMap);
    mMultiplayerStarts.clear();
    mTriggerPoints.clear();
    mPoints.clear();
    mName.clear();
    mFile.clear();
    mVersion = 0;
    mBuiltin = false;
    mTitle.clear();
    mAuthor.clear();
    mNext.clear();
    mChecksum = 0;
    mWrittenChecksum = 0;
    mRepairCount = 0;
    mSource.clear();
}

// False for a file without a recorded data checksum; otherwise true when that checksum differs
// from the one read.
bool Level::isModified() const
{
    unsigned shipped = 0;
    return getDataFileChecksum(mFile, shipped) && shipped != mChecksum;
}

void Level::updateLevelCache()
{
    mLevelCache->update();
}

// Chooses with std::rand() modulo the count: three starts give rand() % 3.
Ogre::Vector3 Level::getRandomMultiplayerStart() const
{
    if (mMultiplayerStarts.empty())
    {
        brix::Log::error("No multiplayer start points found in level");
        return middleOf(mBoundingBox);
    }
    // The editor edits the points in place, so a listed index may have gone.
    const unsigned index = mMultiplayerStarts[std::rand() % mMultiplayerStarts.size()];
    // A stale index, or no starts at all, falls back to the middle of the box.
    return index < mPoints.size() ? mPoints[index].getPosition() : middleOf(mBoundingBox);
}

// The first single player start in point order wins.
Ogre::Vector3 Level::getSinglePlayerStart() const
{
    for (const LevelPoint& point : mPoints)
        if (point.isSpecial(LevelPoint::SINGLE_PLAYER_START))
            return point.getPosition();
    brix::Log::error("No single player start point found in level");
    return middleOf(mBoundingBox);
}

// Arms every trigger; they are read disarmed, so this runs before play for any trigger to fire.
void Level::resetTriggerPoints()
{
    for (TTriggerPoint& trigger : mTriggerPoints)
        trigger.armed = true;
}

// Returns a copy of the first armed trigger within range in list order and disarms it, so each
// fires once until the next reset.
bool Level::takeTriggerPoint(const Ogre::Vector3& position, LevelPoint& point)
{
    for (TTriggerPoint& trigger : mTriggerPoints)
    {
        if (!trigger.armed || trigger.point >= mPoints.size())
            continue;
        const Ogre::Vector3 offset = mPoints[trigger.point].getPosition() - position;
        // A square test on x and y only; height is ignored. A trigger at (10, 0) fires for a
        // position at (10 + range, -range).
        if (std::abs(offset.x) <= TRIGGER_RANGE && std::abs(offset.y) <= TRIGGER_RANGE)
        {
            point = mPoints[trigger.point];
            trigger.armed = false;
            return true;
        }
    }
    return false;
}

namespace
{
// Built-in levels keep one score table under their name. Others add '@' and the checksum in
// lower-case hex, so a changed level gets a new table: "cave" with checksum 0x1f becomes
// "cave@1f".
std::string formatHighScoreName(const std::string& levelName, bool builtin, unsigned checksum)
{
    if (builtin)
        return levelName;
    char text[16];
    std::snprintf(text, sizeof text, "@%x", checksum);
    return levelName + text;
}
} // namespace

// For any level the cache knows, with flag and checksum taken from the cache.
std::string Level::getHighScoreName(const std::string& levelName) const
{
    return formatHighScoreName(levelName, (mLevelCache->getFlags(levelName) & LevelCache::FLAG_BUILTIN) != 0,
                               mLevelCache->getChecksum(levelName));
}

// For the held level, with its own flag and checksum.
std::string Level::getHighScoreName() const
{
    return formatHighScoreName(mName, mBuiltin, mChecksum);
}

// Reads the file again under the same limits; false when there is no file or it cannot be read.
bool Level::isFileUnchanged() const
{
    if (mFile.empty())
        return false;
    brix::XMLElement root(LEVEL_ROOT);
    std::string error;
    if (!loadTree(mFile, root, error))
    {
        brix::Log::info("Level file '%s' not read again: %s", mFile.c_str(),
                        brix::PeerText::forLog(error).c_str());
        return false;
    }
    return calculateDataChecksum(root) == mChecksum;
}

// Checks a name a user gives; the first failing rule sets reason. '@' is refused because
// getLevelNameOfHighScoreName cuts a score name at its last '@'.
bool Level::checkLevelName(const std::string& name, std::string& reason)
{
    if (name.empty())
        reason = "a level needs a name";
    else if (name.size() > MAX_NAME_LENGTH)
        reason = "a level name has at most " + std::to_string(MAX_NAME_LENGTH) + " characters";
    else if (name[0] == '.')
        reason = "a level name does not start with '.'";
    else if (name.find('@') != std::string::npos)
        reason = "a level name cannot hold '@', which ends it in the level's scores";
    else if (std::any_of(name.begin(), name.end(),
                         [](unsigned char c)
                         { return !std::isalnum(c) && c != ' ' && c != '_' && c != '.' && c != '-'; }))
        reason = "a level name holds only letters, digits, spaces, '_', '-' and '.'";
    else
        return true;
    return false;
}

// A looser check for names already listed: no length or character set limit, only no leading '.',
// no path separators, and nothing that PeerText::clean would change.
bool Level::checkListedLevelName(const std::string& name, std::string& reason)
{
    if (name.empty())
        reason = "a level needs a name";
    else if (name[0] == '.')
        reason = "a level name does not start with '.'";
    else if (name.find_first_of("/\\") != std::string::npos)
        reason = "a level name holds no '/' or '\\'";
    else if (brix::PeerText::clean(name, static_cast<unsigned>(name.size())) != name)
        reason = "a level name is plain text, without control characters";
    else
        return true;
    return false;
}

// Deletes the light and sound maps next to a level file: "levels/cave.xml" gives
// "levels/cave_lightmap.png" and "levels/cave_soundmap.png".
void Level::deleteMapFiles(const std::string& levelFile)
{
    const std::string extension = FILE_EXTENSION;
    // Ogre's endsWith with false compares case-sensitively, so "cave.XML" keeps its extension in
    // the base.
    const std::string base = Ogre::StringUtil::endsWith(levelFile, extension, false)
                                 ? levelFile.substr(0, levelFile.size() - extension.size())
                                 : levelFile;
    // A missing map is skipped, and a deletion is logged only when it worked.
    for (const char* suffix : {LIGHT_MAP_SUFFIX, SOUND_MAP_SUFFIX})
    {
        const std::string map = base + suffix;
        if (brix::File::fileExists(map) && brix::File::deleteFile(map))
            brix::Log::debug("Deleting map '%s'", map.c_str());
    }
}

// rfind returning npos keeps the whole string: "cave@1f" gives "cave", and "cave" stays "cave".
std::string Level::getLevelNameOfHighScoreName(const std::string& highScoreName)
{
    return highScoreName.substr(0, highScoreName.rfind('@'));
}

std::string Level::readTitleText(const brix::XMLElement& element, const char* name)
{
    return brix::PeerText::clean(element.getValue(name, ""), MAX_TITLE_SIZE);
}

// The box covers block positions only, not block sizes, which BOX_MARGIN stands for. It also sets
// the simulator's world limits and the light map mapping.
void Level::updateBoundingBox()
{
    // Rebuilt from nothing each time, so points removed since the last call no longer widen it.
    mBoundingBox.setNull();
    for (const LevelPoint& point : mPoints)
        if (point.type == LevelPoint::TYPE_BLOCK)
            mBoundingBox.merge(point.getPosition());
    // A level without blocks still gets a box, around the origin.
    if (mBoundingBox.isNull())
        mBoundingBox.merge(Ogre::Vector3::ZERO);
    // Blocks spanning x 0 to 20 and y 0 to 10 give a box of x -5 to 25 and y -5 to 15.
    mBoundingBox.setExtents(mBoundingBox.getMinimum() - BOX_MARGIN, mBoundingBox.getMaximum() + BOX_MARGIN);
    mSimulator->setWorldLimits(mBoundingBox.getMinimum() - WORLD_LIMIT_MARGIN,
                               mBoundingBox.getMaximum() + WORLD_LIMIT_MARGIN);

    // The level material maps its light map over the box; the parameters exist only with a
    // render system that has read the material scripts.
    Ogre::GpuProgramManager* programs = Ogre::GpuProgramManager::getSingletonPtr();
    if (!programs)
        return;
    // Nothing is set when the material scripts did not declare the shared parameters.
    const auto& shared = programs->getAvailableSharedParameters();
    auto parameters = shared.find(LIGHT_MAP_PARAMETERS);
    if (parameters == shared.end())
        return;
    const Ogre::Vector3 size = mBoundingBox.getSize();
    // Passes minimum x, minimum y, width and height; the box above gives (-5, -5, 30, 20).
    parameters->second->setNamedConstant(
        LIGHT_MAP_DIMENSIONS,
        Ogre::Vector4(mBoundingBox.getMinimum().x, mBoundingBox.getMinimum().y, size.x, size.y));
}

// Merges the mesh shapes of each block's body template, moved by the point's position and
// orientation and the block's scale, into one mesh shape. Blocks without a template, and shapes
// that are not meshes, add nothing. Needs the box from updateBoundingBox for the depth walls.
void Level::createBodyTemplate()
{
    // Removed first, so a template left from the last scene does not block the new one.
    mSimulator->removeTemplate(LEVEL_BODY);
    brix::BodyTemplate* levelTemplate = mSimulator->createTemplate(LEVEL_BODY);
    levelTemplate->setMaterial(LEVEL_BODY);

    brix::BodyTemplate::TShape mesh;
    mesh.type = brix::BodyTemplate::SHAPE_MESH;
    for (const LevelPoint& point : mPoints)
    {
        const Block* block = point.type == LevelPoint::TYPE_BLOCK ? getBlock(point.name) : nullptr;
        if (!block || block->getBodyTemplateName().empty())
            continue;
        const brix::BodyTemplate* blockTemplate = mSimulator->getTemplate(block->getBodyTemplateName());
        if (!blockTemplate)
            continue;
        Ogre::Matrix4 transform;
        transform.makeTransform(point.getPosition(), block->getScale(), point.orientation);
        for (unsigned index = 0; index < blockTemplate->numShapes(); ++index)
        {
            const brix::BodyTemplate::TShape& shape = blockTemplate->getShape(index);
            if (shape.type != brix::BodyTemplate::SHAPE_MESH)
                continue;
            for (const Ogre::Vector3& vertex : shape.points)
                mesh.points.push_back(transform * vertex);
        }
    }
    // Each triangle is three points, so the walls begin at this triangle index; hides takes any
    // hit at or after it to be a wall.
    mFirstDepthWallTriangle = static_cast<int>(mesh.points.size() / 3);
    addDepthWall(mesh.points, mBoundingBox, DEPTH_WALL_Z);
    addDepthWall(mesh.points, mBoundingBox, -DEPTH_WALL_Z);
    brix::Log::debug("Created level body template with %d vertices", static_cast<int>(mesh.points.size()));
    levelTemplate->addShape(mesh);
}

// True when the level body stands between the two points. The depth walls count only when nothing
// else of the level lies beyond them on the ray.
bool Level::hides(const Ogre::Vector3& from, const Ogre::Vector3& to) const
{
    if (!mBody)
        return false;
    // A wall is a hit on the level body whose triangle is one of the four added last.
    auto depthWall = [this](const brix::TTraceContact& hit)
    { return hit.movable == mBody && hit.triangle >= mFirstDepthWallTriangle; };
    brix::TTraceContact hit;
    // The nearest hit being anything but the level body, or nothing at all, means the level does
    // not hide the target.
    if (mSimulator->traceRay(from, to, &hit, nullptr) != mBody)
        return false;
    if (!depthWall(hit))
        return true;
    // A depth wall came first: the first thing beyond the walls decides. The hits come nearest
    // first.
    mRayHits.clear();
    // mRayHits is scratch reused between calls; with every hit being a wall, the result is false.
    mSimulator->traceRayAll(from, to, mRayHits);
    for (const brix::TTraceContact& each : mRayHits)
        if (!depthWall(each))
            return each.movable == mBody;
    return false;
}

// Order matters: the box feeds the template's depth walls, and the template has to exist before
// the body is created from it.
void Level::createScene()
{
    // A scene built before is replaced: its body goes before the template it was made from.
    destroyBody();
    updateBoundingBox();
    createBodyTemplate();
    // Deployed at the origin with no rotation or motion, since the vertices are already in world
    // space.
    mBody = mSimulator->createBody(LEVEL_BODY);
    mBody->deploy(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
    mBody->setContactInfoFlags(0);
    // Scenery is built last and is skipped when there is no scene manager.
    buildGeometry();
}

// Replaces the previous geometry; each block becomes an entity that is added and destroyed again,
// since every one uses the same name.
void Level::buildGeometry()
{
    destroyGeometry();
    if (!mSceneManager)
        return;
    // Named after LEVEL_BODY; destroyGeometry runs first, so the name is free.
    mGeometry = mSceneManager->createStaticGeometry(LEVEL_BODY);
    mGeometry->setRegionDimensions(GEOMETRY_REGION);
    for (const LevelPoint& point : mPoints)
    {
        const Block* block = point.type == LevelPoint::TYPE_BLOCK ? getBlock(point.name) : nullptr;
        if (!block)
            continue;
        Ogre::Entity* entity = mSceneManager->createEntity(GEOMETRY_ENTITY, block->getMesh());
        try
        {
            mGeometry->addEntity(entity, point.getPosition(), point.orientation, block->getScale());
        }
        catch (...)
        {
            // The name is reused for every block: a leftover would fail every later build.
            mSceneManager->destroyEntity(entity);
            throw;
        }
        // Destroyed right after adding, so the next block can create an entity under the same
        // name.
        mSceneManager->destroyEntity(entity);
    }
    mGeometry->build();
}

void Level::destroyGeometry()
{
    if (!mGeometry)
        return;
    mSceneManager->destroyStaticGeometry(mGeometry);
    mGeometry = nullptr;
}

// Generators are cancelled first, then scenery, decals and body; the template goes last, after
// flushing the body.
void Level::destroyScene()
{
    cancelMapGenerators();
    destroyGeometry();
    if (mDecalManager)
        mDecalManager->destroyAllDecals();
    destroyBody();
    mSimulator->removeTemplate(LEVEL_BODY);
}

// Does nothing when there is no body.
void Level::destroyBody()
{
    if (!mBody)
        return;
    mSimulator->destroyBody(mBody);
    mBody = nullptr;
    // The body is deleted before its template goes, not at the next tick.
    mSimulator->flush();
}

// Traces from just behind origin along direction for distance, skipping ignore, and places a decal
// where the ray first hits, unless the hit is ruled out below.
void Level::createDecal(std::string material, const Ogre::Vector3& origin, const Ogre::Vector3& direction,
                        float distance, const brix::Movable* ignore, const Ogre::Vector3& facing)
{
    if (!mDecalManager)
        return;
    brix::TTraceContact contact;
    // A surface exactly at origin is still hit because the ray starts DECAL_BACKSTEP back.
    brix::Movable* hit = mSimulator->traceRay(origin - direction * DECAL_BACKSTEP,
                                              origin + direction * distance, &contact, ignore);
    if (!hit)
        return;
    // Movables with user data are entities, which take decals only when they are both static and
    // marked for decals; without an entity query their flags are 0 and they never do.
    if (const void* entity = hit->getUserData())
    {
        const unsigned flags = mEntityQuery ? mEntityQuery->getEntityFlags(entity) : 0;
        if ((flags & (ENTITY_STATIC | ENTITY_DECALS)) != (ENTITY_STATIC | ENTITY_DECALS))
            return;
    }
    // Written as a negated range test, so a not-a-number depth is refused too.
    if (!(contact.position.z > -DECAL_DEPTH_LIMIT && contact.position.z < DECAL_DEPTH_LIMIT))
        return;
    // A random roll about the decal's own axis, so repeated decals do not all look alike.
    const Ogre::Quaternion roll(Ogre::Degree(Ogre::Math::RangeRandom(0.0f, 360.0f)), Ogre::Vector3::UNIT_X);
    const Ogre::Vector3 face = facing == Ogre::Vector3::ZERO ? contact.normal : facing;
    // Turns unit X onto the reversed facing, taken from the surface normal when facing is zero,
    // then applies the roll.
    mDecalManager->createDecal(material, contact.position, Ogre::Vector3::UNIT_X.getRotationTo(-face) * roll);
}

// Casts count rays from origin: each turns a random amount about Z and tilts up to SCATTER_PITCH
// (30 degrees) about Y, facing the surfaces they hit.
void Level::createScatteredDecals(std::string material, const Ogre::Vector3& origin, unsigned count,
                                  float distance, const brix::Movable* ignore)
{
    for (unsigned index = 0; index < count; ++index)
    {
        const Ogre::Quaternion turn(Ogre::Radian(Ogre::Math::RangeRandom(-Ogre::Math::PI, Ogre::Math::PI)),
                                    Ogre::Vector3::UNIT_Z);
        const Ogre::Quaternion pitch(Ogre::Radian(Ogre::Math::RangeRandom(-SCATTER_PITCH, SCATTER_PITCH)),
                                     Ogre::Vector3::UNIT_Y);
        createDecal(material, origin, turn * pitch * Ogre::Vector3::UNIT_X, distance, ignore,
                    Ogre::Vector3::ZERO);
    }
}

// Returns a null stream when the group does not exist or holds no file by exactly that name.
Ogre::DataStreamPtr Level::openLevelResource(const std::string& file)
{
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(RESOURCE_GROUP))
        return Ogre::DataStreamPtr();
    // The group's index only knows the files that were there when it was set up.
    Ogre::FileInfoListPtr found = groups.findResourceFileInfo(RESOURCE_GROUP, file);
    // The search takes patterns, so only an exact name match is opened.
    for (const Ogre::FileInfo& info : *found)
        if (info.archive && info.filename == file)
            return info.archive->open(info.filename);
    return Ogre::DataStreamPtr();
}

// Ogre's manual-loader hook: the flag makes reloadLightMapTexture read an image and showLightMap
// hand it to the texture instead of starting another load.
void Level::loadResource(Ogre::Resource*)
{
    mLoadingLightMap = true;
    reloadLightMapTexture();
    mLoadingLightMap = false;
}

// Two paths: outside a load it only asks Ogre to load or reload the texture; inside one it picks
// the image the texture is filled with.
void Level::reloadLightMapTexture()
{
    // OGRE calls loadResource again, which comes back here to read the image.
    if (mLightMapTexture && !mLoadingLightMap)
    {
        if (mLightMapTexture->isLoaded())
            mLightMapTexture->reload();
        else
            mLightMapTexture->load();
        return;
    }
    // The level's own map when it has a name and the image reads; otherwise the default map.
    if (!mName.empty() && readLevelImage(mName + LIGHT_MAP_SUFFIX, "Light map texture", mLightMap))
    {
        showLightMap(mLightMap);
        return;
    }
    useDefaultLightMap();
}

// mLightMap is emptied so the level reads as having no map of its own.
void Level::useDefaultLightMap()
{
    showLightMap(mDefaultLightMap);
    emptyImage(mLightMap);
}

// Nothing happens while the texture exists but is neither loading nor loaded.
void Level::showLightMap(const Ogre::Image& image)
{
    if (!mLightMapTexture)
        return;
    // During a load, the image becomes the texture's content; once loaded, it is copied into the
    // texture's buffer.
    if (mLoadingLightMap)
        mLightMapTexture->_loadImages({&image});
    else if (mLightMapTexture->isLoaded())
        mLightMapTexture->getBuffer()->blitFromMemory(image.getPixelBox());
}

// Queues a light map generator writing into the user folder under the level's name; false when the
// queue is full.
bool Level::generateLightMap(const LevelMapSource* entities)
{
    // A full queue refuses the request and leaves the shown map alone.
    if (mMapGenerators.size() >= MAX_MAP_GENERATORS)
        return false;
    // A request on an empty queue starts a new run, so the last failure is forgotten.
    if (mMapGenerators.empty())
        mMapFailure.clear();
    // The default map shows until the new one is made.
    useDefaultLightMap();
    mMapGenerators.emplace_back(std::make_unique<LevelLightMapGenerator>(
        this, getUserMapFile(LIGHT_MAP_SUFFIX), LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, entities));
    brix::Log::debug("Level '%s' light map generation requested", mName.c_str());
    return true;
}

// Like generateLightMap, but the sound map is emptied while it is made, so sampling reads
// NO_SOUND_MAP meanwhile.
bool Level::generateSoundMap(const LevelMapSource* entities)
{
    if (mMapGenerators.size() >= MAX_MAP_GENERATORS)
        return false;
    if (mMapGenerators.empty())
        mMapFailure.clear();
    emptyImage(mSoundMap);
    mMapGenerators.emplace_back(std::make_unique<LevelSoundMapGenerator>(
        this, getUserMapFile(SOUND_MAP_SUFFIX), SOUND_MAP_SIZE, SOUND_MAP_SIZE, entities));
    brix::Log::debug("Level '%s' sound map generation requested", mName.c_str());
    return true;
}

// Name "cave" gives the file "cave.xml" in the levels folder under the user data directory.
std::string Level::getUserLevelFile(const std::string& name) const
{
    return brix::File::filePath(mUserDataDirectory, LEVEL_FOLDER) + "/" + name + FILE_EXTENSION;
}

// True when the user folder holds a file of that name that the cache does not list; unplayable,
// when given, tells whether that file failed the playable check.
bool Level::hasUnlistedUserFile(const std::string& name, bool* unplayable) const
{
    const std::string file = getUserLevelFile(name);
    if (mLevelCache->hasLevel(name) || !brix::File::fileExists(file))
        return false;
    brix::XMLElement root(LEVEL_ROOT);
    std::string error;
    const bool played = loadPlayableTree(file, root, error);
    if (!played)
        brix::Log::error("Level file '%s' is not played: %s", file.c_str(),
                         brix::PeerText::forLog(error).c_str());
    if (unplayable)
        *unplayable = !played;
    return true;
}

// Lies next to the level's user file, named after the held level: "cave" gives
// "cave_lightmap.png".
std::string Level::getUserMapFile(const char* suffix) const
{
    return brix::File::filePath(mUserDataDirectory, LEVEL_FOLDER) + "/" + mName + suffix;
}

// Moves only the front generator, one step per call; the others wait their turn. Called repeatedly
// until the queue is empty.
void Level::updateMapGenerators()
{
    if (mMapGenerators.empty())
        return;
    // A reference into the queue, valid until it is popped below.
    LevelMapGenerator& generator = *mMapGenerators.front();
    switch (generator.getState())
    {
    case LevelMapGenerator::STATE_IDLE:
        // A generator that cannot start is dropped; the first failure of the run is kept.
        if (!generator.start())
        {
            if (mMapFailure.empty())
                mMapFailure = generator.getFailure();
            mMapGenerators.pop_front();
        }
        break;
    // A finished generator is completed and dropped; states other than idle and finished are left
    // to run on.
    case LevelMapGenerator::STATE_FINISHED:
        // A map that could not be written leaves the old file, which the completion reads again.
        if (mMapFailure.empty())
            mMapFailure = generator.getFailure();
        generator.finish();
        mMapGenerators.pop_front();
        break;
    default:
        break;
    }
}

// Aborts each queued generator in queue order, so none outlives the scene.
void Level::cancelMapGenerators()
{
    while (!mMapGenerators.empty())
    {
        mMapGenerators.front()->abort();
        mMapGenerators.pop_front();
    }
}

// True only when the image was found and decoded; a missing or unreadable file is logged and gives
// false.
bool Level::readLevelImage(const std::string& file, const char* kind, Ogre::Image& image)
{
    try
    {
        if (Ogre::DataStreamPtr stream = openLevelResource(file))
        {
            image.load(stream, MAP_IMAGE_TYPE);
            brix::Log::info("%s %s loaded", kind, file.c_str());
            return true;
        }
        brix::Log::error("%s %s not found", kind, file.c_str());
    }
    catch (const Ogre::Exception& exception)
    {
        // An unreadable image counts as none: play goes on without it.
        brix::Log::error("%s %s unreadable: %s", kind, file.c_str(), exception.getDescription().c_str());
    }
    return false;
}

// A missing or unreadable sound map leaves an empty image, so sampling falls back to NO_SOUND_MAP.
void Level::loadSoundMap()
{
    if (!readLevelImage(mName + SOUND_MAP_SUFFIX, "Sound map image", mSoundMap))
        emptyImage(mSoundMap);
}

// Maps x left to right and y top to bottom, with the top row at the box's maximum y.
void Level::sampleSoundMap(const Ogre::Vector3& position, float& red, float& green) const
{
    if (!hasSoundMap() || !mBoundingBox.isFinite())
    {
        red = green = NO_SOUND_MAP;
        return;
    }
    const Ogre::Vector3 size = mBoundingBox.getSize();
    // With a box of x -5 to 25 and y -5 to 15 and a 64 by 64 map, position (10, 5) gives u = 15 /
    // 30 * 64 = 32.
    const float u = (position.x - mBoundingBox.getMinimum().x) / size.x * mSoundMap.getWidth();
    // y is flipped: the same position gives v = (15 - 5) / 20 * 64 = 32.
    const float v = (mBoundingBox.getMaximum().y - position.y) / size.y * mSoundMap.getHeight();
    const Ogre::ColourValue colour = sampleImage(mSoundMap, u, v);
    red = colour.r;
    green = colour.g;
}

// Bilinear sample at texel coordinates; anything outside the image gives black, and the last row
// or column blends in one direction only.
Ogre::ColourValue Level::sampleImage(const Ogre::Image& image, float u, float v)
{
    const int width = static_cast<int>(image.getWidth());
    const int height = static_cast<int>(image.getHeight());
    // Checked before truncating, so that far-away and not-a-number positions stay outside.
    if (!(u > -1.0f && v > -1.0f && u < width && v < height))
        return Ogre::ColourValue::Black;
    // u = 2.25 and v = 3.5 give texel (2, 3) with fractions 0.25 and 0.5.
    const int x0 = static_cast<int>(u);
    const int y0 = static_cast<int>(v);
    // Whether a neighbour exists to the right and below; at the last column and row neither does,
    // so the texel's own colour is returned.
    const bool right = x0 + 1 < width;
    const bool below = y0 + 1 < height;
    const Ogre::ColourValue here = image.getColourAt(x0, y0, 0);
    if (!right && !below)
        return here;
    // Truncation maps the sliver just outside the first texel onto it; it takes that texel's
    // colour instead of an extrapolation.
    const float fx = std::max(0.0f, u - x0);
    const float fy = std::max(0.0f, v - y0);
    // Mixes along x in both rows, then between the rows along y.
    if (right && below)
        return blend(blend(here, image.getColourAt(x0 + 1, y0, 0), fx),
                     blend(image.getColourAt(x0, y0 + 1, 0), image.getColourAt(x0 + 1, y0 + 1, 0), fx), fy);
    // In the last row only a horizontal mix is left; in the last column only a vertical one.
    if (right)
        return blend(here, image.getColourAt(x0 + 1, y0, 0), fx);
    return blend(here, image.getColourAt(x0, y0 + 1, 0), fy);
}
} // namespace game
