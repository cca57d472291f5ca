#include "game/application/application.h"

#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "engine/presentation/ogremenuchoiceitem.h"
#include "engine/presentation/ogremenulistitem.h"
#include "engine/presentation/ogremenutextitem.h"
#include "engine/presentation/ogremenutitleitem.h"
#include "game/application/filesharebrowser.h"
#include "game/application/hud.h"
#include "game/application/matchbrowser.h"
#include "game/level/datafile.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/entity.h"
#include "game/world/entitymanager.h"
#include "game/world/eventdispatcher.h"
#include "network/highscoremanager.h"
#include "network/udpsocket.h"
#include "support/game/gamerun.h"
#include "support/heldlookups.h"
#include "support/loopback.h"
#include "support/ogre/manualobjectreader.h"
#include "support/ogre/shownlines.h"
#include "support/services.h"
#include "support/tempdir.h"
#include "toolkit/file.h"
#include "toolkit/filelock.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

#include <OgreFontManager.h>
#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreString.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using test::GameRun;
using test::UserFolder;

// Runs the game's update, one tick at a time outside the frame clock, until done holds, for at
// most that many ticks, each followed by a 10 ms pause in which the services and processes the
// game waits on have their turn. Bounded in ticks, not by the clock: a machine that holds the
// test back stretches the wait instead of failing it.
bool runUntil(GameRun& game, const std::function<bool()>& done, unsigned int ticks = 1500)
{
    return test::pollUntil([&] { game.updateGame(1, 0.025f, 0.0f); }, done,
                           std::numeric_limits<unsigned int>::max(), 10, ticks);
}

// As runUntil, with the game's clock standing still: what waits a few seconds of game time for a
// service (a way out for its post) waits for the service however long it takes.
bool runUntilStill(GameRun& game, const std::function<bool()>& done, unsigned int ticks = 1500)
{
    return test::pollUntil([&] { game.updateGame(1, 0.0f, 0.0f); }, done,
                           std::numeric_limits<unsigned int>::max(), 10, ticks);
}

void activate(GameRun& game, const std::string& page, const std::string& item)
{
    game.onMenuEvent(game.item(page, item), brix::OgreMenuListener::EVENT_ITEM_ACTIVATED);
}

std::string pageTitle(GameRun& game, const std::string& page)
{
    return static_cast<brix::OgreMenuTitleItem*>(game.getMenu()->getPage(page)->getItem(0u))->getTitle();
}

brix::OgreMenuActionItem* row(GameRun& game, const std::string& page, const std::string& name)
{
    return static_cast<brix::OgreMenuActionItem*>(game.item(page, name));
}

// A row as "title [state]".
std::string shown(GameRun& game, const std::string& page, const std::string& name)
{
    brix::OgreMenuActionItem* item = row(game, page, name);
    return item->getTitle() + " [" + std::to_string(item->getState()) + "]";
}

std::vector<std::string> messages(GameRun& game)
{
    return game.getMessageDisplay()->getMessages();
}

bool hasMessage(GameRun& game, const std::string& text)
{
    const std::vector<std::string> lines = messages(game);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string level(const std::string& title, const char* point)
{
    return "<level><title>" + title +
           "</title><author>Ann</author><points><point><type>special</type><position>0 0 0</position><name>" +
           point + "</name></point></points></level>\n";
}

// The level as a shipped file has it.
std::string claimBuiltin(std::string level)
{
    return level.insert(level.find("<title>"), "<builtin>true</builtin>");
}

brix::OgreMenuTextItem* chatLine(GameRun& game)
{
    return static_cast<brix::OgreMenuTextItem*>(game.item("chat", "message"));
}

// The chat line opened, typed into as the keyboard would, and sent with Enter.
void typeLine(GameRun& game, const std::string& line)
{
    game.openMenu("chat");
    game.type(line);
    game.press(test::KEY_ENTER);
}

// The lines a menu page draws in the menu's font, blanks left out.
std::vector<std::string> drawnLines(GameRun& game, const std::string& page)
{
    Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName(
        "menufont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    return test::shownLines(*game.getMenu()->getPage(page)->getManualObject(), *font);
}

// Where pictures of the pages go: docs/screens when the run asks for them, else the user folder.
std::string screenFolder(const UserFolder& user)
{
    const char* screens = std::getenv("KORVANE_SCREENS_DIR");
    return screens ? screens : user.path();
}

// A high-score service on loopback whose tables are empty and which answers each post with the
// status given, holds it unanswered while the service lives (until released), or reads it and
// closes without a word; garbled, its tables do not read.
class PostService
{
public:
    enum Answer
    {
        ANSWER,
        HOLD,
        SILENT
    };

    PostService(const std::string& status, Answer answer, bool garbled = false)
        : mStatus(status), mAnswer(answer), mGarbled(garbled)
    {
        mListener = test::ScriptedServer::listenOn(mPort);
        mThread = std::thread([this] { serve(); });
    }
    ~PostService()
    {
        mStop = true;
        mThread.join();
        close(mListener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/api/v1/highscores"; }
    std::string posted() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPosted;
    }
    // A held post is answered, and the next ones at once.
    void release() { mReleased = true; }

private:
    void serve()
    {
        while (!mStop)
        {
            const int connection = test::ScriptedServer::acceptOne(mListener, 50);
            if (connection < 0)
                continue;
            const std::string request = test::ScriptedServer::readAvailable(connection, 100);
            if (request.rfind("POST", 0) == 0)
            {
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mPosted += request;
                }
                for (int i = 0; mAnswer == HOLD && !mReleased && !mStop && i < 6000; ++i)
                    brix::Thread::sleep(10);
                if (mAnswer != SILENT)
                    test::ScriptedServer::send(connection, "HTTP/1.0 " + mStatus + "\r\n\r\n");
            }
            else
                test::ScriptedServer::send(
                    connection,
                    "HTTP/1.0 200 OK\r\nContent-type: application/xml\r\n\r\n" +
                        std::string(mGarbled ? "<highscores><highscore>" : "<highscores></highscores>"));
            close(connection);
        }
    }

    std::string mStatus;
    Answer mAnswer;
    bool mGarbled;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mReleased{false};
    int mListener = -1;
    unsigned short mPort = 0;
    mutable std::mutex mMutex;
    std::string mPosted;
    std::thread mThread;
};

TEST(ApplicationBrowsers, SharedLevelPagesPageFilterDownloadUploadAndDelete)
{
    test::FileShareService service;
    ASSERT_TRUE(service.process.isRunning());
    // Seventeen shared levels: three pages of eight rows.
    for (int i = 1; i <= 17; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "shared%02d", i);
        test::writeFile(service.levels() + "/" + name + ".xml",
                        level("Level " + std::to_string(i), i % 2 ? "spstart" : "mpstart"));
    }
    // One names no author.
    std::string anonymous = level("Level 16", "mpstart");
    anonymous.erase(anonymous.find("<author>"), std::string("<author>Ann</author>").size());
    test::writeFile(service.levels() + "/shared16.xml", anonymous);
    // The last one says it is built in, which a level in the player's folder never is.
    const std::string claimer = claimBuiltin(level("Level 17", "spstart"));
    test::writeFile(service.levels() + "/shared17.xml", claimer);
    UserFolder user;
    user.writeTestConfiguration({{"network/fileshareserver", service.server()}});
    brix::File::createDirectory(user.file("levels"));
    // The player's own level has a block: the lists know it only once the catalogue is read.
    std::string mine = level("My own", "spstart");
    mine.insert(mine.find("</points>"),
                "<point><type>block</type><position>0 -0.5 0</position><name>techfloor</name></point>");
    test::writeFile(user.file("levels/mine.xml"), mine);
    test::writeFile(user.file("levels/mine_lightmap.png"), "png");
    test::writeFile(user.file("levels/mine_soundmap.png"), "png");

    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    // From the start the lists hold every level the game plays.
                    EXPECT_TRUE(game.getLevel()->getLevelCache()->hasLevel("sp01"));
                    game.item("levels", "level")->setValue(std::string("mine"));
                    EXPECT_EQ("mine", game.item("levels", "level")->getValue());
                    activate(game, "levels", "download");
                    game.getMenu()->show("download");
                    EXPECT_EQ("Updating.. [3]", shown(game, "download", "level0"));
                    EXPECT_EQ("- [3]", shown(game, "download", "level7"));
                    // The share files new levels into its index within a few scans.
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             game.getFileShareBrowser()->update();
                                             if (game.getFileShareBrowser()->getItemCount() == 17)
                                                 return true;
                                             if (game.getFileShareBrowser()->getListState() !=
                                                 game::ListBrowser::STATE_REFRESHING)
                                                 game.getFileShareBrowser()->refresh();
                                             return false;
                                         }));
                    EXPECT_EQ("Browse shared levels(page 1/3)", pageTitle(game, "download"));
                    EXPECT_EQ(0, row(game, "download", "level7")->getState());
                    EXPECT_EQ(0, game.item("download", "next")->getState());
                    EXPECT_EQ(3, game.item("download", "previous")->getState());
                    EXPECT_EQ("0.35l|0.6l|0.15r", row(game, "download", "level0")->getTitleFormat());

                    // From "next" on the second page to the third, where "next" fades: the
                    // cursor moves to "previous".
                    activate(game, "download", "next");
                    game.getMenu()->getPage("download")->setCurrentItem("next");
                    activate(game, "download", "next");
                    EXPECT_EQ("Browse shared levels(page 3/3)", pageTitle(game, "download"));
                    EXPECT_EQ(0, row(game, "download", "level0")->getState());
                    EXPECT_EQ(" [3]", shown(game, "download", "level1"));
                    EXPECT_EQ(" [3]", shown(game, "download", "level7"));
                    EXPECT_EQ(3, game.item("download", "next")->getState());
                    EXPECT_EQ(0, game.item("download", "previous")->getState());
                    EXPECT_EQ("previous", game.currentItem());
                    // A faded row past the entries does nothing.
                    activate(game, "download", "level5");
                    EXPECT_EQ("download", game.currentPage());

                    // Single-player levels only: the odd ones, nine of them on two pages; the
                    // browser stays as far on as the shorter list goes.
                    game.item("filter", "type")->setIndex(2);
                    activate(game, "filter", "ready");
                    EXPECT_EQ(9u, game.getFileShareBrowser()->getItemCount());
                    EXPECT_EQ("Browse shared levels(page 2/2)", pageTitle(game, "download"));
                    // A level of no named author says nothing of one.
                    game.item("filter", "type")->setIndex(0);
                    game.item("filter", "title")->setValue(std::string("level 16"));
                    activate(game, "filter", "ready");
                    EXPECT_EQ("Updated " +
                                  brix::StringUtil::timeStampToString(
                                      game.getFileShareBrowser()->getEntry(0).time, true) +
                                  ", multiplayer",
                              row(game, "download", "level0")->getDescription());
                    game.getMenu()->show("download");
                    game.getMenu()->getPage("download")->setCurrentItem("level0");
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/share-no-author.png"); });
            game.then(
                [&](GameRun& game)
                {
                    game.item("filter", "type")->setIndex(0);
                    game.item("filter", "title")->setValue(std::string("level 17"));
                    activate(game, "filter", "ready");
                    EXPECT_EQ("Browse shared levels", pageTitle(game, "download"));
                    EXPECT_EQ("shared17|Level 17|S [0]", shown(game, "download", "level0"));

                    activate(game, "download", "level0");
                    EXPECT_EQ("preview", game.currentPage());
                    EXPECT_EQ("Level 17", game.item("preview", "title")->getValue());
                    EXPECT_EQ("shared17.xml", game.item("preview", "filename")->getValue());
                    EXPECT_EQ("Single player", game.item("preview", "type")->getValue());
                    EXPECT_EQ("Ann", game.item("preview", "author")->getValue());
                    EXPECT_EQ("Download [0]", shown(game, "preview", "download"));
                    activate(game, "preview", "download");
                    EXPECT_TRUE(hasMessage(game, "Downloading level 'shared17.xml'.."));
                    // Opening the page again at once keeps the download.
                    activate(game, "levels", "download");
                    ASSERT_TRUE(runUntil(
                        game, [&] { return hasMessage(game, "Level 'shared17.xml' download complete"); }));
                    EXPECT_EQ(claimer, test::readFile(user.file("levels/shared17.xml")));
                    // The level lists know it at once, as the player's own, whose scores are its file's.
                    game.item("sp", "level")->setValue(std::string("shared17"));
                    EXPECT_EQ("shared17", game.item("sp", "level")->getValue());
                    game.item("levels", "level")->setValue(std::string("shared17"));
                    EXPECT_EQ("shared17", game.item("levels", "level")->getValue());
                    EXPECT_EQ(0, game.item("levels", "delete")->getState());
                    EXPECT_NE("shared17", game.getLevel()->getHighScoreName("shared17"));
                    EXPECT_FALSE(brix::File::fileExists(user.file("levels/shared17.xml.download")));
                    // A second look, once the page listed the share again, offers to overwrite it.
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             game.getFileShareBrowser()->update();
                                             return game.getFileShareBrowser()->getListState() ==
                                                    game::ListBrowser::STATE_READY;
                                         }));
                    game.item("filter", "title")->setValue(std::string("level 17"));
                    activate(game, "filter", "ready");
                    activate(game, "download", "level0");
                    EXPECT_EQ("Download (overwrite existing) [0]", shown(game, "preview", "download"));
                    // A shared level named like one that comes with the game is refused before
                    // anything of it is fetched.
                    test::writeFile(service.levels() + "/sp01.xml", level("Not the first", "spstart"));
                    const std::string shipped = test::readFile("levels/sp01.xml");
                    game.getMessageDisplay()->clear();
                    EXPECT_FALSE(game.getFileShareBrowser()->download("sp01.xml"));
                    EXPECT_EQ(std::vector<std::string>{"File 'sp01.xml' download refused (a level that comes "
                                                       "with the game has that name)"},
                              messages(game));
                    EXPECT_FALSE(brix::File::fileExists(user.file("levels/sp01.xml")));
                    EXPECT_FALSE(brix::File::fileExists(user.file("levels/sp01.xml.download")));
                    EXPECT_EQ(shipped, test::readFile("levels/sp01.xml"));

                    // Sharing one's own level under a new password keeps the password.
                    game.item("levels", "level")->setValue(std::string("mine"));
                    activate(game, "levels", "upload");
                    EXPECT_EQ("Share level: mine", pageTitle(game, "upload"));
                    game.item("upload", "password")->setValue(std::string("hunter"));
                    activate(game, "upload", "upload");
                    EXPECT_TRUE(hasMessage(game, "Uploading level 'mine.xml'.."));
                    EXPECT_EQ("hunter", game.getConfiguration().getString("misc/sharepassword"));
                    ASSERT_TRUE(
                        runUntil(game, [&] { return hasMessage(game, "Level 'mine.xml' upload complete"); }));
                    EXPECT_TRUE(test::pollUntil(
                        [] {}, [&] { return brix::File::fileExists(service.levels() + "/mine.xml"); }, 10000,
                        100));

                    // The player plays his "mine" and gives it up; the share's "mine.xml", made
                    // anew meanwhile, is downloaded over it. The next start plays the new
                    // layout, and its score is filed under the new file's checksum.
                    game.item("sp", "level")->setValue(std::string("mine"));
                    activate(game, "sp", "ready");
                    ASSERT_EQ(1u, game.getGameMode());
                    ASSERT_TRUE(runUntil(
                        game, [&] { return game.getLevel()->getMapGeneratorCount() == 0; }, 6000));
                    game.openMenu("");
                    activate(game, "main", "abort");
                    std::string remade = level("Mine remade", "spstart");
                    remade.replace(remade.find("0 0 0"), 5, "3 1 0");
                    remade.insert(remade.find("</points>"), "<point><type>block</type><position>3 -0.5 "
                                                            "0</position><name>techfloor</name></point>");
                    test::writeFile(service.levels() + "/mine.xml", remade);
                    ASSERT_TRUE(
                        runUntil(game,
                                 [&]
                                 {
                                     game.getFileShareBrowser()->update();
                                     if (game.getFileShareBrowser()->getListState() ==
                                         game::ListBrowser::STATE_REFRESHING)
                                         return false;
                                     game.item("filter", "title")->setValue(std::string("Mine remade"));
                                     activate(game, "filter", "ready");
                                     if (game.getFileShareBrowser()->getItemCount() == 1)
                                         return true;
                                     game.getFileShareBrowser()->refresh();
                                     return false;
                                 }));
                    activate(game, "download", "level0");
                    EXPECT_EQ("Download (overwrite existing) [0]", shown(game, "preview", "download"));
                    activate(game, "preview", "download");
                    ASSERT_TRUE(runUntil(game, [&]
                                         { return hasMessage(game, "Level 'mine.xml' download complete"); }));
                    EXPECT_EQ("Mine remade", game.getLevel()->getLevelCache()->getTitle("mine"));
                    activate(game, "sp", "ready");
                    ASSERT_EQ(1u, game.getGameMode());
                    game::Client* client = game.getClient(0);
                    ASSERT_TRUE(runUntil(
                        game, [&] { return client->getConnectionState() == game::Client::STATE_IN_MATCH; }));
                    game::Player* player = game.getPlayerManager()->getPlayer(client->getPlayerIndex());
                    ASSERT_TRUE(player && player->getHuman());
                    EXPECT_NEAR(3.0f, player->getHuman()->getPosition().x, 0.5f);
                    brix::XMLElement file("level");
                    ASSERT_GE(file.load(user.file("levels/mine.xml")), 0);
                    char key[32];
                    std::snprintf(key, sizeof(key), "mine@%x", game::calculateDataChecksum(file));
                    game.getEventDispatcher()->post(game::EventDispatcher::ExitReached,
                                                    static_cast<int>(player->getEntityId()), 0, "");
                    ASSERT_TRUE(runUntil(
                        game,
                        [&]
                        {
                            return game.getPlayerManager()->getMatchState() ==
                                       game::PlayerManager::Complete &&
                                   game.getLevel()->getMapGeneratorCount() == 0;
                        },
                        6000));
                    game.onEvent(game::EventDispatcher::MenuEscape, 0, 0, "");
                    EXPECT_EQ("newscore", game.currentPage());
                    activate(game, "newscore", "ready");
                    std::list<brix::HighScore> filed;
                    game.getHighScoreManager()->getLocalHighScores(key, filed);
                    EXPECT_EQ(1u, filed.size()) << key;

                    // Delete acts on the level its page names: when the lists are read again
                    // meanwhile (a download completing) and that level went, Yes deletes
                    // nothing in its place.
                    game.item("levels", "level")->setValue(std::string("shared17"));
                    activate(game, "levels", "delete");
                    EXPECT_EQ("Really delete level 'shared17'?", row(game, "delete", "text")->getTitle());
                    const std::string shared = user.file("levels/shared17.xml");
                    ASSERT_EQ(0, std::rename(shared.c_str(), (shared + ".away").c_str()));
                    game.getLevel()->updateLevelCache();
                    ASSERT_TRUE(runUntil(game, [&]
                                         { return game.item("levels", "level")->getValue() != "shared17"; }));
                    activate(game, "delete", "yes");
                    EXPECT_TRUE(game.getLevel()->getLevelCache()->hasLevel("mine"));
                    EXPECT_TRUE(brix::File::fileExists(user.file("levels/mine.xml")));
                    ASSERT_EQ(0, std::rename((shared + ".away").c_str(), shared.c_str()));
                    game.getLevel()->updateLevelCache();
                    ASSERT_TRUE(game.getLevel()->getLevelCache()->hasLevel("shared17"));

                    // A file that cannot be deleted (a folder took its name) is told with the cause.
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             game.item("levels", "level")->setValue(std::string("shared17"));
                                             return game.item("levels", "level")->getValue() == "shared17";
                                         }));
                    activate(game, "levels", "delete");
                    ASSERT_EQ(0, std::rename(shared.c_str(), (shared + ".away").c_str()));
                    ASSERT_TRUE(brix::File::createDirectory(shared));
                    activate(game, "delete", "yes");
                    EXPECT_TRUE(hasMessage(game, "Level 'shared17' deletion failed: Is a directory"));
                    ASSERT_EQ(0, rmdir(shared.c_str()));
                    ASSERT_EQ(0, std::rename((shared + ".away").c_str(), shared.c_str()));
                    game.item("levels", "level")->setValue(std::string("mine"));

                    // Deleting takes the file, both its maps and its scores.
                    brix::HighScore score;
                    score.level = game.getLevel()->getHighScoreName("mine");
                    score.name = "Ann";
                    score.score = 100;
                    game.getHighScoreManager()->add(score, false);
                    game.getHighScoreManager()->finalize("Ann");
                    activate(game, "levels", "delete");
                    EXPECT_EQ("Really delete level 'mine'?", row(game, "delete", "text")->getTitle());
                    // The scores' file cannot be written just then: the player hears of it.
                    const std::string table = user.file("highscores.xml");
                    ASSERT_EQ(0, std::remove(table.c_str()));
                    ASSERT_TRUE(brix::File::createDirectory(table));
                    activate(game, "delete", "yes");
                    EXPECT_TRUE(hasMessage(game, "Level 'mine' deleted"));
                    EXPECT_TRUE(hasMessage(game,
                                           "High-scores of level 'mine' could not be removed: High-score "
                                           "file 'highscores.xml' could not be read (Is a directory) "
                                           "and is not written over"));
                    ASSERT_EQ(0, rmdir(table.c_str()));
                    std::list<brix::HighScore> scores;
                    game.getHighScoreManager()->getLocalHighScores(score.level, scores);
                    EXPECT_TRUE(scores.empty());
                    EXPECT_FALSE(game.getLevel()->getLevelCache()->hasLevel("mine"));

                    // A built-in level stays, without a word.
                    const size_t before = messages(game).size();
                    game.deleteLevel("sp01");
                    EXPECT_TRUE(game.getLevel()->getLevelCache()->hasLevel("sp01"));
                    EXPECT_EQ(before, messages(game).size());
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
    EXPECT_FALSE(brix::File::fileExists(user.file("levels/mine.xml")));
    EXPECT_FALSE(brix::File::fileExists(user.file("levels/mine_lightmap.png")));
    EXPECT_FALSE(brix::File::fileExists(user.file("levels/mine_soundmap.png")));
    EXPECT_TRUE(brix::File::fileExists(user.file("levels/shared17.xml")));
}
} // namespace

