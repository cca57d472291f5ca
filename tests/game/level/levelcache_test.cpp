/*
 * Checks game::LevelCache through the test helpers: each case writes level files (by hand or with
 * LevelBuilder), sets their modification times, calls update or updateLevelCache, then reads
 * flags, titles, file names, checksums and name lists back. Several cases also build a second
 * LevelCache on the same user directory to check that the saved levels.xml reads back the same.
 * The cache only learns of files on disk at an update, so every write here is followed by one
 * before the cache is queried. The expected campaign and arena names come from the built-in levels
 * the LevelWorld helper makes available.
 */
#include "support/game/levelbuilder.h"
#include "support/game/levelworld.h"
#include "support/logcapture.h"
#include "support/ogre/headlessogre.h"
#include "support/workingfolder.h"

#include "engine/core/simulator.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"

#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>

namespace
{
using game::LevelCache;

// Compares whole lines, so a log line must match exactly, not just contain the text.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Wraps the output-parameter call; the tests pass (1,1) for single-player levels, (2,2) for
// multiplayer ones, (0,4) for the two user levels only, and (0,0) for every level.
std::vector<std::string> levelNames(const LevelCache& cache, unsigned value, unsigned mask)
{
    std::vector<std::string> names;
    cache.getLevelNames(names, value, mask);
    return names;
}

// Access and modification time are both set to the same value. ASSERT_EQ inside a void helper ends
// only this helper on failure, not the calling test.
void setFileTime(const std::string& path, time_t time)
{
    utimbuf times{time, time};
    ASSERT_EQ(0, utime(path.c_str(), &times));
}

TEST(LevelCache, FindsBuiltInAndUserLevelsWithTheirFlags)
{
    test::LevelWorld world;
    test::LevelBuilder arena;
    // The mpstart point is what the test relies on for myarena's expected FLAG_MULTIPLAYER; the
    // claimer file below has an spstart point and is expected to be single-player.
    arena.row("techfloor", -4, 4, 4, -0.5f)
        .special("mpstart", Ogre::Vector3(0, 1, 0))
        .title("Mine")
        .author("Me");
    ASSERT_TRUE(world.load(arena, "myarena"));
    // A user level named like a built-in one stays hidden behind it.
    test::LevelBuilder impostor;
    // Saved to the user folder as sp01, yet the checks below still see levels/sp01.xml with the
    // built-in title, not "Impostor".
    ASSERT_TRUE(impostor.smallRoom().title("Impostor").save(world.level(), "sp01"));
    // A file in the player's folder is the player's, whatever it says of itself.
    test::writeFile(world.userLevelFile("claimer"),
                    "<level><builtin>true</builtin><points><point><type>special</type><position>0 0 0"
                    "</position><name>spstart</name></point></points></level>");
    // Files written above are unknown to the cache until this update.
    world.level().updateLevelCache();

    const LevelCache& cache = *world.level().getLevelCache();
    EXPECT_EQ(unsigned(LevelCache::FLAG_SINGLE_PLAYER | LevelCache::FLAG_BUILTIN), cache.getFlags("sp01"));
    EXPECT_EQ("levels/sp01.xml", cache.getFileName("sp01"));
    EXPECT_EQ("First Steps", cache.getTitle("sp01"));
    EXPECT_EQ(unsigned(LevelCache::FLAG_MULTIPLAYER | LevelCache::FLAG_BUILTIN), cache.getFlags("arena"));
    EXPECT_EQ(unsigned(LevelCache::FLAG_MULTIPLAYER), cache.getFlags("myarena"));
    EXPECT_EQ("Mine", cache.getTitle("myarena"));
    EXPECT_EQ("Me", cache.getAuthor("myarena"));
    EXPECT_EQ(world.userLevelFile("myarena"), cache.getFileName("myarena"));
    EXPECT_EQ(unsigned(LevelCache::FLAG_SINGLE_PLAYER), cache.getFlags("claimer"));

    const std::vector<std::string> campaign = {"sp01", "sp02", "sp03", "sp04", "sp05",
                                               "sp06", "sp07", "sp08", "sp09", "sp10"};
    const std::vector<std::string> arenas = {"arena", "armory", "myarena", "pit", "square"};
    std::vector<std::string> singles = campaign;
    singles.insert(singles.begin(), "claimer");
    // Names come back in name order, which is why "claimer" goes before "sp01" and the full list
    // is sorted before comparing.
    EXPECT_EQ(singles, levelNames(cache, 1, 1));
    EXPECT_EQ(arenas, levelNames(cache, 2, 2));
    EXPECT_EQ(std::vector<std::string>({"claimer", "myarena"}), levelNames(cache, 0, 4));
    std::vector<std::string> all = arenas;
    all.insert(all.end(), singles.begin(), singles.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, levelNames(cache, 0, 0));
    // Lookups are case-sensitive: "Arena" is not "arena".
    EXPECT_FALSE(cache.hasLevel("Arena"));
    // An unknown name gives checksum 0 and an empty file name instead of failing.
    EXPECT_EQ(0u, cache.getChecksum("nosuch"));
    EXPECT_EQ("", cache.getFileName("nosuch"));
    // The level as loaded, and where its scores are kept, agree with the cache.
    char claimer[32];
    // A user level's score name is its name, "@", then its checksum in lowercase hex without
    // padding; a built-in level keeps its bare name.
    std::snprintf(claimer, sizeof claimer, "claimer@%x", cache.getChecksum("claimer"));
    EXPECT_EQ(claimer, world.level().getHighScoreName("claimer"));
    EXPECT_EQ("sp01", world.level().getHighScoreName("sp01"));
    ASSERT_TRUE(world.level().load("claimer", false));
    EXPECT_FALSE(world.level().isBuiltin());
    ASSERT_TRUE(world.level().load("sp01", false));
    EXPECT_TRUE(world.level().isBuiltin());

    // The saved cache reads back the same, checksums of any size included.
    LevelCache reread(world.userDirectory(), world.level());
    // One built-in single-player level, one built-in arena and one user arena.
    for (const char* name : {"sp01", "arena", "myarena"})
    {
        EXPECT_EQ(cache.getChecksum(name), reread.getChecksum(name)) << name;
        EXPECT_EQ(cache.getFlags(name), reread.getFlags(name)) << name;
        EXPECT_EQ(cache.getFileName(name), reread.getFileName(name)) << name;
    }
}

// The cache file is written by hand, so no scan takes part: what the cache holds comes only from
// parsing it.
TEST(LevelCache, StoresChecksumsAboveTheSignedRangeAsNegativeNumbers)
{
    test::TempDir user;
    // Version 17039876 is 0x01040204, the version the cache accepts (see the mismatch message in
    // the next test). The stored checksum -1412628480 is 0xABCD0000 read as a signed 32-bit value:
    // 2882338816 − 4294967296.
    test::writeFile(user.file("levels.xml"),
                    "<levels><version>17039876</version><level><name>big</name><title>Bi\x1bg\xe2\x80\xae"
                    "</title><file>x.xml</file><flags>4</flags><checksum>-1412628480</checksum>"
                    "<modificationtime>7</modificationtime></level><level><name>../escape</name>"
                    "<file>x.xml</file></level></levels>");
    brix::Simulator simulator(false, 0.0125f);
    // The level builds its cache from the user folder's levels.xml when constructed; no update is
    // called before the checks.
    const game::Level level(nullptr, &simulator, user.path());
    const LevelCache& cache = *level.getLevelCache();
    EXPECT_EQ(0xABCD0000u, cache.getChecksum("big"));
    // The control bytes in the stored title are dropped on load, leaving "Big".
    EXPECT_EQ("Big", cache.getTitle("big"));
    // No name the level folders would not list comes in from the cache file either.
    EXPECT_FALSE(cache.hasLevel("../escape"));
    // Saving writes the checksum back in the same signed form it was read in.
    cache.save(user.file("copy.xml"));
    EXPECT_NE(std::string::npos,
              test::readFile(user.file("copy.xml")).find("<checksum>-1412628480</checksum>"));
}

TEST(LevelCache, StartsOverFromAnOlderOrBrokenCacheFile)
{
    // The older cache was written under the rules before: it lists a level the game does not
    // play (a point of no known type), and a player's level as built in for what its file says,
    // neither file changed since.
    const std::string claim = "<level><builtin>true</builtin><points><point><type>special</type>"
                              "<position>0 0 0</position><name>spstart</name></point></points></level>";
    // The first content is an older cache version; the second has the current version but is not
    // well-formed XML. Both must be thrown away.
    for (std::string content :
         {"<levels><version>17039875</version><level><name>odd</name><file>FILE</file>"
          "<flags>2</flags><modificationtime>1000000</modificationtime></level><level><name>claimer"
          "</name><file>CLAIMER</file><flags>5</flags><modificationtime>1000000</modificationtime>"
          "<size>SIZE</size></level></levels>",
          "<levels><version>17039876</version><level><name>broken</level></levels>"})
    {
        test::LevelWorld world;
        // Both files are given the same times the older cache lists, so if the cache were kept, a
        // time check alone would not rescan them.
        const std::string path = world.userDirectory() + "/levels.xml", odd = world.userLevelFile("odd");
        const std::string claimer = world.userLevelFile("claimer");
        test::writeFile(odd, "<level><points><point><type>portal</type><position>0 0 0</position>"
                             "<name>mpstart</name></point></points></level>");
        test::writeFile(claimer, claim);
        setFileTime(odd, 1000000);
        setFileTime(claimer, 1000000);
        // Only the older content has placeholders; they are filled with the real paths and the
        // claim's byte size so its entries match the files on disk and only the version check can
        // reject them.
        const bool older = content.find("17039875") != std::string::npos;
        if (older)
        {
            content.replace(content.find("FILE"), 4, odd);
            content.replace(content.find("CLAIMER"), 7, claimer);
            content.replace(content.find("SIZE"), 4, std::to_string(claim.size()));
        }
        test::writeFile(path, content);
        test::LogCapture log;
        // Loading fails in the constructor and is logged; the cache starts empty instead of
        // keeping any entry.
        LevelCache cache(world.userDirectory(), world.level());
        EXPECT_FALSE(cache.hasLevel("odd"));
        EXPECT_TRUE(contains(log.errors(), "E Level cache loading failed, recreating cache.."));
        if (older)
        {
            EXPECT_TRUE(contains(log.errors(),
                                 "E Level cache (" + path + ") version mismatch (01040203 vs 01040204)"));
        }
        // A fresh scan: "odd" stays out because its point type is unknown, and "claimer" gets only
        // FLAG_SINGLE_PLAYER whatever the old entry listed.
        cache.update();
        EXPECT_TRUE(cache.hasLevel("sp01"));
        EXPECT_FALSE(cache.hasLevel("odd"));
        EXPECT_FALSE(contains(levelNames(cache, 2, 2), "odd"));
        EXPECT_EQ(unsigned(LevelCache::FLAG_SINGLE_PLAYER), cache.getFlags("claimer"));
        // A new cache reading the file the update wrote finds sp01, so the update saved a valid
        // levels.xml.
        EXPECT_TRUE(LevelCache(world.userDirectory(), world.level()).hasLevel("sp01"));
    }
}

TEST(LevelCache, RescansTouchedLevelsAndDropsMissingOnes)
{
    test::LevelWorld world;
    test::LevelBuilder builder;
    ASSERT_TRUE(world.load(builder.smallRoom().title("First"), "mine"));
    const std::string file = world.userLevelFile("mine");
    const std::string cacheFile = world.userDirectory() + "/levels.xml";
    const LevelCache& cache = *world.level().getLevelCache();
    // Set before the first update so the cache stores time 1000000 for this file.
    setFileTime(file, 1000000);
    world.level().updateLevelCache();
    const unsigned firstChecksum = cache.getChecksum("mine");

    // The user folder moved since the cache was written: the level is found again by its name at
    // the first update, under its new path.
    std::string moved = test::readFile(cacheFile);
    ASSERT_NE(std::string::npos, moved.find(file));
    // The stored path is replaced with one that does not exist, as if the user folder had moved.
    moved.replace(moved.find(file), file.size(), "/old/place/levels/mine.xml");
    test::writeFile(cacheFile, moved);
    {
        // Scoped so this second cache is gone before the shared cache is updated again.
        LevelCache reread(world.userDirectory(), world.level());
        ASSERT_EQ("/old/place/levels/mine.xml", reread.getFileName("mine"));
        reread.update();
        EXPECT_EQ(file, reread.getFileName("mine"));
        EXPECT_EQ(firstChecksum, reread.getChecksum("mine"));
    }

    // New content of the same size under the old time is not looked at.
    ASSERT_TRUE(test::LevelBuilder(builder).title("Fifth").save(world.level(), "mine"));
    setFileTime(file, 1000000);
    world.level().updateLevelCache();
    EXPECT_EQ("First", cache.getTitle("mine"));
    // A new time is.
    setFileTime(file, 2000000);
    world.level().updateLevelCache();
    EXPECT_EQ("Fifth", cache.getTitle("mine"));
    EXPECT_NE(firstChecksum, cache.getChecksum("mine"));
    // So is a file rewritten within the same second to another size.
    ASSERT_TRUE(test::LevelBuilder(builder).title("Second").save(world.level(), "mine"));
    setFileTime(file, 2000000);
    world.level().updateLevelCache();
    EXPECT_EQ("Second", cache.getTitle("mine"));

    // A file that no longer reads is dropped, and so is a deleted one; the cache file follows.
    test::writeFile(file, "<level><title>broken</level>");
    setFileTime(file, 3000000);
    {
        test::LogCapture log;
        world.level().updateLevelCache();
        EXPECT_FALSE(cache.hasLevel("mine"));
        EXPECT_TRUE(contains(log.lines(), "I Removing invalid level 'mine' from cache"));
    }
    // So is one that reads but that the game would refuse to load, each for its cause.
    const std::string start = "<type>special</type><position>0 0 0</position><name>mpstart</name>";
    // Each entry is paired with a playable mpstart point, so its own point is the only reason the
    // level is refused.
    const std::pair<const char*, std::string> unplayable[] = {
        {"unknown type", "<type>portal</type><position>0 0 0</position><name>mpstart</name>"},
        {"no position", "<type>special</type><name>mpstart</name>"},
        {"unknown block", "<type>block</type><position>0 0 0</position><name>nosuchblock</name>"},
        {"nameless entity", "<type>entity</type><position>0 0 0</position>"}};
    // Every write moves the time forward by 1000 so each update reads the file again.
    time_t time = 3000000;
    for (const auto& level : unplayable)
    {
        test::writeFile(file, "<level><points><point>" + start + "</point><point>" + level.second +
                                  "</point></points></level>");
        setFileTime(file, time += 1000);
        world.level().updateLevelCache();
        EXPECT_FALSE(cache.hasLevel("mine")) << level.first;
        // Restoring a playable file between causes shows each cause drops the level alone, not
        // something left over from the one before.
        test::writeFile(file, "<level><points><point>" + start + "</point></points></level>");
        setFileTime(file, time += 1000);
        world.level().updateLevelCache();
        EXPECT_TRUE(cache.hasLevel("mine")) << level.first;
    }
    ASSERT_TRUE(builder.save(world.level(), "gone"));
    world.level().updateLevelCache();
    ASSERT_TRUE(cache.hasLevel("gone"));
    std::remove(world.userLevelFile("gone").c_str());
    world.level().updateLevelCache();
    EXPECT_FALSE(cache.hasLevel("gone"));
    // The saved cache file drops the deleted level but still lists the built-in ones.
    EXPECT_EQ(std::string::npos, test::readFile(cacheFile).find("<name>gone</name>"));
    EXPECT_NE(std::string::npos, test::readFile(cacheFile).find("<name>sp01</name>"));
}

TEST(LevelCache, FlagsEveryLevelOfTheBuiltInFolderBuiltInAlsoAfterARescan)
{
    // The built-in folder is reached through an Ogre resource group, so a headless Ogre and a
    // working folder holding levels/ are set up first.
    test::HeadlessOgre ogre;
    test::WorkingFolder folder;
    test::TempDir user;
    // The file says it is not built in; coming from the built-in archive, it is still expected to
    // get FLAG_BUILTIN.
    const std::string level = "<level><builtin>false</builtin><points><point><type>special</type>"
                              "<position>0 0 0</position><name>spstart</name></point></points></level>";
    folder.write("levels/plain.xml", level);
    setFileTime(folder.path() + "/levels/plain.xml", 1000000);
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The group and its location are registered before the Level is constructed, so its cache can
    // see the archive.
    groups.createResourceGroup(LevelCache::RESOURCE_GROUP);
    groups.addResourceLocation(LevelCache::BUILTIN_ARCHIVE, "FileSystem", LevelCache::RESOURCE_GROUP);

    brix::Simulator simulator(false, 0.0125f);
    game::Level owner(nullptr, &simulator, user.path());
    LevelCache& cache = *owner.getLevelCache();
    cache.update();
    const unsigned builtInSinglePlayer = LevelCache::FLAG_SINGLE_PLAYER | LevelCache::FLAG_BUILTIN;
    EXPECT_EQ(builtInSinglePlayer, cache.getFlags("plain"));
    EXPECT_EQ("levels/plain.xml", cache.getFileName("plain"));
    // The appended comment changes the size and the new time forces a rescan, which must keep the
    // built-in flag.
    folder.write("levels/plain.xml", level + "<!-- touched -->");
    setFileTime(folder.path() + "/levels/plain.xml", 2000000);
    cache.update();
    EXPECT_EQ(builtInSinglePlayer, cache.getFlags("plain"));

    // Without the resource group an update can tell nothing, so it changes nothing.
    groups.destroyResourceGroup(LevelCache::RESOURCE_GROUP);
    cache.update();
    EXPECT_TRUE(cache.hasLevel("plain"));
}

// A level written anew under the time and size the cache knows is read again when refreshed by
// name, as the editor does after a save, and the cache counts the change.
TEST(LevelCache, RefreshReadsALevelAgainWhateverItsTimeSays)
{
    test::LevelWorld world;
    test::LevelBuilder builder;
    ASSERT_TRUE(world.load(builder.smallRoom().title("First"), "mine"));
    const std::string file = world.userLevelFile("mine");
    setFileTime(file, 1000000);
    world.level().updateLevelCache();
    ASSERT_TRUE(test::LevelBuilder(builder).title("Other").save(world.level(), "mine"));
    setFileTime(file, 1000000);
    LevelCache& cache = *world.level().getLevelCache();
    // Taken before refresh so the test can see that the count changes.
    const unsigned revision = cache.getRevision();
    // Time and size are both unchanged here, so only a refresh by name reads the new title.
    cache.refresh("mine");
    EXPECT_EQ("Other", cache.getTitle("mine"));
    EXPECT_NE(revision, cache.getRevision());
}
} // namespace
