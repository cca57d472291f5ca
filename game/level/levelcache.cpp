/*
 * Keeps, for each level name, what the game needs to list a level without reading its file: the
 * path, title, author, next level, flags (single player, multiplayer, built in), checksum,
 * modification time and size. The constructor reads these from the cache file in the user data
 * directory, or starts empty when that fails. update scans the "levels" resource group, drops
 * entries whose files are gone, scans new files and rescans changed ones through the level's
 * loadPlayableTree, then writes the cache file and bumps the revision if anything changed. Lookups
 * of an unknown name give an empty string, zero or null.
 */
#include "game/level/levelcache.h"

#include "game/level/datafile.h"
#include "game/level/level.h"
#include "game/level/levelpoint.h"
#include "toolkit/peertext.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/xmlelement.h"

#include <OgreArchive.h>
#include <OgreResourceGroupManager.h>

#include <cstdint>
#include <set>

namespace game
{
const char* const LevelCache::FILE_NAME = "levels.xml";
const char* const LevelCache::RESOURCE_GROUP = "levels";
const char* const LevelCache::BUILTIN_ARCHIVE = "levels";

namespace
{
const char* const CACHE_ROOT = "levels";
const char* const LEVEL_ROOT = "level";
const char* const LEVEL_EXTENSION = ".xml";

// The numbers of the cache file are signed 32-bit integers: checksums at or above 0x80000000
// are written as negative numbers and read back into the same bits.
unsigned readNumber(const brix::XMLElement& element, const char* name)
{
    // A missing or non-numeric value reads as 0. A stored -1 comes back as 0xFFFFFFFF, the bits
    // writeNumber wrote.
    return static_cast<unsigned>(element.getValueAsInteger(name, 0));
}

void writeNumber(brix::XMLElement& element, const char* name, unsigned value)
{
    // Going through int32_t writes 0xFFFFFFFF as -1, which readNumber turns back into the same
    // unsigned value.
    element.createChild(name)->setValue(static_cast<int>(static_cast<int32_t>(value)));
}
} // namespace

LevelCache::LevelCache(const std::string& userDataDirectory, const Level& level)
    : mUserDataDirectory(userDataDirectory), mLevel(level)
{
    // After a failure the cache is empty, so the next update scans every level file from scratch.
    if (!load(brix::File::filePath(mUserDataDirectory, FILE_NAME)))
    {
        brix::Log::error("Level cache loading failed, recreating cache..");
        mEntries.clear();
    }
}

LevelCache::~LevelCache() = default;

// Fills the entry only when the file passes the same checks load applies; on failure it returns
// before touching the entry. On success the time and size are zeroed and the flags hold only the
// start flags, which the caller completes with the real time, size and built-in flag.
bool LevelCache::scanLevelFile(const std::string& path, Entry& entry) const
{
    brix::XMLElement root(LEVEL_ROOT);
    std::string error;
    if (!mLevel.loadPlayableTree(path, root, error))
    {
        brix::Log::error("Error loading level file '%s': %s", path.c_str(),
                         brix::PeerText::forLog(error).c_str());
        return false;
    }
    entry.title = Level::readTitleText(root, "title");
    entry.author = Level::readTitleText(root, "author");
    entry.next = root.getValue("next", "");
    entry.file = path;
    entry.flags = 0;
    entry.modificationTime = 0;
    entry.size = 0;
    // A level gets a single-player or multiplayer flag for each special point carrying that
    // start's name. A level with neither flag is still listed.
    if (const brix::XMLElement* points = root.getChild("points"))
        for (const brix::XMLElement* point = points->getChild("point"); point;
             point = points->getNextChild(point, "point"))
        {
            if (point->getValue("type", "") != LevelPoint::getTypeName(LevelPoint::TYPE_SPECIAL))
                continue;
            const std::string name = point->getValue("name", "");
            if (name == LevelPoint::SINGLE_PLAYER_START)
                entry.flags |= FLAG_SINGLE_PLAYER;
            else if (name == LevelPoint::MULTIPLAYER_START)
                entry.flags |= FLAG_MULTIPLAYER;
        }
    // Whether a level is built in is told by the folder it lies in (update), never by what its
    // file claims: a level downloaded into the player's folder is the player's.
    entry.checksum = calculateDataChecksum(root);
    return true;
}

void LevelCache::update()
{
    brix::Log::debug("Updating level cache");
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(RESOURCE_GROUP))
    {
        // Without the group nothing can be found, and nothing is known to be missing either.
        brix::Log::error("Level cache update without the resource group '%s'", RESOURCE_GROUP);
        return;
    }
    struct TFound
    {
        std::string name;
        std::string archive;
        std::string path;
        uint64_t time;
        uint64_t size;
    };
    std::vector<TFound> listed;
    std::set<std::string> found;
    Ogre::FileInfoListPtr files = groups.findResourceFileInfo(RESOURCE_GROUP, "*.xml");
    const size_t extensionLength = std::string(LEVEL_EXTENSION).size();
    for (const Ogre::FileInfo& info : *files)
    {
        // The search pattern already asks for "*.xml". This also skips any name shorter than the
        // extension and any file that has no archive, because the path and time below come from
        // that archive.
        if (info.basename.size() < extensionLength || !info.archive)
            continue;
        TFound level;
        // For example, "castle.xml" gives the level name "castle".
        level.name = info.basename.substr(0, info.basename.size() - extensionLength);
        // Whatever the player named his file is listed, unless it cannot be shown as it is or
        // leads out of the folder; whether it may go to others is asked where it would.
        std::string reason;
        if (!Level::checkListedLevelName(level.name, reason))
        {
            brix::Log::error("Level file '%s' not listed: %s", brix::PeerText::forLog(info.filename).c_str(),
                             reason.c_str());
            continue;
        }
        level.archive = info.archive->getName();
        // The path joins the archive name and the file name. Entries are keyed by name but their
        // files are matched by this path, so a level that moves to another folder counts as gone
        // and is then found again.
        level.path = level.archive + "/" + info.filename;
        level.time = static_cast<uint64_t>(info.archive->getModifiedTime(info.filename));
        level.size = static_cast<uint64_t>(info.uncompressedSize);
        // found gathers the paths of every listed file, so stale entries can be dropped in one
        // pass below.
        found.insert(level.path);
        brix::Log::debug("Found level '%s' in '%s'", level.name.c_str(), level.path.c_str());
        listed.push_back(level);
    }