namespace
{
// A score filed in the local table and, when online, posted to the online one as well.
void addLocalScore(GameRun& game, const std::string& level, const std::string& name, int points,
                   const std::string& custom, bool online = false)
{
    brix::HighScore score;
    score.level = game.getLevel()->getHighScoreName(level);
    score.name = name;
    score.score = points;
    score.custom = custom;
    game.getHighScoreManager()->add(score, online);
    game.getHighScoreManager()->finalize(name);
}

TEST(ApplicationHighScores, PagesShowTheLocalAndOnlineTablesAndFollowTheirDownloads)
{
    test::WebService web;
    ASSERT_TRUE(web.process.isRunning());
    UserFolder user;
    user.writeTestConfiguration({{"network/highscoresurl", web.url("/api/v1/highscores")}});
    // A table edited by hand does not verify: it is not shown, and kept aside before any score
    // is saved in its place.
    const std::string edited = "<highscores><highscore><level>sp01</level><name>Me</name><score>13645</score>"
                               "</highscore><checksum>0123</checksum></highscores>";
    test::writeFile(user.file("highscores.xml"), edited);
    std::vector<std::string> kept;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    for (const auto& entry : std::filesystem::directory_iterator(user.path()))
                        if (entry.path().filename().string().rfind("highscores.xml.", 0) == 0)
                            kept.push_back(entry.path().string());
                    ASSERT_EQ(1u, kept.size());
                    EXPECT_TRUE(
                        hasMessage(game, "High-scores unreadable (its checksum does not match), kept as '" +
                                             kept[0] + "'"));
                    addLocalScore(game, "sp01", "Ann", 5000, "61.5|3|2");
                    addLocalScore(game, "sp01", "Bob", 7000, "odd");
                    game.item("sp", "level")->setValue(std::string("sp01"));
                    activate(game, "sp", "score");
                    game.getMenu()->show("highscore");
                    EXPECT_EQ("back", game.currentItem());
                    EXPECT_EQ("Local high-scores: First Steps", pageTitle(game, "highscore"));
                    EXPECT_EQ("1|Bob|7000 [1]", shown(game, "highscore", "score0"));
                    EXPECT_EQ("", row(game, "highscore", "score0")->getDescription());
                    EXPECT_EQ("2|Ann|5000 [1]", shown(game, "highscore", "score1"));
                    EXPECT_EQ("Completion time 61.5s, kills 3, vials 2",
                              row(game, "highscore", "score1")->getDescription());
                    EXPECT_EQ("3|-|- [3]", shown(game, "highscore", "score2"));
                    EXPECT_EQ("5|-|- [3]", shown(game, "highscore", "score4"));
                    EXPECT_EQ("0.05l|0.5l|0.15r", row(game, "highscore", "score4")->getTitleFormat());
                    EXPECT_EQ("Back", row(game, "highscore", "back")->getTitle());
                    EXPECT_EQ("Show online", row(game, "highscore", "switch")->getTitle());

                    // The online table is fetched first, and the page follows the download.
                    activate(game, "highscore", "switch");
                    EXPECT_EQ("Online high-scores: First Steps", pageTitle(game, "highscore"));
                    EXPECT_EQ("Updating.. [3]", shown(game, "highscore", "score0"));
                    EXPECT_EQ(" [3]", shown(game, "highscore", "score1"));
                    EXPECT_EQ("Show local", row(game, "highscore", "switch")->getTitle());
                    ASSERT_TRUE(
                        runUntil(game, [&] { return shown(game, "highscore", "score0") == "1|-|- [3]"; }));

                    // What other players posted comes back cleaned, each text in its own column: a
                    // bar that would start the score column, control and bidirectional characters.
                    addLocalScore(game, "sp01", "Eve|9999999", 300, "61.5|3|2", true);
                    addLocalScore(game, "sp01", "Mal\xc2\x85l\xe2\x80\xaeory", 200,
                                  "12.5\xc2\x9b|1\xe2\x81\xa6|0", true);
                    ASSERT_TRUE(
                        runUntil(game, [&] { return row(game, "highscore", "score1")->getState() == 1; }));
                    EXPECT_EQ("1|Eve\u00a69999999|300 [1]", shown(game, "highscore", "score0"));
                    EXPECT_EQ("2|Mallory|200 [1]", shown(game, "highscore", "score1"));
                    EXPECT_EQ("Completion time 12.5s, kills 1, vials 0",
                              row(game, "highscore", "score1")->getDescription());

                    // Back to local and online again: a table a few seconds old is shown as it is.
                    activate(game, "highscore", "switch");
                    EXPECT_EQ("1|Bob|7000 [1]", shown(game, "highscore", "score0"));
                    EXPECT_EQ("3|Eve\u00a69999999|300 [1]", shown(game, "highscore", "score2"));
                    activate(game, "highscore", "switch");
                    EXPECT_EQ("2|Mallory|200 [1]", shown(game, "highscore", "score1"));
                    // A local table changing under the online page leaves the page alone.
                    addLocalScore(game, "sp01", "Cy", 9000, "");
                    EXPECT_EQ("2|Mallory|200 [1]", shown(game, "highscore", "score1"));
                    activate(game, "highscore", "switch");
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/highscore.png"); });
            game.wait(2);
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
    EXPECT_GT(test::readFile(screenFolder(user) + "/highscore.png").size(), 8u);
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(edited, test::readFile(kept[0]));
}

TEST(ApplicationMenus, SettingsLevelsChatAndEditorActionsFollowTheirPages)
{
    UserFolder user;
    user.writeTestConfiguration();
    brix::File::createDirectory(user.file("levels"));
    test::writeFile(user.file("levels/mine.xml"), level("My own", "spstart"));
    // Not listed, as its point names no prototype, and still not to be written over.
    std::string unplayable = level("Unplayable", "spstart");
    unplayable.insert(unplayable.find("</points>"),
                      "<point><type>entity</type><position>0 0 0</position><name>ghost</name></point>");
    test::writeFile(user.file("levels/kept.xml"), unplayable);
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    brix::Configuration& configuration = game.getConfiguration();
                    // The stored window size, which the screen does not list, stays the choice:
                    // only the music changes, and no restart is asked for.
                    game.getMessageDisplay()->clear();
                    EXPECT_EQ("640x360", game.item("system", "mode")->getValue());
                    game.item("system", "music")->setIndex(1);
                    activate(game, "system", "ready");
                    EXPECT_EQ(640, configuration.getInteger("video/width"));
                    EXPECT_EQ(360, configuration.getInteger("video/height"));
                    EXPECT_TRUE(configuration.getBoolean("audio/music"));
                    EXPECT_TRUE(messages(game).empty());
                    EXPECT_EQ("main", game.currentPage());
                    // Only the music changes now: no restart is needed.
                    game.getMessageDisplay()->clear();
                    game.item("system", "music")->setIndex(0);
                    activate(game, "system", "ready");
                    EXPECT_TRUE(messages(game).empty());
                    EXPECT_FALSE(configuration.getBoolean("audio/music"));
                    game.item("system", "audio")->setIndex(1);
                    activate(game, "system", "ready");
                    EXPECT_EQ(
                        std::vector<std::string>{"Changes to audio quality settings will take effect next "
                                                 "time you start this game"},
                        messages(game));
                    EXPECT_NE(std::string::npos,
                              test::readFile(user.file("configuration.xml")).find("<quality>1</quality>"));
                    // A save that fails says so, and promises nothing for the next start.
                    std::filesystem::rename(user.file("configuration.xml"), user.file("kept.xml"));
                    std::filesystem::create_directory(user.file("configuration.xml"));
                    game.getMessageDisplay()->clear();
                    game.item("system", "audio")->setIndex(0);
                    activate(game, "system", "ready");
                    EXPECT_EQ(
                        std::vector<std::string>{"Settings could not be saved: Unable to replace target "
                                                 "file 'configuration.xml': Is a directory"},
                        messages(game));
                    std::filesystem::remove(user.file("configuration.xml"));
                    std::filesystem::rename(user.file("kept.xml"), user.file("configuration.xml"));

                    game.item("player2", "name")->setValue(std::string("Second"));
                    activate(game, "player2", "ready");
                    EXPECT_EQ("Second", configuration.getString("player2/name"));
                    EXPECT_NE(std::string::npos,
                              test::readFile(user.file("configuration.xml")).find("Second"));

                    // A gamepad layout is chosen only for a gamepad, and the pad is looked for.
                    brix::OgreMenuItem* controller = game.item("player1", "controller");
                    auto* layout =
                        static_cast<brix::OgreMenuChoiceItem*>(game.item("player1", "gamepadlayout"));
                    EXPECT_EQ(3, layout->getState());
                    controller->setIndex(2);
                    EXPECT_EQ(0, layout->getState());
                    EXPECT_EQ("No gamepad device detected", layout->getDescription());
                    controller->setIndex(0);
                    EXPECT_EQ(3, layout->getState());

                    // "Keyboard" and "Keyboard+mouse" read the same keys: both pages say which
                    // of them drive both players, whichever of the two controllers changed.
                    auto help = [&](const char* page) {
                        return static_cast<brix::OgreMenuChoiceItem*>(game.item(page, "controller"))
                            ->getDescription();
                    };
                    EXPECT_EQ("Type of player controller", help("player1"))
                        << "player 2 plays with gamepad 1";
                    EXPECT_EQ("Type of player controller", help("player2"));
                    game.item("player2", "controller")->setIndex(1);
                    EXPECT_EQ(
                        "Keys that also drive player 2: A, D, Left, Right, Space, W, S, Ctrl, R, F, E, C, F1",
                        help("player1"));
                    EXPECT_EQ(
                        "Keys that also drive player 1: A, D, Left, Right, Space, W, S, Ctrl, R, F, E, C, F1",
                        help("player2"));
                    controller->setIndex(3);
                    EXPECT_EQ("Type of player controller", help("player1"));
                    EXPECT_EQ("Type of player controller", help("player2"));
                    game.item("player2", "controller")->setIndex(2);
                    controller->setIndex(0);

                    // Only the user's own levels can be edited without --developer.
                    brix::OgreMenuItem* levels = game.item("levels", "level");
                    levels->setIndex(0);
                    EXPECT_EQ("[create new]", levels->getValue());
                    EXPECT_EQ("Create a new level with name entered below",
                              static_cast<brix::OgreMenuChoiceItem*>(levels)->getDescription());
                    EXPECT_EQ(0, game.item("levels", "new")->getState());
                    EXPECT_EQ(3, game.item("levels", "delete")->getState());
                    EXPECT_EQ(3, game.item("levels", "upload")->getState());
                    levels->setIndex(1);
                    EXPECT_EQ("mine", levels->getValue());
                    EXPECT_EQ("My own by Ann",
                              static_cast<brix::OgreMenuChoiceItem*>(levels)->getDescription());
                    EXPECT_EQ(3, game.item("levels", "new")->getState());
                    EXPECT_EQ(0, game.item("levels", "delete")->getState());
                    levels->setIndex(2);
                    EXPECT_EQ("mine", levels->getValue());

                    game.getMessageDisplay()->clear();
                    levels->setIndex(0);
                    activate(game, "levels", "edit");
                    for (const char* taken : {"sp01", "kept"})
                    {
                        game.item("levels", "new")->setValue(std::string(taken));
                        activate(game, "levels", "edit");
                    }
                    EXPECT_EQ((std::vector<std::string>{
                                  "Please enter a name for the level to create",
                                  "Level 'sp01' already exists, choose another name",
                                  "Level file '" + user.file("levels/kept.xml") +
                                      "' cannot be played, remove it or choose another name"}),
                              messages(game));
                    EXPECT_EQ(unplayable, test::readFile(user.file("levels/kept.xml")));
                    EXPECT_EQ(0u, game.getGameMode());

                    // A slash line is a console command, not chat; the line empties and the
                    // menu closes even outside a game.
                    game.getMessageDisplay()->clear();
                    game.openMenu("chat");
                    game.item("chat", "message")->setValue(std::string("/get network/prediction"));
                    activate(game, "chat", "message");
                    EXPECT_EQ(std::vector<std::string>{"network/prediction=1.000000"}, messages(game));
                    EXPECT_EQ("", game.item("chat", "message")->getValue());
                    EXPECT_FALSE(game.getMenu()->isVisible());

                    // The scoreboard key outside a hosted or joined match does nothing.
                    game.onEvent(game::EventDispatcher::MenuScoreboard, 0, 0, "");
                    EXPECT_FALSE(game.getMenu()->isVisible());
                    game.onEvent(game::EventDispatcher::MenuEscape, 0, 0, "");
                    EXPECT_EQ("main", game.currentPage());

                    // A /set longer than a chat message, the README's own address, is run whole
                    // from the line as typed, and saved whole.
                    game.getMessageDisplay()->clear();
                    const std::string address = "http://localhost:8080/api/v1/highscores";
                    typeLine(game, "/set network/highscoresurl " + address);
                    EXPECT_EQ(address, configuration.getString("network/highscoresurl"));
                    EXPECT_EQ(std::vector<std::string>{"network/highscoresurl=" + address}, messages(game));
                    typeLine(game, "/save");
                    brix::Configuration saved(configuration);
                    ASSERT_TRUE(saved.load(user.file("configuration.xml")));
                    EXPECT_EQ(address, saved.getString("network/highscoresurl"));

                    // The line takes the longest value a parameter holds; one character more
                    // fills it, and the command is refused whole with a word.
                    const std::string longest = "/set misc/latestversionsource \"" +
                                                std::string(game::Application::MAX_ADDRESS_SIZE, 'x') + "\"";
                    ASSERT_EQ(game::Application::getLongestCommandLength(), longest.size());
                    typeLine(game, longest);
                    EXPECT_EQ(std::string(game::Application::MAX_ADDRESS_SIZE, 'x'),
                              configuration.getString("misc/latestversionsource"));
                    configuration.setString("misc/latestversionsource", "");
                    game.getMessageDisplay()->clear();
                    game.openMenu("chat");
                    game.type(longest + "yz");
                    EXPECT_EQ(longest + "y", game.item("chat", "message")->getValue());
                    game.press(test::KEY_ENTER);
                    EXPECT_EQ("", configuration.getString("misc/latestversionsource"));
                    EXPECT_EQ(std::vector<std::string>{"Error: command too long, at most " +
                                                       std::to_string(longest.size()) + " characters"},
                              messages(game));
                    EXPECT_EQ("chat", game.currentPage());
                    EXPECT_EQ(longest + "y", game.item("chat", "message")->getValue());
                });
            // The line shows that it is full, its end in view.
            game.wait(5);
            game.then([&](GameRun& game)
                      { game.screenshot(screenFolder(user) + "/chat-command-too-long.png"); });
            game.then(
                [&](GameRun& game)
                {
                    EXPECT_EQ((std::vector<std::string>{"Sendchatmessage",
                                                        "[Message:'..." + std::string(58, 'x') + "\"y']",
                                                        "Linefull"}),
                              drawnLines(game, "chat"));

                    // A chat message stops at its length; the line says it is full and sends it.
                    chatLine(game)->setValue(std::string());
                    game.type(std::string(70, 'c'));
                    EXPECT_EQ(std::string(game::Application::CHAT_LINE_LENGTH, 'c'),
                              game.item("chat", "message")->getValue());
                    EXPECT_TRUE(chatLine(game)->isFull());
                    // As many characters as a host takes whole: fewer of those written in more bytes.
                    chatLine(game)->setValue(std::string());
                    for (int i = 0; i < 60; ++i)
                        game.getInputManager()->characterCallback(game.getWindow(), 0xE9);
                    EXPECT_EQ(game::EventProxy::MAX_CHAT_SIZE,
                              game.item("chat", "message")->getValue().size());
                    EXPECT_TRUE(chatLine(game)->isFull());
                    game.getMessageDisplay()->clear();
                    game.press(test::KEY_ENTER);
                    EXPECT_FALSE(game.getMenu()->isVisible());
                    EXPECT_TRUE(messages(game).empty());

                    // A longer one (pasted) is not sent but kept for the player to shorten.
                    game.openMenu("chat");
                    chatLine(game)->setValue(std::string(70, 'p'));
                    game.press(test::KEY_ENTER);
                    EXPECT_EQ(
                        std::vector<std::string>{"Chat message too long, at most 63 characters: not sent"},
                        messages(game));
                    EXPECT_EQ("chat", game.currentPage());
                    EXPECT_EQ(std::string(70, 'p'), game.item("chat", "message")->getValue());
                });
            game.wait(5);
            game.then([&](GameRun& game)
                      { game.screenshot(screenFolder(user) + "/chat-message-too-long.png"); });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
}
} // namespace

namespace
{
// A single-player level of the player's own, told apart by its title.
std::string ownLevel(const std::string& title)
{
    return "<level><title>" + title +
           "</title><targettime>600</targettime><points><point><type>block</type><position>0 -0.5 "
           "0</position><name>techfloor</name>"
           "</point><point><type>special</type><position>0 1 0</position><name>spstart</name></point>"
           "</points></level>\n";
}

// The table of the layout a level file holds.
std::string scoreKeyOf(const std::string& name, const std::string& path)
{
    brix::XMLElement root("level");
    std::string error;
    EXPECT_TRUE(game::Level::loadTree(path, root, error)) << error;
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "@%x", game::calculateDataChecksum(root));
    return name + checksum;
}

size_t localScores(GameRun& game, const std::string& key)
{
    std::list<brix::HighScore> scores;
    game.getHighScoreManager()->getLocalHighScores(key, scores);
    return scores.size();
}

// The lines the first player's labels draw over the level, in every section of its layer.
std::vector<std::string> labelLines(GameRun& game)
{
    Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName(
        game::HUD::FONT_NAME, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    std::vector<std::string> lines;
    for (const Ogre::ManualObject* layer : game.firstPlayerLabelLayers())
        for (size_t i = 0; i < layer->getSections().size(); ++i)
            for (const std::string& line : test::shownLines(*layer, *font, i))
                lines.push_back(line);
    return lines;
}

// Plays the chosen single-player level to its exit; work runs while the game is paused on the
// way. Returns the page Escape opens after the completion.
std::string completeOwnRun(GameRun& game, const std::function<void()>& paused)
{
    activate(game, "sp", "ready");
    game::Client* client = game.getClient(0);
    EXPECT_TRUE(runUntil(game, [&] { return client->getConnectionState() == game::Client::STATE_IN_MATCH; }));
    game.press(test::KEY_ESCAPE);
    EXPECT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
    paused();
    game.press(test::KEY_ESCAPE);
    EXPECT_TRUE(runUntil(game, [&] { return !game.getMenu()->isVisible(); }));
    game::Player* player = game.getPlayerManager()->getPlayer(client->getPlayerIndex());
    if (!player)
        return "no player";
    game.getEventDispatcher()->post(game::EventDispatcher::ExitReached,
                                    static_cast<int>(player->getEntityId()), 0, "");
    EXPECT_TRUE(runUntil(
        game, [&] { return game.getPlayerManager()->getMatchState() == game::PlayerManager::Complete; }));
    // The level ends within its title's time: the summary shows, and the title no longer over it.
    std::string title = game.getLevel()->getTitle();
    title.erase(std::remove(title.begin(), title.end(), ' '), title.end());
    std::vector<std::string> shown;
    EXPECT_TRUE(runUntil(game,
                         [&]
                         {
                             shown = labelLines(game);
                             return std::find(shown.begin(), shown.end(), "Levelcomplete") != shown.end();
                         }));
    for (const std::string& line : shown)
        EXPECT_TRUE(title.empty() || line.find(title) == std::string::npos)
            << line << " stands over the summary";
    game.press(test::KEY_ESCAPE);
    EXPECT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
    return game.currentPage();
}

TEST(ApplicationModes, SinglePlayerPausesOnEscapeAndItsCompletionScoreGoesOnlineAndComesBack)
{
    test::WebService web;
    ASSERT_TRUE(web.process.isRunning());
    UserFolder user;
    user.writeTestConfiguration({{"network/highscoresurl", web.url("/api/v1/highscores")}});
    brix::File::createDirectory(user.file("levels"));
    const std::string mine = user.file("levels/mine.xml");
    test::writeFile(mine, ownLevel("Mine"));
    // Longer than the new-level page types, as a shared or hand-made level's name may be.
    const std::string longName = "mine_with_a_longer_name";
    test::writeFile(user.file("levels/" + longName + ".xml"), ownLevel("Mine long"));
    // Names the player gave his files that no level from outside may have; the last is not
    // plain text.
    const std::vector<std::string> odd = {"Castle (v2)", "Ch\xc3\xa2teau", "castle@v2", "castle", "tab\t"};
    for (const std::string& name : odd)
        test::writeFile(user.file("levels/" + name + ".xml"), ownLevel(name));
    test::writeFile(user.file("levels/x,y.xml"), level("x,y", "mpstart"));
    // Longer than a level from outside may be named.
    const std::string lengthy = "A level its maker named at length, longer than shared levels are ever named";
    test::writeFile(user.file("levels/" + lengthy + ".xml"), ownLevel("Lengthy"));
    std::string uploaded, removedKey;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    game.item("sp", "level")->setValue(std::string("sp01"));
                    game.getMenu()->show("sp");
                    EXPECT_EQ("ready", game.currentItem());
                    activate(game, "sp", "ready");
                    EXPECT_EQ(1u, game.getGameMode());
                    EXPECT_FALSE(game.getMenu()->isVisible());
                    game::Client* client = game.getClient(0);
                    ASSERT_TRUE(runUntil(
                        game, [&] { return client->getConnectionState() == game::Client::STATE_IN_MATCH; }));
                    EXPECT_EQ(1u, game.getServer()->getSlotCount());
                    EXPECT_EQ(game::PlayerManager::Running, game.getPlayerManager()->getMatchState());
                    EXPECT_TRUE(game.getPlayerManager()->isAuthoritative());
                    EXPECT_EQ(game::Client::STATE_IDLE, game.getClient(1)->getConnectionState());

                    // Escape opens the main page over the game and stops the world's clock.
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
                    EXPECT_EQ("main", game.currentPage());
                    EXPECT_TRUE(game.isPaused());
                    EXPECT_EQ(0, game.item("main", "abort")->getState());
                    EXPECT_EQ(3, game.item("mp", "restart")->getState());
                    const uint16_t tick = game.getEntityManager()->getTick();
                    const float time = game.getPlayerManager()->getMatchTime();
                    for (int i = 0; i < 10; ++i)
                        game.updateGame(1, 0.025f, 0.0f);
                    EXPECT_EQ(tick, game.getEntityManager()->getTick());
                    EXPECT_EQ(time, game.getPlayerManager()->getMatchTime());
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(game, [&] { return !game.getMenu()->isVisible(); }));
                    EXPECT_FALSE(game.isPaused());
                    for (int i = 0; i < 10; ++i)
                        game.updateGame(1, 0.025f, 0.0f);
                    EXPECT_NE(tick, game.getEntityManager()->getTick());

                    // The match start asked for the online table; a score goes online only
                    // once it is known.
                    const std::string highScoreName = game.getLevel()->getHighScoreName("sp01");
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             std::list<brix::HighScore> scores;
                                             return game.getHighScoreManager()->getOnlineHighScores(
                                                        highScoreName, scores) ==
                                                    brix::HighScoreManager::STATUS_AVAILABLE;
                                         }));
                    // The player's human reaches the exit: the score tops both empty tables,
                    // and the local placing is the one shown.
                    game::Player* player = game.getPlayerManager()->getPlayer(client->getPlayerIndex());
                    ASSERT_NE(nullptr, player);
                    game.getEventDispatcher()->post(game::EventDispatcher::ExitReached,
                                                    static_cast<int>(player->getEntityId()), 0, "");
                    ASSERT_TRUE(runUntil(game,
                                         [&] {
                                             return game.getPlayerManager()->getMatchState() ==
                                                    game::PlayerManager::Complete;
                                         }));
                    uploaded = std::to_string(player->getScore());
                    EXPECT_EQ("sp01", game.getConfiguration().getString("misc/level"));
                    EXPECT_EQ("Local high-scores: First Steps", pageTitle(game, "highscore"));
                    EXPECT_EQ("Continue", row(game, "highscore", "back")->getTitle());

                    // Escape ends the completed game and asks for the name to file the score under.
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
                    EXPECT_EQ("newscore", game.currentPage());
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_EQ("Tester", game.item("newscore", "name")->getValue());
                    // A full store (here a folder where the table goes): the page says the score
                    // is not saved, and why, and keeps it for Ready to try again.
                    const std::string table = user.file("highscores.xml");
                    ASSERT_TRUE(brix::File::createDirectory(table));
                    activate(game, "newscore", "ready");
                    EXPECT_EQ("newscore", game.currentPage());
                    const std::string unsaved = "High-score could not be saved: High-score file "
                                                "'highscores.xml' could not be read (Is a directory) and "
                                                "is not written over";
                    EXPECT_EQ(unsaved, row(game, "newscore", "ready")->getDescription());
                    EXPECT_TRUE(hasMessage(game, unsaved));
                    std::list<brix::HighScore> unfiled;
                    game.getHighScoreManager()->getLocalHighScores(highScoreName, unfiled);
                    EXPECT_TRUE(unfiled.empty());
                    ASSERT_EQ(0, rmdir(table.c_str()));
                    activate(game, "newscore", "ready");
                    EXPECT_EQ("highscore", game.currentPage());
                    // The Ready that saves says so, and the failure goes from the screen.
                    EXPECT_TRUE(hasMessage(game, "High-score saved"));
                    EXPECT_FALSE(hasMessage(game, unsaved));
                    ASSERT_TRUE(
                        runUntil(game, [&] { return hasMessage(game, "New high-score posted online"); }));
                    EXPECT_EQ("1|Tester|" + uploaded + " [1]", shown(game, "highscore", "score0"));
                    // The online table read back from the service after the upload shows it too.
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             std::list<brix::HighScore> scores;
                                             game.getHighScoreManager()->getOnlineHighScores(highScoreName,
                                                                                             scores);
                                             return scores.size() == 1;
                                         }));
                    activate(game, "highscore", "switch");
                    EXPECT_EQ("Online high-scores: First Steps", pageTitle(game, "highscore"));
                    EXPECT_EQ("1|Tester|" + uploaded + " [1]", shown(game, "highscore", "score0"));
                    EXPECT_EQ("2|-|- [3]", shown(game, "highscore", "score1"));

                    // Replay starts the level of the page again and closes the menu.
                    game.getMenu()->show("highscore");
                    activate(game, "highscore", "replay");
                    EXPECT_EQ(1u, game.getGameMode());
                    ASSERT_TRUE(runUntil(game, [&] { return !game.getMenu()->isVisible(); }));
                    EXPECT_EQ("sp01", game.getPlayerManager()->getLevelName());

                    // Ending the game from the menu returns to menus only, menu open.
                    game.openMenu("");
                    activate(game, "main", "abort");
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_TRUE(game.getMenu()->isVisible());
                    EXPECT_EQ(game::Client::STATE_IDLE, client->getConnectionState());
                    EXPECT_FALSE(game.getServer()->isStarted());
                });
            // A run is filed under the layout it played: a file changed after the lists were
            // read plays and files as it is now; one replaced while the run is paused (as a
            // download over it does) files nothing, in no table.
            game.then(
                [&](GameRun& game)
                {
                    const std::string listed = scoreKeyOf("mine", mine);
                    ASSERT_EQ(listed, game.getLevel()->getHighScoreName("mine"));
                    test::writeFile(mine, ownLevel("Mine rebuilt"));
                    const std::string rebuilt = scoreKeyOf("mine", mine);
                    game.item("sp", "level")->setValue(std::string("mine"));
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    activate(game, "newscore", "ready");
                    EXPECT_EQ(1u, localScores(game, rebuilt));
                    EXPECT_EQ(0u, localScores(game, listed));

                    // A score left at its page with Escape waits under the name typed there, and is
                    // filed before the next new score takes its place.
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    game.item("newscore", "name")->setValue(std::string("Escaped"));
                    game.press(test::KEY_ESCAPE);
                    EXPECT_TRUE(runUntil(game, [&] { return game.currentPage() == "main"; }));
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    activate(game, "newscore", "ready");
                    std::list<brix::HighScore> filed;
                    game.getHighScoreManager()->getLocalHighScores(rebuilt, filed);
                    EXPECT_EQ(3u, filed.size());
                    EXPECT_EQ(1, std::count_if(filed.begin(), filed.end(),
                                               [](const brix::HighScore& score)
                                               { return score.name == "Escaped"; }));

                    game.getMenu()->show("sp");
                    std::string replaced;
                    EXPECT_EQ("highscore", completeOwnRun(game,
                                                          [&]
                                                          {
                                                              test::writeFile(mine,
                                                                              ownLevel("Mine replaced"));
                                                              game.getLevel()->updateLevelCache();
                                                              replaced = scoreKeyOf("mine", mine);
                                                          }));
                    EXPECT_EQ(3u, localScores(game, rebuilt));
                    EXPECT_EQ(0u, localScores(game, replaced));
                    EXPECT_EQ(replaced, game.getLevel()->getHighScoreName("mine"));

                    // The level last played is remembered and offered again, whatever its name's length.
                    game.item("sp", "level")->setValue(longName);
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    EXPECT_EQ(longName, game.getConfiguration().getString("misc/level"));
                    EXPECT_EQ(longName, game.item("sp", "level")->getValue());
                    game.endGame();
                });
            // They are the player's to play, edit and delete; what would send one to others
            // says why not, and how.
            game.then(
                [&](GameRun& game)
                {
                    for (const std::string& name : odd)
                        for (const char* page : {"sp", "levels"})
                        {
                            game.item(page, "level")->setValue(name);
                            EXPECT_EQ(name != "tab\t", game.item(page, "level")->getValue() == name) << name;
                        }
                    const std::string key = scoreKeyOf("castle@v2", user.file("levels/castle@v2.xml"));
                    game.item("sp", "level")->setValue(std::string("castle@v2"));
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    activate(game, "newscore", "ready");
                    // The long-named level's score, left waiting when its game ended, was filed
                    // when this one came.
                    EXPECT_EQ(1u, localScores(
                                      game, scoreKeyOf(longName, user.file("levels/" + longName + ".xml"))));
                    EXPECT_EQ("Local high-scores: castle@v2", pageTitle(game, "highscore"));
                    activate(game, "highscore", "replay");
                    EXPECT_EQ("castle@v2", game.getPlayerManager()->getLevelName());
                    game.endGame();
                    // The level played last is remembered, whatever its length, and offered again.
                    game.item("sp", "level")->setValue(lengthy);
                    game.getMenu()->show("sp");
                    EXPECT_EQ("newscore", completeOwnRun(game, [] {}));
                    activate(game, "newscore", "ready");
                    EXPECT_EQ(lengthy, game.getConfiguration().getString("misc/level"));
                    EXPECT_EQ(lengthy, game.item("sp", "level")->getValue());
                    game.endGame();

                    game.getMessageDisplay()->clear();
                    game.item("levels", "level")->setValue(std::string("Castle (v2)"));
                    activate(game, "levels", "edit");
                    EXPECT_EQ(4u, game.getGameMode());
                    activate(game, "editor", "exit");
                    game.openMenu("levels");
                    const std::string plain =
                        "a level name holds only letters, digits, spaces, '_', '-' and '.'";
                    game.item("levels", "level")->setValue(odd[1]);
                    row(game, "levels", "upload")->handleCommand(brix::OgreMenuItem::COMMAND_ACTIVATE);
                    EXPECT_EQ("levels", game.currentPage());
                    game.item("host", "level")->setValue(std::string("x,y"));
                    game.item("host", "port")->setValue(std::to_string(test::freeUdpPort()));
                    activate(game, "host", "ready");
                    EXPECT_EQ(0u, game.getGameMode());
                    const std::string rename =
                        "' to a name that follows this rule, keeping '.xml', and start "
                        "the game again";
                    EXPECT_EQ((std::vector<std::string>{"Level '" + odd[1] + "' cannot be shared (" + plain +
                                                            "): rename its file '" +
                                                            user.file("levels/" + odd[1] + ".xml") + rename,
                                                        "Level 'x,y' cannot be hosted (" + plain +
                                                            "): rename its file '" +
                                                            user.file("levels/x,y.xml") + rename}),
                              messages(game));
                    // Each is drawn within the screen, over more lines, and logged whole.
                    for (const Ogre::Vector3& corner :
                         test::readSection(*game.getMessageDisplay()->getObject()).positions)
                        ASSERT_LE(corner.x, 1.0f);
                    for (const std::string& message : messages(game))
                        EXPECT_NE(std::string::npos,
                                  test::readFile(user.file("application.log")).find(message + "\n"));
                    // So is a line of many short words.
                    std::string words;
                    for (int i = 0; i < 40; ++i)
                        words += "ab cd ef ";
                    game.getMessageDisplay()->writeMessage(words, true);
                    for (const Ogre::Vector3& corner :
                         test::readSection(*game.getMessageDisplay()->getObject()).positions)
                        ASSERT_LE(corner.x, 1.0f);
                    game.getMessageDisplay()->clear();
                    game.item("levels", "level")->setValue(std::string("castle@v2"));
                    EXPECT_EQ(
                        "Not shared under this name (a level name cannot hold '@', which ends it in the "
                        "level's scores)",
                        row(game, "levels", "upload")->getDescription());

                    // Deleting a level takes its scores, and none of a level whose name it begins;
                    // one deleted while another game writes the table is told, and its scores
                    // leave the file when the game ends.
                    removedKey = key;
                    for (const std::string name : {"castle", "castle@v2"})
                    {
                        game.getMessageDisplay()->clear();
                        std::optional<brix::FileLock> otherGame;
                        if (name == "castle@v2")
                            otherGame.emplace(user.file("highscores.xml"));
                        game.item("levels", "level")->setValue(name);
                        activate(game, "levels", "delete");
                        activate(game, "delete", "yes");
                        EXPECT_FALSE(game.getLevel()->getLevelCache()->hasLevel(name));
                        EXPECT_EQ(name == "castle" ? 1u : 0u, localScores(game, key)) << name;
                    }
                    EXPECT_EQ(
                        (std::vector<std::string>{"Level 'castle@v2' deleted",
                                                  "High-scores of level 'castle@v2' could not be removed: "
                                                  "High-score file 'highscores.xml' not written: another "
                                                  "game is writing it"}),
                        messages(game));
                    EXPECT_NE(std::string::npos, test::readFile(user.file("highscores.xml")).find(key));
                    // The way out waits for the last score's post.
                    game.press(test::KEY_F12);
                    EXPECT_TRUE(runUntilStill(game, [&] { return !game.isRunning(); }));
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
    EXPECT_TRUE(outcome.endedByGame);
    EXPECT_NE("", uploaded);
    // The score is in the file the next start reads, and the deleted level's are not.
    const std::string table = test::readFile(user.file("highscores.xml"));
    EXPECT_NE(std::string::npos, table.find("<score>" + uploaded + "</score>"));
    EXPECT_EQ(std::string::npos, table.find(removedKey));

    // Every way out files the score that waits for its name, under the name its page shows (the
    // one typed there, also once Escape has left the page), and waits only for a post on its way,
    // the game drawing meanwhile: it leaves once the post went, and at once when taken again. A
    // score that did not reach both tables is told as it stands for a moment, and the game ends
    // by itself; one that could not be filed here is told and the game stays for the next way
    // out. F4 opens the new version's page only after.
    enum Post
    {
        NO_SERVICE,
        POSTED,
        REFUSED,
        HELD,
        // Read and never answered.
        SILENT,
        // Its tables do not read.
        GARBLED
    };
    struct TWay
    {
        // A key, 0 for the window's close button, -1 for "Exit".
        int way;
        const char* name;
        Post post;
        // The way out is taken again as soon as it says what it waits for, or what it tells.
        bool again;
        // The table cannot be written (a folder stands where it goes).
        bool unfileable;
        // What the way out tells of the score before the game ends; empty for nothing.
        const char* told;
        // The picture of the page as it tells it; empty for none.
        const char* shot;
    };
    const std::string here = "The new high-score is saved here but not online";
    const std::string unconfirmed = "The new high-score is saved here; online it is not confirmed";
    const TWay ways[] = {
        {0, "Closer", POSTED, false, false, "", ""},
        {test::KEY_F12, "Typed", NO_SERVICE, false, false, here.c_str(), "exit-no-service.png"},
        {test::KEY_F4, "Fourth", POSTED, false, false, "", ""},
        {-1, "Exited", HELD, false, false, unconfirmed.c_str(), "exit-post-unanswered.png"},
        {test::KEY_F12, "Again", HELD, true, false, "", ""},
        {0, "Failing", REFUSED, false, false, here.c_str(), "exit-post-refused.png"},
        {test::KEY_F12, "Hurried", REFUSED, true, false, here.c_str(), ""},
        {test::KEY_F12, "Unfiled", REFUSED, false, true,
         "The new high-score is saved neither here nor online", "exit-unsaved-post-refused.png"},
        {test::KEY_F12, "Unheld", HELD, false, true,
         "The new high-score is not saved here, and online it is not confirmed", ""},
        {-1, "Silent", SILENT, false, false, unconfirmed.c_str(), "exit-post-unconfirmed.png"},
        {test::KEY_F12, "Garbled", GARBLED, false, false, here.c_str(), ""}};
    const int waitTicks = static_cast<int>(game::Application::EXIT_POST_WAIT_SECONDS / 0.025f);
    const int noticeTicks = static_cast<int>(game::Application::EXIT_NOTICE_SECONDS / 0.025f);
    for (const TWay& way : ways)
    {
        SCOPED_TRACE(way.name);
        UserFolder folder;
        // A refusal is held until the way out has said what it waits for.
        PostService service(way.post == REFUSED ? "500 Refused" : "200 OK",
                            way.post == HELD || way.post == REFUSED ? PostService::HOLD
                            : way.post == SILENT                    ? PostService::SILENT
                                                                    : PostService::ANSWER,
                            way.post == GARBLED);
        folder.writeTestConfiguration(
            {{"network/highscoresurl",
              way.post == NO_SERVICE ? "http://127.0.0.1:1/api/v1/highscores" : service.url()},
             {"misc/versionchecktime", std::to_string(std::time(nullptr))},
             {"misc/latestversion", "1.4.3"},
             {"misc/latestversionurl", "https://korvane.example/get"},
             {"misc/latestversionsource", "http://localhost/api/v1/updates"}});
        brix::File::createDirectory(folder.file("levels"));
        test::writeFile(folder.file("levels/mine.xml"), ownLevel("Mine"));
        // The browser notes how many scores were filed when it opened.
        const test::StandInBrowser browser(folder,
                                           "grep -c '<name>' '" + folder.file("highscores.xml") + "'");
        const bool tableRead = way.post != NO_SERVICE && way.post != GARBLED;
        const std::string cause =
            way.post == GARBLED ? "the service's reply does not read" : "no answer from the service";
        const std::string failure =
            way.post == REFUSED  ? "Online high-score posting failed (HTTP error 500)"
            : way.post == SILENT ? "Online high-score post not confirmed (no answer from the service)"
            : tableRead          ? ""
                                 : "Online high-score posting failed (online table not read: " + cause + ")";
        const std::string waiting = "Posting the new high-score online before leaving.. (again to leave now)";
        const std::string leaving = "Leaving.. (again to leave now)";
        const auto takeWayOut = [&](GameRun& game)
        {
            if (way.way == 0)
                game.pressCloseButton();
            else if (way.way < 0)
                activate(game, "main", "exit");
            else
                game.press(way.way);
        };
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        game.item("sp", "level")->setValue(std::string("mine"));
                        game.getMenu()->show("sp");
                        const auto read = [&]
                        {
                            std::list<brix::HighScore> scores;
                            return game.getHighScoreManager()->getOnlineHighScores(
                                       game.getPlayerManager()->getScoreKey(), scores) ==
                                   brix::HighScoreManager::STATUS_AVAILABLE;
                        };
                        ASSERT_EQ("newscore", completeOwnRun(game,
                                                             [&]
                                                             {
                                                                 if (tableRead)
                                                                     EXPECT_TRUE(runUntil(game, read));
                                                             }));
                        game.item("newscore", "name")->setValue(std::string(way.name));
                        if (!tableRead)
                        {
                            // Left with Escape, the page says where the score waits.
                            game.press(test::KEY_ESCAPE);
                            game.runTicks(1);
                            EXPECT_TRUE(hasMessage(game, "New high-score not saved yet: it is saved as '" +
                                                             std::string(way.name) +
                                                             "' with the next one, or when the game ends"));
                            // The online table that was not read says why it is missing.
                            game.getMenu()->show("sp");
                            activate(game, "sp", "score");
                            activate(game, "highscore", "switch");
                            EXPECT_TRUE(runUntil(game,
                                                 [&] {
                                                     return shown(game, "highscore", "score0") ==
                                                            "Error (" + cause + ") [3]";
                                                 }))
                                << shown(game, "highscore", "score0");
                        }
                        if (way.unfileable)
                            ASSERT_TRUE(brix::File::createDirectory(folder.file("highscores.xml")));
                        // The window takes its close button at the end of the frame.
                        takeWayOut(game);
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        if (way.unfileable)
                        {
                            // The first way out says the score could not be saved, and the game
                            // stays, whatever its post does meanwhile.
                            if (way.post == REFUSED)
                            {
                                service.release();
                                EXPECT_TRUE(runUntil(game, [&] { return hasMessage(game, failure); }));
                            }
                            game.runTicks(waitTicks + noticeTicks + 40);
                            EXPECT_TRUE(game.isRunning());
                            EXPECT_EQ("newscore", game.currentPage());
                            EXPECT_EQ("High-score could not be saved: High-score file 'highscores.xml' could "
                                      "not be read (Is a directory) and is not written over",
                                      row(game, "newscore", "ready")->getDescription());
                            takeWayOut(game);
                        }
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        game.runTicks(1);
                        // Only a post on its way is waited for.
                        const bool onItsWay = way.post == POSTED || way.post == HELD || way.post == SILENT ||
                                              (way.post == REFUSED && !way.unfileable);
                        EXPECT_EQ(onItsWay, hasMessage(game, waiting));
                        if (way.post == REFUSED && !way.unfileable)
                        {
                            // Refused while the game waits, however long the service takes.
                            service.release();
                            EXPECT_TRUE(
                                runUntilStill(game, [&] { return !game.getHighScoreManager()->isPosting(); }));
                        }
                        if (way.post == POSTED)
                        {
                            EXPECT_TRUE(runUntilStill(game, [&] { return !game.isRunning(); }));
                            EXPECT_NE(std::string::npos,
                                      service.posted().find("<name>" + std::string(way.name) + "</name>"));
                            return;
                        }
                        if (way.again && way.post == HELD)
                        {
                            EXPECT_TRUE(game.isRunning());
                            takeWayOut(game);
                            game.runTicks(1);
                            EXPECT_FALSE(game.isRunning());
                            return;
                        }
                        if (way.post == HELD)
                        {
                            // The page is drawn, saying what it waits for, a few seconds at most.
                            game.runTicks(waitTicks - 20);
                            EXPECT_TRUE(game.isRunning());
                            EXPECT_FALSE(hasMessage(game, way.told));
                            if (!way.unfileable)
                                game.screenshot(screenFolder(folder) + "/exit-waiting-for-post.png");
                        }
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        if (!game.isRunning())
                            return;
                        EXPECT_TRUE(runUntil(game, [&] { return hasMessage(game, leaving); }));
                        EXPECT_TRUE(hasMessage(game, way.told)) << testing::PrintToString(messages(game));
                        if (!failure.empty())
                            EXPECT_TRUE(hasMessage(game, failure)) << testing::PrintToString(messages(game));
                        if (way.again)
                        {
                            takeWayOut(game);
                            game.runTicks(1);
                            EXPECT_FALSE(game.isRunning());
                            return;
                        }
                        // Told for a moment, with the game drawing.
                        game.runTicks(noticeTicks - 30);
                        EXPECT_TRUE(game.isRunning());
                        if (*way.shot)
                            game.screenshot(screenFolder(folder) + "/" + way.shot);
                    });
                // Then the game ends by itself, the way out taken once.
                game.then(
                    [&](GameRun& game)
                    {
                        if (!game.isRunning())
                            return;
                        game.runTicks(40);
                        EXPECT_FALSE(game.isRunning());
                    });
                game.wait(10);
            });
        EXPECT_TRUE(outcome.endedByGame);
        if (way.unfileable)
        {
            EXPECT_TRUE(brix::File::directoryExists(folder.file("highscores.xml")));
            continue;
        }
        const std::string filed = test::readFile(folder.file("highscores.xml"));
        EXPECT_NE(std::string::npos, filed.find("<name>" + std::string(way.name) + "</name>"));
        EXPECT_EQ(filed.find("<name>"), filed.rfind("<name>"));
        EXPECT_EQ(way.way == test::KEY_F4 ? "https://korvane.example/get\n1\n" : "", browser.opened());
    }

    // F4 where no browser can be started files the score and stays, showing the table that holds
    // it: the page that took the name is gone, so no name typed afterwards waits there for nothing.
    UserFolder folder;
    folder.writeTestConfiguration({{"network/onlinehighscores", "false"},
                                   {"misc/versionchecktime", std::to_string(std::time(nullptr))},
                                   {"misc/latestversion", "1.4.3"},
                                   {"misc/latestversionurl", "https://korvane.example/get"},
                                   {"misc/latestversionsource", "http://localhost/api/v1/updates"}});
    brix::File::createDirectory(folder.file("levels"));
    test::writeFile(folder.file("levels/mine.xml"), ownLevel("Mine"));
    brix::File::createDirectory(folder.file("nobrowser"));
    const std::string path = std::getenv("PATH");
    GameRun::TOutcome browserless = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    game.item("sp", "level")->setValue(std::string("mine"));
                    game.getMenu()->show("sp");
                    ASSERT_EQ("newscore", completeOwnRun(game, [] {}));
                    game.item("newscore", "name")->setValue(std::string("Browserless"));
                    setenv("PATH", folder.file("nobrowser").c_str(), 1);
                    game.press(test::KEY_F4);
                    game.runTicks(1);
                    setenv("PATH", path.c_str(), 1);
                    EXPECT_TRUE(game.isRunning());
                    EXPECT_TRUE(hasMessage(game, "Get the new version from https://korvane.example/get"));
                    EXPECT_EQ("highscore", game.currentPage());
                    EXPECT_NE(std::string::npos, shown(game, "highscore", "score0").find("Browserless"))
                        << shown(game, "highscore", "score0");
                    game.stop();
                });
        });
    EXPECT_EQ(0, browserless.result);
    const std::string filed = test::readFile(folder.file("highscores.xml"));
    EXPECT_NE(std::string::npos, filed.find("<name>Browserless</name>"));
    EXPECT_EQ(filed.find("<name>"), filed.rfind("<name>"));

    // A wait that ends by itself ends nothing the player began meanwhile: a level started then is
    // played on, and work in the editor is asked about first, also work done after the question
    // was answered. A score that ranks better online than here is shown in the local table once
    // its post fails.
    enum Meanwhile
    {
        PLAYS,
        EDITS,
        EDITS_AFTER_ANSWER,
        BEATEN
    };
    for (Meanwhile meanwhile : {PLAYS, EDITS, EDITS_AFTER_ANSWER, BEATEN})
    {
        const bool edits = meanwhile == EDITS || meanwhile == EDITS_AFTER_ANSWER;
        SCOPED_TRACE(meanwhile);
        UserFolder folder;
        PostService service(meanwhile == BEATEN ? "500 Refused" : "200 OK",
                            meanwhile == BEATEN ? PostService::ANSWER : PostService::HOLD);
        folder.writeTestConfiguration({{"network/highscoresurl", service.url()}});
        brix::File::createDirectory(folder.file("levels"));
        const std::string mine = folder.file("levels/mine.xml");
        test::writeFile(mine, ownLevel("Mine"));
        if (meanwhile == BEATEN)
        {
            brix::HighScoreManager before(folder.file("highscores.xml"), "", 1, 5, "", 0);
            for (int best : {2000000, 1000000})
            {
                brix::HighScore score;
                score.level = scoreKeyOf("mine", mine);
                score.score = best;
                before.add(score, false);
                before.finalize("Best");
            }
        }
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        game.item("sp", "level")->setValue(std::string("mine"));
                        game.getMenu()->show("sp");
                        ASSERT_EQ(
                            "newscore",
                            completeOwnRun(game,
                                           [&]
                                           {
                                               EXPECT_TRUE(runUntil(
                                                   game,
                                                   [&]
                                                   {
                                                       std::list<brix::HighScore> scores;
                                                       return game.getHighScoreManager()->getOnlineHighScores(
                                                                  game.getPlayerManager()->getScoreKey(),
                                                                  scores) ==
                                                              brix::HighScoreManager::STATUS_AVAILABLE;
                                                   }));
                                           }));
                        game.item("newscore", "name")->setValue(std::string("Meanwhile"));
                        activate(game, "newscore", "ready");
                        if (meanwhile == BEATEN)
                        {
                            EXPECT_EQ("Online high-scores: Mine", pageTitle(game, "highscore"));
                            EXPECT_TRUE(runUntil(game,
                                                 [&] {
                                                     return hasMessage(
                                                         game,
                                                         "Online high-score posting failed (HTTP error 500)");
                                                 }));
                            EXPECT_EQ("Local high-scores: Mine", pageTitle(game, "highscore"));
                            EXPECT_NE(std::string::npos,
                                      shown(game, "highscore", "score2").find("Meanwhile"));
                            // Told already, the post is not waited for.
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            EXPECT_FALSE(game.isRunning());
                            return;
                        }
                        if (edits)
                        {
                            game.getMenu()->show("levels");
                            game.item("levels", "level")->setValue(std::string("mine"));
                            activate(game, "levels", "edit");
                            ASSERT_EQ(game::Application::MODE_EDITOR, game.getGameMode());
                        }
                        game.press(test::KEY_F12);
                        game.runTicks(1);
                        EXPECT_TRUE(hasMessage(game, "Posting the new high-score online before leaving.. "
                                                     "(again to leave now)"));
                        if (edits)
                        {
                            game.item("level", "title")->setValue(std::string("Mine changed"));
                            activate(game, "level", "ready");
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            EXPECT_EQ("leave", game.currentPage());
                        }
                        else
                        {
                            game.getMenu()->show("sp");
                            activate(game, "sp", "ready");
                            EXPECT_EQ(game::Application::MODE_SINGLE_PLAYER, game.getGameMode());
                        }
                        // In the editor the question ends the wait: however long the post takes, the
                        // game waits for the player's answer.
                        if (meanwhile == PLAYS)
                        {
                            service.release();
                            EXPECT_TRUE(
                                runUntil(game, [&] { return !game.getHighScoreManager()->isPosting(); }));
                        }
                        game.runTicks(static_cast<int>((game::Application::EXIT_POST_WAIT_SECONDS +
                                                        game::Application::EXIT_NOTICE_SECONDS) /
                                                       0.025f) +
                                      40);
                        EXPECT_TRUE(game.isRunning());
                        if (edits)
                        {
                            EXPECT_EQ("leave", game.currentPage());
                            EXPECT_TRUE(hasMessage(game, "Not leaving yet: the level has unsaved changes"));
                            EXPECT_FALSE(hasMessage(game, "Leaving.. (again to leave now)"));
                            // The answer is a way out of its own, which waits for the post on its way.
                            activate(game, "leave", "discard");
                            game.runTicks(1);
                            EXPECT_TRUE(game.isRunning());
                            if (meanwhile == EDITS_AFTER_ANSWER)
                            {
                                // The answer was for the level as it was: a change made while the
                                // post is waited for is asked about again, and saved with the level.
                                game.press(test::KEY_ESCAPE);
                                game.runTicks(1);
                                EXPECT_FALSE(game.getMenu()->isVisible());
                                game.item("level", "title")->setValue(std::string("Mine kept"));
                                activate(game, "level", "ready");
                                service.release();
                                EXPECT_TRUE(runUntil(game,
                                                     [&] {
                                                         return !game.isRunning() ||
                                                                (game.getMenu()->isVisible() &&
                                                                 game.currentPage() == "leave");
                                                     }));
                                ASSERT_TRUE(game.isRunning());
                                activate(game, "leave", "save");
                                game.runTicks(1);
                                EXPECT_FALSE(game.isRunning());
                                EXPECT_NE(std::string::npos,
                                          test::readFile(mine).find("<title>Mine kept</title>"));
                                return;
                            }
                            service.release();
                            EXPECT_TRUE(runUntil(game, [&] { return !game.isRunning(); }));
                            return;
                        }
                        else
                        {
                            EXPECT_EQ(game::PlayerManager::Running, game.getPlayerManager()->getMatchState());
                            game.press(test::KEY_F12);
                        }
                        game.runTicks(1);
                        EXPECT_FALSE(game.isRunning());
                    });
                game.wait(10);
            });
        EXPECT_TRUE(outcome.endedByGame);
    }
}