    // Entries whose files went are dropped first, so that a level found under a new path (the
    // user folder moved) is taken in again by its name.
    bool changed = false;
    // erase returns the next iterator, so the loop advances only when it keeps an entry.
    for (auto entry = mEntries.begin(); entry != mEntries.end();)
    {
        if (found.count(entry->second.file))
        {
            ++entry;
            continue;
        }
        brix::Log::info("Removing missing level '%s' from cache", entry->first.c_str());
        entry = mEntries.erase(entry);
        changed = true;
    }

    for (const TFound& level : listed)
    {
        auto cached = mEntries.find(level.name);
        // An unknown name is scanned and added. A name already cached is rescanned only when its
        // path is the same and its time or size changed. A second file with a cached name but
        // another path is ignored, so the first one found keeps the name.
        if (cached == mEntries.end())
        {
            brix::Log::info("Adding level '%s' to cache", level.name.c_str());
            Entry entry;
            // A file that fails the scan is logged and left out, and is tried again on every later
            // update.
            if (!scanLevelFile(level.path, entry))
                continue;
            entry.modificationTime = static_cast<unsigned>(level.time);
            entry.size = static_cast<unsigned>(level.size);
            // The built-in flag comes only from the archive the file was found in.
            if (level.archive == BUILTIN_ARCHIVE)
                entry.flags |= FLAG_BUILTIN;
            mEntries[level.name] = entry;
            changed = true;
        }
        else if (cached->second.file == level.path &&
                 (uint64_t(cached->second.modificationTime) != level.time ||
                  uint64_t(cached->second.size) != level.size))
        {
            brix::Log::info("Updating cached information for level '%s'", level.name.c_str());
            // The rescan writes into the cached entry itself. A file that no longer passes removes
            // the entry, so a broken level stops being listed.
            if (scanLevelFile(level.path, cached->second))
            {
                cached->second.modificationTime = static_cast<unsigned>(level.time);
                cached->second.size = static_cast<unsigned>(level.size);
                if (level.archive == BUILTIN_ARCHIVE)
                    cached->second.flags |= FLAG_BUILTIN;
            }
            else
            {
                brix::Log::info("Removing invalid level '%s' from cache", level.name.c_str());
                mEntries.erase(cached);
            }
            changed = true;
        }
    }
    // The revision changes, and the cache file is rewritten, only when an entry was added,
    // rescanned or removed.
    if (changed)
    {
        ++mRevision;
        save(brix::File::filePath(mUserDataDirectory, FILE_NAME));
    }
}

void LevelCache::refresh(const std::string& name)
{
    // Found again as a level new to the cache, under the rules every found level passes.
    if (Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(RESOURCE_GROUP))
        mEntries.erase(name);
    update();
}