// A way out tells what became of every high-score it filed or waited for, each by its score when
// there are several or it is not the last one filed: a post still on its way when the wait ends is
// not confirmed, one still queued behind it never left the game and is not online, a level
// finished during the wait has its score filed and its post waited for, and a score that another
// game's better ones kept out of the table is said to be so, never "saved". A play preview
// started during the wait is a game the player began: the game stays.
TEST(ApplicationModes, AWayOutTellsWhatBecameOfEveryScoreItFiledOrWaitedFor)
{
    enum Case
    {
        // F12 while an earlier score's post is held, then the level played is finished.
        FINISHED_DURING_WAIT,
        // The held post is an earlier score's; the last one goes nowhere online.
        NOT_THE_LAST,
        // Left at its page, then kept out by another game's scores before the way out files it.
        KEPT_OUT,
        // A failed Ready, then kept out by another game's scores as the next Ready files it.
        KEPT_OUT_AT_READY,
        // The editor's play preview started during the wait.
        PREVIEW
    };
    const struct
    {
        Case what;
        // Scores may go online.
        bool online;
    } cases[] = {{FINISHED_DURING_WAIT, true}, {NOT_THE_LAST, true}, {KEPT_OUT, false},
                 {KEPT_OUT_AT_READY, false}, {PREVIEW, true}};
    const int KEY_P = 80;
    const std::string waiting = "Posting the new high-score online before leaving.. (again to leave now)";
    const std::string leaving = "Leaving.. (again to leave now)";
    const std::string keptOut =
        "The new high-score is not saved here: another game's better scores fill the table";
    const int noticeTicks = static_cast<int>(game::Application::EXIT_NOTICE_SECONDS / 0.025f);
    const int waitTicks = static_cast<int>(game::Application::EXIT_POST_WAIT_SECONDS / 0.025f);
    for (const auto& scene : cases)
    {
        SCOPED_TRACE(scene.what);
        UserFolder folder;
        PostService service("200 OK", PostService::HOLD);
        folder.writeTestConfiguration({{"network/highscoresurl", service.url()},
                                       {"network/onlinehighscores", scene.online ? "true" : "false"}});
        brix::File::createDirectory(folder.file("levels"));
        test::writeFile(folder.file("levels/mine.xml"), ownLevel("Mine"));
        const std::string table = folder.file("highscores.xml");
        const auto holds = [&](const std::string& name)
        { return test::readFile(table).find("<name>" + name + "</name>") != std::string::npos; };
        // Another game on the folder saves five scores no run here beats.
        const auto betterScores = [&](const std::string& key)
        {
            brix::HighScoreManager other(table, "", 1, 5, "", 0);
            for (int best = 1; best <= 5; ++best)
            {
                brix::HighScore score;
                score.level = key;
                score.score = 1000000 * best;
                other.add(score, false);
                ASSERT_TRUE(other.finalize("Other"));
            }
        };
        std::string firstScore;
        // Ticks run since the way out began to tell.
        int toldTicks = 0;
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        const auto read = [&]
                        {
                            std::list<brix::HighScore> scores;
                            return game.getHighScoreManager()->getOnlineHighScores(
                                       game.getPlayerManager()->getScoreKey(), scores) ==
                                   brix::HighScoreManager::STATUS_AVAILABLE;
                        };
                        game.item("sp", "level")->setValue(std::string("mine"));
                        game.getMenu()->show("sp");
                        ASSERT_EQ("newscore", completeOwnRun(game,
                                                             [&]
                                                             {
                                                                 if (scene.online)
                                                                     EXPECT_TRUE(runUntil(game, read));
                                                             }));
                        // The page names the score and where it ranks.
                        firstScore = std::to_string(game.getHighScoreManager()->getPendingScore().score);
                        EXPECT_EQ("Score " + firstScore + ", rank 1 of the local high-scores",
                                  row(game, "newscore", "score")->getTitle());
                        if (scene.what == FINISHED_DURING_WAIT)
                        {
                            game.runTicks(40);
                            game.screenshot(screenFolder(folder) + "/newscore-rank.png");
                        }
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        if (game.currentPage() != "newscore")
                            return;
                        game.item("newscore", "name")->setValue(std::string("First"));
                        const std::string key = game.getHighScoreManager()->getPendingScore().level;
                        if (scene.what == KEPT_OUT)
                        {
                            game.press(test::KEY_ESCAPE);
                            game.runTicks(1);
                            EXPECT_TRUE(hasMessage(game, "New high-score not saved yet: it is saved as 'First' "
                                                         "with the next one, or when the game ends"));
                            betterScores(key);
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            // Told, and the line that said it waits is gone.
                            EXPECT_EQ((std::vector<std::string>{keptOut, leaving}), messages(game));
                            // Drawn once the menu has settled.
                            game.runTicks(toldTicks = 40);
                            game.screenshot(screenFolder(folder) + "/exit-kept-out.png");
                            return;
                        }
                        if (scene.what == KEPT_OUT_AT_READY)
                        {
                            ASSERT_TRUE(brix::File::createDirectory(table));
                            activate(game, "newscore", "ready");
                            EXPECT_EQ("newscore", game.currentPage());
                            ASSERT_EQ(0, rmdir(table.c_str()));
                            betterScores(key);
                            activate(game, "newscore", "ready");
                            EXPECT_EQ("highscore", game.currentPage());
                            EXPECT_FALSE(hasMessage(game, "High-score saved"));
                            EXPECT_TRUE(hasMessage(game, keptOut)) << testing::PrintToString(messages(game));
                            EXPECT_EQ("5|Other|1000k [1]", shown(game, "highscore", "score4"));
                            game.runTicks(40);
                            game.screenshot(screenFolder(folder) + "/highscore-kept-out.png");
                            return;
                        }
                        activate(game, "newscore", "ready");
                        // Its post is held by the service.
                        ASSERT_TRUE(runUntil(game, [&] { return !service.posted().empty(); }));
                        if (scene.what == NOT_THE_LAST)
                        {
                            // The next score goes nowhere online.
                            game.getConfiguration().setBoolean("network/onlinehighscores", false);
                            game.getMenu()->show("sp");
                            ASSERT_EQ("newscore", completeOwnRun(game, [] {}));
                            activate(game, "newscore", "ready");
                            EXPECT_TRUE(holds("Tester"));
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            EXPECT_TRUE(hasMessage(game, waiting));
                            return;
                        }
                        if (scene.what == PREVIEW)
                        {
                            game.getMenu()->show("levels");
                            game.item("levels", "level")->setValue(std::string("mine"));
                            activate(game, "levels", "edit");
                            ASSERT_EQ(game::Application::MODE_EDITOR, game.getGameMode());
                            ASSERT_FALSE(game.getMenu()->isVisible());
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            EXPECT_TRUE(hasMessage(game, waiting));
                            game.press(KEY_P);
                            game.runTicks(waitTicks + noticeTicks + 40);
                            EXPECT_TRUE(game.isRunning());
                            EXPECT_TRUE(game.getLevelEditor() && game.getLevelEditor()->isPreviewRunning());
                            // The next way out ends the preview and the game, once the post went.
                            service.release();
                            game.press(test::KEY_F12);
                            EXPECT_TRUE(runUntil(game, [&] { return !game.isRunning(); }));
                            return;
                        }
                        // Played again, and F12 pressed in the level.
                        game.getMenu()->show("sp");
                        activate(game, "sp", "ready");
                        game::Client* client = game.getClient(0);
                        ASSERT_TRUE(runUntil(
                            game, [&] { return client->getConnectionState() == game::Client::STATE_IN_MATCH; }));
                        game.press(test::KEY_F12);
                        game.runTicks(1);
                        EXPECT_TRUE(hasMessage(game, waiting));
                        // The level is finished while the way out waits: its score is filed, and
                        // its post waits behind the one held.
                        game::Player* player = game.getPlayerManager()->getPlayer(client->getPlayerIndex());
                        ASSERT_NE(nullptr, player);
                        game.getEventDispatcher()->post(game::EventDispatcher::ExitReached,
                                                        static_cast<int>(player->getEntityId()), 0, "");
                        ASSERT_TRUE(runUntilStill(game, [&] { return holds("Tester"); }));
                        EXPECT_EQ(2u, game.getHighScoreManager()->getPostingScores().size());
                        EXPECT_TRUE(game.isRunning());
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        if (!game.isRunning() || scene.what == KEPT_OUT || scene.what == KEPT_OUT_AT_READY)
                            return;
                        EXPECT_TRUE(runUntil(game, [&] { return hasMessage(game, leaving); }));
                        std::vector<std::string> told = {"The new high-score " + firstScore +
                                                         " is saved here; online it is not confirmed"};
                        if (scene.what == FINISHED_DURING_WAIT)
                        {
                            std::list<brix::HighScore> scores;
                            game.getHighScoreManager()->getLocalHighScores(
                                game.getPlayerManager()->getScoreKey(), scores);
                            ASSERT_EQ(2u, scores.size());
                            const brix::HighScore& second =
                                scores.front().name == "Tester" ? scores.front() : scores.back();
                            told.push_back("The new high-score " + std::to_string(second.score) +
                                           " is saved here but not online");
                            game.screenshot(screenFolder(folder) + "/exit-scores-told.png");
                        }
                        told.push_back(leaving);
                        const std::vector<std::string> shown = messages(game);
                        ASSERT_LE(told.size(), shown.size()) << testing::PrintToString(shown);
                        EXPECT_EQ(told, std::vector<std::string>(shown.end() - told.size(), shown.end()));
                    });
                game.then(
                    [&](GameRun& game)
                    {
                        if (!game.isRunning())
                            return;
                        if (scene.what == KEPT_OUT_AT_READY)
                        {
                            // Told at Ready already: the way out has nothing to wait for or tell.
                            game.press(test::KEY_F12);
                            game.runTicks(1);
                            EXPECT_FALSE(game.isRunning());
                            return;
                        }
                        // Told for a moment, with the game drawing, and then the game ends.
                        game.runTicks(noticeTicks - 30 - toldTicks);
                        EXPECT_TRUE(game.isRunning());
                        game.runTicks(40);
                        EXPECT_FALSE(game.isRunning());
                    });
                game.wait(10);
            });
        EXPECT_TRUE(outcome.endedByGame);
        EXPECT_EQ(scene.what != KEPT_OUT && scene.what != KEPT_OUT_AT_READY, holds("First"));
    }
}
} // namespace

namespace
{
// The joining side of the hosted match below, run as a process of its own: it finds the
// match through the browse page, joins it and stays until the host ends the match.
TEST(ApplicationModes, DISABLED_JoinerProcess)
{
    const char* maker = std::getenv("KORVANE_TEST_MATCH_MAKER");
    ASSERT_NE(nullptr, maker);
    UserFolder user;
    // A name that would start the score column of the host's scoreboard.
    user.writeTestConfiguration({{"player1/name", "Joiner|9999999"}, {"network/announceserver", maker}});
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    activate(game, "join", "browse");
                    game.getMenu()->show("browse");
                    game::MatchBrowser* browser = game.getMatchBrowser();
                    ASSERT_TRUE(runUntil(
                        game,
                        [&]
                        {
                            if (browser->getListState() != game::ListBrowser::STATE_REFRESHING &&
                                browser->getItemCount() == 0)
                                browser->refresh();
                            return browser->getItemCount() == 1;
                        },
                        4000));
                    EXPECT_EQ("Browse online matches", pageTitle(game, "browse"));
                    EXPECT_EQ("Split arena|arena|2/4 [0]", shown(game, "browse", "match0"));
                    EXPECT_EQ(" [3]", shown(game, "browse", "match1"));
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/match-browser.png"); });
            game.then(
                [&](GameRun& game)
                {
                    activate(game, "browse", "match0");
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_EQ("ready", game.currentItem());
                    EXPECT_EQ("127.0.0.1", game.item("join", "address")->getValue());
                    activate(game, "join", "ready");
                    EXPECT_EQ(3u, game.getGameMode());
                    EXPECT_FALSE(game.getPlayerManager()->isAuthoritative());
                    ASSERT_TRUE(runUntil(
                        game,
                        [&]
                        { return game.getClient(0)->getConnectionState() == game::Client::STATE_IN_MATCH; },
                        3000));
                    // The host's two players and this one.
                    ASSERT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             std::vector<game::Player*> players;
                                             game.getPlayerManager()->getPlayers(players);
                                             return players.size() == 3;
                                         }));
                    // The host moves the match to a level of its own: downloaded, it is offered
                    // at once for single play and for editing.
                    ASSERT_TRUE(runUntil(
                        game, [&] { return game.getPlayerManager()->getLevelName() == "hostroom"; }, 6000));
                    EXPECT_EQ("Host room", game.getLevel()->getTitle());
                    // Listed before it, the new level leaves the choice where it was.
                    EXPECT_EQ("sp01", game.item("sp", "level")->getValue());
                    for (const char* page : {"sp", "levels"})
                    {
                        game.item(page, "level")->setValue(std::string("hostroom"));
                        EXPECT_EQ("hostroom", game.item(page, "level")->getValue()) << page;
                    }
                    // The host's end drops this game back to its menu, saying why, with
                    // nothing of the match left.
                    ASSERT_TRUE(runUntil(
                        game, [&] { return game.getGameMode() == 0u; }, 6000));
                    EXPECT_EQ("main", game.currentPage());
                    EXPECT_TRUE(hasMessage(game, "Disconnected from server (Server shutdown)"));
                    EXPECT_EQ(game::Application::INPUT_MENU + 0u,
                              game.getInputManager()->getListenerEnableMask());
                    EXPECT_EQ(game::PlayerManager::NoMatch, game.getPlayerManager()->getMatchState());
                    std::vector<game::Player*> players;
                    game.getPlayerManager()->getPlayers(players);
                    EXPECT_TRUE(players.empty());
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
}