bool LevelCache::load(const std::string& path)
{
    brix::XMLElement root(CACHE_ROOT);
    std::string error;
    if (!loadDataTree(path, CACHE_ROOT, root, error))
    {
        brix::Log::error("Level cache (%s) loading failed: %s", path.c_str(), error.c_str());
        return false;
    }
    const unsigned version = static_cast<unsigned>(root.getValueAsInteger("version", 0));
    // A cache from another version is thrown away whole: the constructor empties it, and update
    // rebuilds it from the files.
    if (version != VERSION)
    {
        brix::Log::error("Level cache (%s) version mismatch (%08X vs %08X)", path.c_str(), version, VERSION);
        return false;
    }
    for (const brix::XMLElement* level = root.getChild("level"); level;
         level = root.getNextChild(level, "level"))
    {
        // A cache file edited by hand names no level the folders would not list.
        const std::string name = level->getValue("name", "");
        std::string reason;
        // Names the folder scan would refuse are dropped here too, so the cache never holds a
        // level update could not have found.
        if (!Level::checkListedLevelName(name, reason))
        {
            brix::Log::error("Level cache (%s) entry '%s' dropped: %s", path.c_str(),
                             brix::PeerText::forLog(name).c_str(), reason.c_str());
            continue;
        }
        Entry entry;
        entry.file = level->getValue("file", "");
        // Cleaned as a level's own: the cache file may be older than that cleaning, or edited.
        entry.title = Level::readTitleText(*level, "title");
        entry.author = Level::readTitleText(*level, "author");
        entry.next = level->getValue("next", "");
        entry.flags = readNumber(*level, "flags");
        entry.checksum = readNumber(*level, "checksum");
        entry.modificationTime = readNumber(*level, "modificationtime");
        entry.size = readNumber(*level, "size");
        // emplace does not replace an existing entry, so when a name appears twice the first one
        // read wins.
        mEntries.emplace(name, entry);
    }
    brix::Log::info("Loaded level cache (%s) with %d levels", path.c_str(),
                    static_cast<int>(mEntries.size()));
    return true;
}

void LevelCache::save(const std::string& path) const
{
    brix::XMLElement root(CACHE_ROOT);
    root.createChild("version")->setValue(static_cast<int>(VERSION));
    for (const auto& cached : mEntries)
    {
        const Entry& entry = cached.second;
        brix::XMLElement* level = root.createChild("level");
        level->createChild("name")->setValue(cached.first);
        level->createChild("file")->setValue(entry.file);
        level->createChild("title")->setValue(entry.title);
        level->createChild("author")->setValue(entry.author);
        level->createChild("next")->setValue(entry.next);
        writeNumber(*level, "flags", entry.flags);
        writeNumber(*level, "checksum", entry.checksum);
        writeNumber(*level, "modificationtime", entry.modificationTime);
        writeNumber(*level, "size", entry.size);
    }
    // A failed write is only logged. The entries in memory stay, and the next change writes them
    // again.
    if (root.save(path, true) < 0)
        brix::Log::error("Level cache (%s) saving failed: %s", path.c_str(),
                         brix::XMLElement::getLastError().c_str());
}

const LevelCache::Entry* LevelCache::find(const std::string& name) const
{
    auto entry = mEntries.find(name);
    return entry == mEntries.end() ? nullptr : &entry->second;
}

bool LevelCache::hasLevel(const std::string& name) const
{
    return find(name) != nullptr;
}

unsigned LevelCache::getChecksum(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->checksum : 0;
}

unsigned LevelCache::getFlags(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->flags : 0;
}

std::string LevelCache::getTitle(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->title : std::string();
}

std::string LevelCache::getAuthor(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->author : std::string();
}

std::string LevelCache::getNext(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->next : std::string();
}

std::string LevelCache::getFileName(const std::string& name) const
{
    const Entry* entry = find(name);
    return entry ? entry->file : std::string();
}

// A level is listed when its flags, masked, equal value. A mask of FLAG_MULTIPLAYER | FLAG_BUILTIN
// with value FLAG_MULTIPLAYER gives the player's own multiplayer levels, and a mask of 0 with
// value 0 lists every level. Names are appended; the vector is not cleared first.
void LevelCache::getLevelNames(std::vector<std::string>& names, unsigned value, unsigned mask) const
{
    for (const auto& entry : mEntries)
        if ((entry.second.flags & mask) == value)
            names.push_back(entry.first);
}
} // namespace game