TEST(ApplicationModes, HostsSplitScreenAndAProcessJoinsThroughTheMatchBrowser)
{
    test::MatchMakerService service;
    ASSERT_TRUE(service.process.isRunning());
    const std::string maker = "127.0.0.1:" + std::to_string(service.port);
    UserFolder user;
    user.writeTestConfiguration({{"network/announceserver", maker}});
    brix::File::createDirectory(user.file("levels"));
    std::string room = level("Host room", "spstart");
    room.insert(room.find("</points>"),
                "<point><type>special</type><position>0 0 0</position><name>mpstart</name>"
                "</point><point><type>block</type><position>0 -0.5 0</position>"
                "<name>techfloor</name></point>");
    test::writeFile(user.file("levels/hostroom.xml"), room);
    pid_t joiner = 0;
    std::string hostedPort;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    game.getMessageDisplay()->clear();
                    // A port outside the UDP range fails visibly, and hosts nothing.
                    game.item("host", "level")->setValue(std::string("arena"));
                    game.item("host", "port")->setValue(std::string("70000"));
                    EXPECT_FALSE(game.hostMatch());
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_FALSE(game.getServer()->isStarted());
                    EXPECT_EQ(
                        std::vector<std::string>{"Host port '70000' is not a port number from 1 to 65535"},
                        messages(game));

                    hostedPort = std::to_string(test::freeUdpPort());
                    game.item("host", "port")->setValue(hostedPort);
                    game.item("host", "name")->setValue(std::string("Split arena"));
                    game.item("host", "splitscreen")->setIndex(1);
                    game.item("host", "players")->setValue(4);
                    game.item("host", "scorelimit")->setValue(15000);
                    activate(game, "host", "ready");
                    ASSERT_EQ(2u, game.getGameMode());
                    EXPECT_FALSE(game.getMenu()->isVisible());
                    EXPECT_EQ("arena", game.item("restart", "level")->getValue());
                    EXPECT_EQ(15000, game.item("restart", "scorelimit")->getValueAsInteger());
                    EXPECT_EQ(4u, game.getServer()->getSlotCount());
                    EXPECT_TRUE(game.getClient(1)->isLocal());

                    setenv("KORVANE_TEST_MATCH_MAKER", maker.c_str(), 1);
                    joiner = fork();
                    if (joiner == 0)
                    {
                        execl("/proc/self/exe", "korvane_tests",
                              "--gtest_filter=ApplicationModes.DISABLED_JoinerProcess",
                              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
                        _exit(127);
                    }
                    ASSERT_GT(joiner, 0);
                    ASSERT_TRUE(runUntil(
                        game,
                        [&]
                        {
                            std::vector<game::Player*> players;
                            game.getPlayerManager()->getPlayers(players);
                            return players.size() == 3 &&
                                   game.getServer()->getSlotState(2) == game::Server::SLOT_IN_MATCH;
                        },
                        6000));
                    // The match moves to a level of this host's own, which the joiner downloads:
                    // the level this host plays, also when its file is rewritten meanwhile.
                    game.item("restart", "level")->setValue(std::string("hostroom"));
                    activate(game, "restart", "ready");
                    std::string rewritten = room;
                    rewritten.replace(rewritten.find("Host room"), 9, "Another room");
                    test::writeFile(user.file("levels/hostroom.xml"), rewritten);
                    EXPECT_EQ("Host room", game.getLevel()->getTitle());
                    ASSERT_TRUE(runUntil(
                        game,
                        [&] { return game.getServer()->getSlotState(2) == game::Server::SLOT_IN_MATCH; },
                        6000));

                    // Tab opens the scoreboard: three players, the fourth slot free, the rest empty.
                    game.press(test::KEY_TAB);
                    ASSERT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
                    EXPECT_EQ("scoreboard", game.currentPage());
                    EXPECT_FALSE(game.isPaused());
                    // Rank, name and score, as the menu splits the row into its columns.
                    std::vector<std::string> names;
                    for (int i = 0; i < 3; ++i)
                    {
                        const std::vector<std::string> columns = Ogre::StringUtil::split(
                            row(game, "scoreboard", "player" + std::to_string(i))->getTitle(), "|");
                        ASSERT_EQ(3u, columns.size());
                        EXPECT_EQ(std::to_string(i + 1), columns[0]);
                        names.push_back(columns[1]);
                        EXPECT_EQ("0", columns[2]);
                        EXPECT_EQ("Kills 0, vials 0",
                                  row(game, "scoreboard", "player" + std::to_string(i))->getDescription());
                    }
                    std::sort(names.begin(), names.end());
                    EXPECT_EQ((std::vector<std::string>{"Joiner\u00a69999999", "Player 2", "Tester"}), names);
                    EXPECT_EQ("4|-|- [3]", shown(game, "scoreboard", "player3"));
                    EXPECT_EQ(" [3]", shown(game, "scoreboard", "player4"));
                    EXPECT_EQ(" [3]", shown(game, "scoreboard", "player7"));
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/scoreboard.png"); });
            game.then(
                [&](GameRun& game)
                {
                    // Open, it follows the match: the second player's new name shows at once.
                    game.getConfiguration().setString("player2/name", "Second");
                    EXPECT_TRUE(runUntil(game,
                                         [&]
                                         {
                                             for (int i = 0; i < 3; ++i)
                                                 if (row(game, "scoreboard", "player" + std::to_string(i))
                                                         ->getTitle()
                                                         .find("|Second|") != std::string::npos)
                                                     return true;
                                             return false;
                                         }));
                    // Tab again closes it; over a hosted match the menu never pauses.
                    game.press(test::KEY_TAB);
                    ASSERT_TRUE(runUntil(game, [&] { return !game.getMenu()->isVisible(); }));
                    game.openMenu("");
                    EXPECT_FALSE(game.isPaused());
                    EXPECT_EQ(0, game.item("mp", "restart")->getState());
                    // The host ends its game; the joiner leaves once it is back at its menu.
                    activate(game, "main", "abort");
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_EQ("main", game.currentPage());
                    EXPECT_EQ(brix::OgreMenuItem::STATE_DISABLED, game.item("main", "abort")->getState())
                        << "no game left to end";
                    int status = -1;
                    runUntil(
                        game, [&] { return waitpid(joiner, &status, WNOHANG) == joiner; }, 6000);
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    joiner = 0;
                });
        },
        {"--no-update-check"});
    if (joiner > 0)
    {
        kill(joiner, SIGKILL);
        waitpid(joiner, nullptr, 0);
    }
    EXPECT_EQ(0, outcome.result);

    // The next start's host page offers the port and the split screen of the match hosted.
    std::string port, splitScreen;
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    port = game.item("host", "port")->getValue();
                    splitScreen = game.item("host", "splitscreen")->getValue();
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(hostedPort, port);
    EXPECT_EQ("On", splitScreen);
}
} // namespace

namespace
{
// The host page never opens on a level it would refuse to host, whose name sorts first here, but
// on the first it can host, and after a match on the level last hosted.
TEST(ApplicationModes, HostPageOpensOnTheLastLevelHostedOrTheFirstItCanHost)
{
    UserFolder user;
    user.writeTestConfiguration();
    brix::File::createDirectory(user.file("levels"));
    test::writeFile(user.file("levels/Castle (v2).xml"), level("Castle", "mpstart"));
    test::writeFile(user.file("levels/zone.xml"), level("Zone", "mpstart"));
    std::vector<std::string> opened;
    for (int run = 0; run < 2; ++run)
    {
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        opened.push_back(game.item("host", "level")->getValue());
                        if (run > 0)
                            return;
                        game.item("host", "level")->setValue(std::string("zone"));
                        // A level that arrives meanwhile, first in the list, leaves the choice as it is.
                        test::writeFile(user.file("levels/aardvark.xml"), level("Aardvark", "mpstart"));
                        game.getLevel()->updateLevelCache();
                        game.runTicks(1);
                        game.item("restart", "level")->setValue(std::string("aardvark"));
                        EXPECT_EQ("aardvark", game.item("restart", "level")->getValue());
                        EXPECT_EQ("zone", game.item("host", "level")->getValue());
                        game.item("host", "port")->setValue(std::to_string(test::freeUdpPort()));
                        activate(game, "host", "ready");
                        EXPECT_EQ(2u, game.getGameMode());
                        game.endGame();
                    });
            },
            {"--no-update-check"});
        EXPECT_EQ(0, outcome.result);
    }
    EXPECT_EQ((std::vector<std::string>{"arena", "zone"}), opened);
}
} // namespace

namespace
{
TEST(ApplicationModes, FailedStartsFunctionKeysAndScreenshotsReportThemselves)
{
    UserFolder user;
    user.writeTestConfiguration();
    // A level whose name the joiners refuse, and one whose file stops reading once listed.
    brix::File::createDirectory(user.file("levels"));
    test::writeFile(user.file("levels/Castle (v2).xml"), level("Castle", "mpstart"));
    test::writeFile(user.file("levels/wreck.xml"), level("Wreck", "mpstart"));
    test::writeFile(user.file("levels/ruin.xml"), level("Ruin", "spstart"));
    // A port another program holds.
    brix::UDPSocket taken;
    const unsigned short takenPort = test::freeUdpPort();
    const std::vector<std::string> reason{"Invalid server address: 300.0.0.1:26001"};
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    game.getMessageDisplay()->clear();
                    // An unknown level starts nothing, and says which.
                    static_cast<brix::OgreMenuListItem*>(game.item("restart", "level"))
                        ->setValues({"nowhere"});
                    game.restartMatch();
                    EXPECT_EQ(
                        std::vector<std::string>{"Unable to restart multiplayer game with level 'nowhere', "
                                                 "see application.log for details"},
                        messages(game));
                    game.getMessageDisplay()->clear();
                    static_cast<brix::OgreMenuListItem*>(game.item("sp", "level"))->setValues({"nowhere"});
                    game.startSinglePlayer(false);
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_FALSE(game.getServer()->isStarted());
                    EXPECT_EQ(
                        std::vector<std::string>{"Unable to start single player game with level 'nowhere', "
                                                 "see application.log for details"},
                        messages(game));

                    game.getMessageDisplay()->clear();
                    game.onEvent(game::EventDispatcher::MenuCommand, 7, 0, "");
                    EXPECT_TRUE(messages(game).empty()) << "F7 only while joined";
                    game.onEvent(game::EventDispatcher::MenuCommand, 6, 0, "");
                    EXPECT_EQ(
                        std::vector<std::string>{"Network TX: 0 B (0 B/s) 0 P (0 P/s)  RX: 0 B (0 B/s) 0 P "
                                                 "(0 P/s)"},
                        messages(game));

                    game.getMessageDisplay()->clear();
                    game.onEvent(game::EventDispatcher::MenuCommand, 4, 0, "");
                    EXPECT_TRUE(game.isRunning()) << "F4 only with a newer version known";
                    game.onEvent(game::EventDispatcher::MenuCommand, 5, 0, "");
                    ASSERT_EQ(1u, messages(game).size());
                    const std::string statistics = messages(game)[0];
                    EXPECT_EQ(0u, statistics.find("FPS: ")) << statistics;
                    for (const char* field : {" triangles: ", " batches: ", " mem: "})
                        EXPECT_NE(std::string::npos, statistics.find(field)) << statistics;

                    // Two screenshots in the same second are two files.
                    game.onEvent(game::EventDispatcher::MenuCommand, 9, 0, "");
                    game.onEvent(game::EventDispatcher::MenuCommand, 9, 0, "");
                });
            // A join the host refused never got in: it could not join, back at the join page. A join
            // that reached its host and ended there leads to the main menu; it leaves nothing that
            // takes the next join's failure there too.
            game.then(
                [&](GameRun& game)
                {
                    game::EventDispatcher events;
                    game::PlayerManager players;
                    game::Server host;
                    host.initialize(&events, &players, nullptr, nullptr);
                    const unsigned short port = test::freeUdpPort();
                    ASSERT_TRUE(host.start(2, port, "secret", "", "", 0));
                    game.setBeforeTicks(
                        [&]
                        {
                            host.tick();
                            host.update();
                        });
                    game.getMessageDisplay()->clear();
                    game.item("join", "address")->setValue(std::string("127.0.0.1"));
                    game.item("join", "port")->setValue(std::to_string(port));
                    activate(game, "join", "ready");
                    EXPECT_TRUE(runUntil(game, [&] { return game.getGameMode() == 0u; }));
                    EXPECT_EQ("join", game.currentPage());
                    const std::string address = "127.0.0.1:" + std::to_string(port);
                    EXPECT_EQ((std::vector<std::string>{"Connecting to " + address + "..",
                                                        "Unable to join " + address + " (Wrong password)"}),
                              messages(game));
                    game.item("join", "password")->setValue(std::string("secret"));
                    activate(game, "join", "ready");
                    EXPECT_TRUE(runUntil(
                        game, [&]
                        { return game.getClient(0)->getNetworkState() == brix::NetworkManager::CONNECTED; }));
                    host.stop();
                    EXPECT_TRUE(runUntil(game, [&] { return game.getGameMode() == 0u; }));
                    game.setBeforeTicks({});
                    EXPECT_EQ("main", game.currentPage());
                    game.item("join", "port")->setValue(std::string("26001"));
                    game.item("join", "password")->setValue(std::string());
                });
            // A join that cannot even be tried says why, back at the join page with the address to
            // mend, and the reason stays past a line's lifetime until the player acts.
            game.then(
                [&](GameRun& game)
                {
                    game.getMessageDisplay()->clear();
                    game.getMenu()->show("join");
                    game.item("join", "address")->setValue(std::string("300.0.0.1"));
                    activate(game, "join", "ready");
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_EQ("address", game.currentItem());
                    EXPECT_EQ(reason, messages(game));
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/join-bad-address.png"); });
            game.then(
                [&](GameRun& game)
                {
                    const unsigned int lifetime =
                        static_cast<unsigned int>(game::Application::MESSAGE_SECONDS * 1000);
                    test::pollFor([&] { game.updateGame(1, 0.025f, 0.0f); }, lifetime + 500, 10);
                    EXPECT_EQ(reason, messages(game));
                    // Once the player acts at the menu, it goes as any line goes.
                    activate(game, "main", "mp");
                    EXPECT_TRUE(runUntil(
                        game, [&] { return messages(game).empty(); }, (lifetime + 5000) / 10));
                });
            // Over a game in play, what the join and host pages refuse is refused before the game is
            // touched: the page stays open over it, paused as it was, the line names what was
            // refused and the cursor is on it. Ready says, before it is pressed, that it ends the
            // game; what the host page finds only by opening the port ends it, and names the port.
            game.then(
                [&](GameRun& game)
                {
                    // The list the first step left holds no level.
                    static_cast<brix::OgreMenuListItem*>(game.item("sp", "level"))->setValues({"sp01"});
                    game.getMenu()->show("sp");
                    activate(game, "sp", "ready");
                    ASSERT_TRUE(runUntil(
                        game, [&]
                        { return game.getClient(0)->getConnectionState() == game::Client::STATE_IN_MATCH; }));
                    EXPECT_TRUE(row(game, "join", "ready")->getDescription().empty()) << "no game in play";
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
                    EXPECT_EQ("Ends the game in play, then asks the host to join",
                              row(game, "join", "ready")->getDescription());
                    EXPECT_EQ("Ends the game in play, then starts the match",
                              row(game, "host", "ready")->getDescription());
                    game.getMenu()->show("join");
                    game.getMenu()->getPage("join")->setCurrentItem("ready");
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/join-ends-game.png"); });
            game.then(
                [&](GameRun& game)
                {
                    struct TRefusal
                    {
                        const char* page;
                        const char* item;
                        std::string value;
                        const char* refused; // the item the cursor goes to
                        std::string line;
                    };
                    const std::string portLine = "' is not a port number from 1 to 65535";
                    const std::vector<TRefusal> refusals = {
                        {"join", "port", "0", "port", "Server port '0" + portLine},
                        {"join", "port", "", "port", "Server port '" + portLine},
                        {"join", "port", "65536", "port", "Server port '65536" + portLine},
                        {"join", "port", "26001", "", ""},
                        {"join", "address", "300.0.0.1", "address", "Invalid server address: 300.0.0.1:26001"},
                        {"host", "port", "0", "port", "Host port '0" + portLine},
                        {"host", "port", "65536", "port", "Host port '65536" + portLine},
                        {"host", "port", "", "port", "Host port '" + portLine},
                        {"host", "port", "26001", "", ""},
                        {"host", "level", "Castle (v2)", "level", "Level 'Castle (v2)' cannot be hosted"},
                        {"host", "level", "wreck", "level",
                         "Unable to start a multiplayer game with level 'wreck', see application.log for details"},
                        {"join", "address", "", "address", "Please enter the address of the host to join"},
                    };
                    // Listed while it read, the level no longer does.
                    test::writeFile(user.file("levels/wreck.xml"), "<level><points>");
                    for (const TRefusal& refusal : refusals)
                    {
                        game.item(refusal.page, refusal.item)->setValue(refusal.value);
                        ASSERT_EQ(refusal.value, game.item(refusal.page, refusal.item)->getValue());
                        if (refusal.line.empty())
                            continue;
                        game.getMessageDisplay()->clear();
                        game.getMenu()->show(refusal.page);
                        activate(game, refusal.page, "ready");
                        game.runTicks(1);
                        const std::string what = std::string(refusal.page) + " " + refusal.item + " '" +
                                                 refusal.value + "'";
                        EXPECT_EQ(1u, game.getGameMode()) << what;
                        EXPECT_TRUE(game.isPaused()) << what;
                        EXPECT_EQ(game::Client::STATE_IN_MATCH, game.getClient(0)->getConnectionState()) << what;
                        EXPECT_EQ(refusal.page, game.currentPage()) << what;
                        EXPECT_EQ(refusal.refused, game.currentItem()) << what;
                        ASSERT_EQ(1u, messages(game).size()) << what;
                        EXPECT_EQ(0u, messages(game)[0].find(refusal.line)) << what << ": " << messages(game)[0];
                    }
                    // A level found not to read is listed no more.
                    EXPECT_NE("wreck", game.item("host", "level")->getValue());
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/join-empty-address.png"); });
            game.then(
                [&](GameRun& game)
                {
                    // So is single player's level that no longer reads, while the list still offers it.
                    test::writeFile(user.file("levels/ruin.xml"), "<level><points>");
                    static_cast<brix::OgreMenuListItem*>(game.item("sp", "level"))->setValues({"sp01", "ruin"});
                    game.item("sp", "level")->setValue(std::string("ruin"));
                    game.getMessageDisplay()->clear();
                    game.getMenu()->show("sp");
                    activate(game, "sp", "ready");
                    game.runTicks(1);
                    EXPECT_EQ(1u, game.getGameMode());
                    EXPECT_TRUE(game.isPaused());
                    EXPECT_EQ(game::Client::STATE_IN_MATCH, game.getClient(0)->getConnectionState());
                    EXPECT_EQ("sp", game.currentPage());
                    EXPECT_EQ("level", game.currentItem());
                    EXPECT_EQ(std::vector<std::string>{"Unable to start single player game with level 'ruin', "
                                                       "see application.log for details"},
                              messages(game));
                    EXPECT_NE("ruin", game.item("sp", "level")->getValue());
                });
            game.then(
                [&](GameRun& game)
                {
                    game.item("join", "address")->setValue(std::string("127.0.0.1"));
                    game.getMessageDisplay()->clear();
                    game.item("host", "port")->setValue(std::string("0"));
                    game.getMenu()->show("host");
                    activate(game, "host", "ready");
                    EXPECT_EQ("port", game.currentItem());
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/host-refused-port.png"); });
            game.then(
                [&](GameRun& game)
                {
                    // Joining over the game in play: the page stays open while the host is asked, the
                    // game no longer paused; the match's start would close it.
                    game.getMenu()->show("join");
                    game.getMessageDisplay()->clear();
                    game.item("join", "port")->setValue(std::string("65535"));
                    activate(game, "join", "ready");
                    game.runTicks(1);
                    EXPECT_EQ(3u, game.getGameMode());
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_TRUE(game.getMenu()->isVisible() && !game.isPaused());
                    EXPECT_EQ(std::vector<std::string>{"Connecting to 127.0.0.1:65535.."}, messages(game));
                    game.endGame();
                    EXPECT_TRUE(
                        runUntil(game, [&]
                                 { return hasMessage(game, "Disconnected from server (Client shutdown)"); }));
                    // Another program holds the port: found only once the game in play has ended, as
                    // the page says, and named.
                    ASSERT_TRUE(taken.open(takenPort));
                    game.getMessageDisplay()->clear();
                    game.item("host", "port")->setValue(std::to_string(takenPort));
                    game.getMenu()->show("host");
                    activate(game, "host", "ready");
                    EXPECT_EQ("host", game.currentPage());
                    EXPECT_EQ(std::vector<std::string>{"Unable to start server on port " +
                                                       std::to_string(takenPort) +
                                                       ", see application.log for details"},
                              messages(game));
                });
            game.wait(60);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/host-port-taken.png"); });
            game.then(
                [&](GameRun& game)
                {
                    taken.close();
                    game.openMenu("join");
                });
            // A join to a port where nobody answers says so, made no connection to lose, and
            // leads back to the join page.
            game.then(
                [&](GameRun& game)
                {
                    // Port 0 is no host's port: refused at the page, with the port to mend.
                    game.getMessageDisplay()->clear();
                    game.item("join", "address")->setValue(std::string("127.0.0.1"));
                    game.item("join", "port")->setValue(std::string("0"));
                    activate(game, "join", "ready");
                    EXPECT_EQ(0u, game.getGameMode());
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_EQ("port", game.currentItem());
                    EXPECT_EQ(
                        std::vector<std::string>{"Server port '0' is not a port number from 1 to 65535"},
                        messages(game));
                    game.getMessageDisplay()->clear();
                    // Blanks typed around the address are no part of it.
                    const std::string silent = "127.0.0.1:" + std::to_string(test::freeUdpPort());
                    game.item("join", "address")->setValue(std::string(" 127.0.0.1 "));
                    game.item("join", "port")->setValue(silent.substr(silent.find(':') + 1));
                    activate(game, "join", "ready");
                    EXPECT_EQ(3u, game.getGameMode());
                    // The page works while the host is asked.
                    EXPECT_TRUE(game.getMenu()->isVisible());
                    EXPECT_EQ("join", game.currentPage());
                });
            game.wait(30);
            game.then([&](GameRun& game) { game.screenshot(screenFolder(user) + "/join-asking.png"); });
            game.then(
                [&](GameRun& game)
                {
                    const std::string silent = "127.0.0.1:" + game.item("join", "port")->getValue();
                    EXPECT_TRUE(runUntil(
                        game, [&] { return game.getGameMode() == 0u; }, 2000));
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_EQ((std::vector<std::string>{"Connecting to " + silent + "..",
                                                        "Unable to connect to " + silent +
                                                            " (host did not answer)"}),
                              messages(game));
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
    std::vector<std::string> shots;
    if (DIR* folder = opendir(user.file("screenshots").c_str()))
    {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                shots.push_back(entry->d_name);
        closedir(folder);
    }
    std::sort(shots.begin(), shots.end());
    ASSERT_EQ(2u, shots.size());
    // Unless the clock turned to the next second in between.
    if (shots[0].size() == 30u && shots[1].size() == 32u)
    {
        EXPECT_EQ(shots[0].substr(0, 26) + "-2.png", shots[1]);
    }
}
} // namespace

namespace
{
// Nothing the player does waits on a name server. The first frame comes while the match maker's
// name is still looked up for the settings, and a change of them is taken at once; a join to a host's name
// goes on at once, its frames drawn while the answer is held, and Escape opens the menu over it, from which
// leaving ends it for good. A name nobody knows is said so, back at the menu.
TEST(ApplicationModes, NameLookupsHoldNoFrameOfTheStartOrTheJoin)
{
    test::HeldLookups names;
    UserFolder user;
    user.writeTestConfiguration({{"network/announceserver", "maker.held.test:4000"},
                                 {"network/punchthroughserver", "maker.held.test:4000"}});
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    // The announce and the two punch-through settings.
                    EXPECT_TRUE(names.awaitWaiting("maker.held.test", 3, 10000));
                    names.answer("maker.held.test", test::LOOPBACK);
                    // And so is a change of them.
                    game.getConfiguration().setString("network/announceserver", "other.held.test:4000");
                    EXPECT_TRUE(names.awaitWaiting("other.held.test", 1, 10000));
                    names.answer("other.held.test", test::LOOPBACK);

                    game.getMessageDisplay()->clear();
                    game.getMenu()->show("join");
                    game.item("join", "address")->setValue(std::string("host.held.test"));
                    game.item("join", "port")->setValue(std::string("26001"));
                    activate(game, "join", "ready");
                    EXPECT_EQ(3u, game.getGameMode());
                    EXPECT_EQ(std::vector<std::string>{"Looking up host.held.test.."}, messages(game));
                    ASSERT_TRUE(names.awaitWaiting("host.held.test", 1, 10000));
                    game.runTicks(40);
                    EXPECT_EQ(3u, game.getGameMode());
                    // The join page stays while the host is asked; Escape closes it, and opens the
                    // menu again.
                    EXPECT_EQ("join", game.currentPage());
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(
                        game, [&] { return !game.getMenu()->isVisible(); }, 100));
                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(
                        game, [&] { return game.getMenu()->isVisible(); }, 100));
                    EXPECT_EQ("main", game.currentPage());
                    EXPECT_EQ(1u, names.waiting("host.held.test"));
                    activate(game, "main", "abort");
                    EXPECT_EQ(0u, game.getGameMode());
                    names.answer("host.held.test", test::LOOPBACK);
                    ASSERT_TRUE(names.awaitWaiting("host.held.test", 0, 10000));
                    game.runTicks(40);
                    EXPECT_EQ(brix::NetworkManager::DISCONNECTED, game.getClient(0)->getNetworkState());
                    EXPECT_TRUE(messages(game).empty()) << ::testing::PrintToString(messages(game));

                    // A name nobody knows leads back to the join page, the name there to mend.
                    game.item("join", "address")->setValue(std::string("gone.held.test"));
                    activate(game, "join", "ready");
                    names.refuse("gone.held.test");
                    ASSERT_TRUE(runUntil(
                        game, [&] { return game.getGameMode() == 0; }, 600));
                    EXPECT_EQ("join", game.currentPage());
                    EXPECT_EQ("address", game.currentItem());
                    EXPECT_EQ("gone.held.test", game.item("join", "address")->getValue());
                    EXPECT_TRUE(
                        hasMessage(game, "Unable to look up gone.held.test (Name or service not known)"))
                        << ::testing::PrintToString(messages(game));
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
}
} // namespace

namespace
{
// A level from outside never takes the game down: what can be read in place of a bad value
// plays, drawn frame after frame, with its missing maps made; what cannot be used ends the
// start with its message, and the game goes on at the menu.
TEST(ApplicationModes, HostileLevelsPlayRepairedOrEndTheirStartWithItsMessage)
{
    struct TCase
    {
        const char* name;
        std::string content;
        bool plays;
    };
    std::ifstream source("levels/arena.xml");
    const std::string arena((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const auto changed = [&](const std::string& from, const std::string& to, bool all)
    {
        std::string text = arena;
        for (size_t at = text.find(from); at != std::string::npos;
             at = all ? text.find(from, at + to.size()) : std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    const std::string block = "<position>-16 -0.5 0</position>";
    const std::string start = "<position>-16 1 0</position>";
    const std::string identity = "<orientation>1 0 0 0</orientation>";
    std::string crowd;
    for (unsigned i = 0; i <= game::Level::MAX_POINTS; ++i)
        crowd += "<point><type>block</type><position>0 -0.5 0</position><name>techfloor</name></point>";
    const TCase cases[] = {
        {"nanblock", changed(block, "<position>nan -0.5 0</position>", false), true},
        {"infblock", changed(block, "<position>inf -0.5 0</position>", false), true},
        {"nanstart", changed(start, "<position>nan nan nan</position>", false), true},
        {"flat", changed(identity, "<orientation>0 0 0 0</orientation>", true), true},
        {"stretched", changed(identity, "<orientation>1 80 0 0</orientation>", false), true},
        {"far", changed(block, "<position>1e30 -0.5 0</position>", false), true},
        {"deep", changed(block, "<position>-16 -0.5 120</position>", false), true},
        {"crowded", changed("<points>", "<points>" + crowd, false), false},
        {"cut", arena.substr(0, arena.size() / 2), false},
    };
    UserFolder user;
    user.writeTestConfiguration();
    brix::File::createDirectory(user.file("levels"));
    for (const TCase& level : cases)
        test::writeFile(user.file("levels/" + std::string(level.name) + ".xml"), level.content);
    test::writeFile(user.file("levels/x,y.xml"), arena);

    const auto breakFile = [&](const char* name)
    {
        std::string text = arena;
        text.replace(text.find("</title>"), 8, "</titel>");
        test::writeFile(user.file("levels/" + std::string(name) + ".xml"), text);
    };

    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            for (const TCase& level : cases)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        SCOPED_TRACE(level.name);
                        game.getMessageDisplay()->clear();
                        static_cast<brix::OgreMenuListItem*>(game.item("host", "level"))
                            ->setValues({level.name});
                        game.item("host", "port")->setValue(std::to_string(test::freeUdpPort()));
                        // A level refused is refused before the game in play, the last case's
                        // match, is touched.
                        const std::string playing = game.getPlayerManager()->getLevelName();
                        EXPECT_EQ(level.plays, game.hostMatch());
                        if (level.plays)
                            EXPECT_EQ(2u, game.getGameMode()) << level.name;
                        else
                        {
                            EXPECT_EQ(playing.empty() ? 0u : 2u, game.getGameMode());
                            EXPECT_EQ(playing, game.getPlayerManager()->getLevelName());
                            EXPECT_EQ(
                                std::vector<std::string>{"Unable to start a multiplayer game with level '" +
                                                         std::string(level.name) +
                                                         "', see application.log for details"},
                                messages(game));
                        }
                    });
                // Drawn, and played a little.
                game.wait(3);
                game.then([&](GameRun& game) { game.runTicks(20); });
            }
            // A file broken by hand after the lists were read never ends a running game: the
            // restart onto it, or an edit of it from a paused run, leaves the game on its level,
            // and the level is listed no more.
            game.then(
                [&](GameRun& game)
                {
                    game.getMessageDisplay()->clear();
                    static_cast<brix::OgreMenuListItem*>(game.item("host", "level"))->setValues({"flat"});
                    game.item("host", "port")->setValue(std::to_string(test::freeUdpPort()));
                    game.hostMatch();
                    ASSERT_EQ(2u, game.getGameMode());
                    breakFile("deep");
                    game.item("restart", "level")->setValue(std::string("deep"));
                    ASSERT_EQ("deep", game.item("restart", "level")->getValue());
                    game.getMessageDisplay()->clear();
                    game.restartMatch();
                    EXPECT_EQ(
                        std::vector<std::string>{"Unable to restart multiplayer game with level 'deep', "
                                                 "see application.log for details"},
                        messages(game));
                    EXPECT_EQ(2u, game.getGameMode());
                    EXPECT_TRUE(game.getServer()->isStarted());
                    EXPECT_EQ(game::PlayerManager::Running, game.getPlayerManager()->getMatchState());
                    EXPECT_EQ("flat", game.getPlayerManager()->getLevelName());
                    game.item("restart", "level")->setValue(std::string("deep"));
                    EXPECT_NE("deep", game.item("restart", "level")->getValue());
                    // Nor does one whose name the joiners refuse.
                    game.getMessageDisplay()->clear();
                    game.item("restart", "level")->setValue(std::string("x,y"));
                    game.restartMatch();
                    EXPECT_EQ(
                        std::vector<std::string>{"Level 'x,y' cannot be hosted (a level name holds only "
                                                 "letters, digits, spaces, '_', '-' and '.'): rename its "
                                                 "file '" +
                                                 user.file("levels/x,y.xml") +
                                                 "' to a name that follows this rule, keeping '.xml', "
                                                 "and start the game again"},
                        messages(game));
                    EXPECT_EQ("flat", game.getPlayerManager()->getLevelName());
                    game.runTicks(20);
                    game.endGame();
                });
            game.then(
                [&](GameRun& game)
                {
                    // The last start that played made the maps its level lacked.
                    static_cast<brix::OgreMenuListItem*>(game.item("sp", "level"))->setValues({"stretched"});
                    game.startSinglePlayer(false);
                    ASSERT_EQ(1u, game.getGameMode());
                    EXPECT_TRUE(runUntil(
                        game, [&] { return game.getLevel()->getMapGeneratorCount() == 0; }, 6000));
                    EXPECT_TRUE(game.getLevel()->hasLightMap());
                    EXPECT_TRUE(game.getLevel()->hasSoundMap());
                    EXPECT_TRUE(brix::File::fileExists(user.file("levels/stretched_lightmap.png")));
                    EXPECT_TRUE(brix::File::fileExists(user.file("levels/stretched_soundmap.png")));

                    game.press(test::KEY_ESCAPE);
                    ASSERT_TRUE(runUntil(game, [&] { return game.getMenu()->isVisible(); }));
                    game.getMessageDisplay()->clear();
                    breakFile("far");
                    game.getMenu()->show("levels");
                    game.item("levels", "level")->setValue(std::string("far"));
                    ASSERT_EQ("far", game.item("levels", "level")->getValue());
                    activate(game, "levels", "edit");
                    EXPECT_EQ(std::vector<std::string>{"Unable to load level 'far' for editing, see "
                                                       "application.log for details"},
                              messages(game));
                    EXPECT_EQ(1u, game.getGameMode());
                    EXPECT_TRUE(game.isPaused());
                    EXPECT_EQ(game::PlayerManager::Running, game.getPlayerManager()->getMatchState());
                    EXPECT_EQ("stretched", game.getPlayerManager()->getLevelName());
                    EXPECT_FALSE(game.getLevel()->getLevelCache()->hasLevel("far"));
                    game.endGame();
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(0, outcome.result);
    EXPECT_FALSE(outcome.endedByGame);
}
} // namespace
