#include "network/highscoremanager.h"
#include "network/httpclient.h"
#include "network/httpmessage.h"
#include "network/networkaddress.h"
#include "network/tcpsocket.h"
#include "toolkit/file.h"
#include "toolkit/filelock.h"
#include "toolkit/md5.h"
#include "toolkit/mutex.h"
#include "toolkit/thread.h"

#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/services.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <memory>

using brix::HighScore;
using brix::HighScoreManager;
using brix::HTTPMessage;
using test::ScriptedServer;

namespace
{
const std::string KEY = "0123456789abcdef";
const unsigned int VERSION = 0x01040200;

class Recorder : public HighScoreManager::Listener
{
public:
    void onHighScoresUpdate(const std::string& level, bool online, HighScoreManager::Status status) override
    {
        updates.push_back(level + (online ? " online " : " local ") + std::to_string(status));
    }
    void onHighScoreUpload(const std::string& level, HighScoreManager::Post result,
                           const std::string& cause) override
    {
        uploads.push_back(level + (result == HighScoreManager::POST_DONE ? " uploaded"
                                   : result == HighScoreManager::POST_UNCONFIRMED
                                       ? " unconfirmed (" + cause + ")"
                                       : " failed (" + cause + ")"));
    }
    void onLocalHighScoresKeptAside(const std::string& message) override { keptAside.push_back(message); }
    std::vector<std::string> updates;
    std::vector<std::string> uploads;
    std::vector<std::string> keptAside;
};

HighScore score(const std::string& level, int value, const std::string& name = "")
{
    HighScore entry;
    entry.level = level;
    entry.score = value;
    entry.name = name;
    entry.custom = "12.5|3|2";
    entry.timestamp = 1700000000;
    return entry;
}

void file(HighScoreManager& manager, const std::string& level, int value, const std::string& name)
{
    manager.add(score(level, value), true);
    manager.finalize(name);
}

std::vector<int> scores(const std::list<HighScore>& list)
{
    std::vector<int> values;
    for (const HighScore& entry : list)
        values.push_back(entry.score);
    return values;
}

// Polls update() until the listener heard `count` things, at most ten seconds.
bool waitFor(HighScoreManager& manager, const Recorder& recorder, std::size_t count)
{
    return test::pollUntil([&] { manager.update(); },
                           [&] { return recorder.updates.size() + recorder.uploads.size() >= count; }, 10000,
                           10, 1000);
}

// The files kept aside beside the path ("<name>.<date-time>"), not the writers' lock.
std::vector<std::string> keptAside(const std::string& path)
{
    std::vector<std::string> kept;
    const std::string folder = path.substr(0, path.rfind('/'));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().rfind(path + ".", 0) == 0 && entry.path().string() != path + ".lock")
            kept.push_back(entry.path().string());
    return kept;
}

ScriptedServer::Script answer(const std::string& reply)
{
    return [reply](int socket)
    {
        ScriptedServer::readAvailable(socket, 200);
        ScriptedServer::send(socket, reply);
    };
}
} // namespace

TEST(HighScoreManager, RanksLocalScoresAndKeepsTheBest)
{
    test::TempDir dir;
    HighScoreManager manager(dir.file("highscores.xml"), "", 1, 5, KEY, VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    EXPECT_EQ(1, manager.testLocalHighScore("canyon", 10));
    for (int value : {50, 40, 40, 30, 20})
        file(manager, "canyon", value, "Ann");
    EXPECT_EQ(4, manager.testLocalHighScore("canyon", 40));
    EXPECT_EQ(1, manager.testLocalHighScore("canyon", 51));
    EXPECT_EQ(0, manager.testLocalHighScore("canyon", 20));
    EXPECT_EQ(0, manager.testLocalHighScore("canyon", 0));
    EXPECT_EQ(0, manager.testOnlineHighScore("canyon", 100));

    file(manager, "canyon", 45, "Bob");
    file(manager, "canyon", 40, "Cid"); // after the scores it ties with
    std::list<HighScore> list;
    EXPECT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getLocalHighScores("canyon", list));
    EXPECT_EQ((std::vector<int>{50, 45, 40, 40, 40}), scores(list));
    EXPECT_EQ("Bob", std::next(list.begin())->name);
    EXPECT_EQ("Cid", list.back().name);
    EXPECT_EQ(7u, recorder.updates.size());
    EXPECT_EQ("canyon local 2", recorder.updates.back());

    // Without a pending score, or without any name, nothing is filed.
    manager.finalize("Carl");
    manager.add(score("canyon", 99), true);
    manager.finalize("");
    manager.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{50, 45, 40, 40, 40}), scores(list));
    EXPECT_EQ(7u, recorder.updates.size());
}

TEST(HighScoreManager, ReloadsItsSignedFileAndDropsATamperedOne)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    {
        HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
        file(manager, "canyon", 30, "Ann");
        file(manager, "arena", 20, "Bob");
    }
    std::string text = test::readFile(path);
    EXPECT_LT(text.find("<level>arena</level>"), text.find("<level>canyon</level>"));
    EXPECT_NE(std::string::npos, text.find("<checksum>"));
    {
        HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
        std::list<HighScore> list;
        manager.getLocalHighScores("canyon", list);
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ("Ann", list.front().name);
        EXPECT_EQ("12.5|3|2", list.front().custom);
        EXPECT_EQ(1700000000u, list.front().timestamp);
    }

    test::TempDir other;
    test::writeFile(other.file("keep.xml"), "untouched");
    const std::size_t at = text.find("<score>30</score>");
    ASSERT_NE(std::string::npos, at);
    const std::string tampered = std::string(text).replace(at, 17, "<score>99</score>");
    test::writeFile(path, tampered);
    test::LogCapture log;
    {
        HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
        std::list<HighScore> list;
        manager.getLocalHighScores("canyon", list);
        EXPECT_TRUE(list.empty());
        manager.getLocalHighScores("arena", list);
        EXPECT_TRUE(list.empty());
        auto lines = log.lines();
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                         "E High-score file '" + path + "' checksum mismatch"));
        EXPECT_EQ("untouched", test::readFile(other.file("keep.xml")));

        // The file is kept aside whole, and the next score starts a new one beside it.
        const std::vector<std::string> kept = keptAside(path);
        ASSERT_EQ(1u, kept.size());
        EXPECT_EQ(tampered, test::readFile(kept[0]));
        EXPECT_EQ("High-scores unreadable (its checksum does not match), kept as '" + kept[0] + "'",
                  manager.getLastError());
        EXPECT_TRUE(manager.add(score("canyon", 10), false) && manager.finalize("Cid"));
        EXPECT_EQ(tampered, test::readFile(kept[0]));
    }
    // A file cut short goes the same way, beside the first one kept.
    test::writeFile(path, text.substr(0, text.size() / 2));
    HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
    EXPECT_EQ(2u, keptAside(path).size());
    EXPECT_EQ(0u, manager.getLastError().find("High-scores unreadable (it does not read), kept as '"));
    EXPECT_FALSE(brix::File::fileExists(path));

    // Damaged while the game runs, found by a save with nothing to write: the table the game
    // knows takes its place, and the listener hears where the damaged one went.
    Recorder recorder;
    manager.setListener(&recorder);
    file(manager, "canyon", 40, "Dan");
    test::writeFile(path, text.substr(0, text.size() / 2));
    EXPECT_TRUE(manager.removeLocalHighScores("arena"));
    ASSERT_EQ(3u, keptAside(path).size());
    ASSERT_EQ(1u, recorder.keptAside.size());
    EXPECT_EQ(0u, recorder.keptAside[0].find("High-scores unreadable (it does not read), kept as '"));
    HighScoreManager reloaded(path, "", 1, 5, KEY, VERSION);
    std::list<HighScore> list;
    reloaded.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{40}), scores(list));
}

TEST(HighScoreManager, TwoGamesOnOneFolderKeepEachOthersScores)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    {
        HighScoreManager first(path, "", 1, 3, KEY, VERSION);
        file(first, "canyon", 100, "Old");
        file(first, "pit@2", 10, "Old");
    }
    // Both read the file before either saves; each save keeps what the other saved, within the
    // table's size, and a removal by one is not undone by the other.
    HighScoreManager a(path, "", 1, 3, KEY, VERSION);
    HighScoreManager b(path, "", 1, 3, KEY, VERSION);
    file(a, "canyon", 500, "Ann");
    file(a, "arena", 70, "Ann");
    EXPECT_TRUE(a.removeLocalHighScores("pit"));
    file(b, "canyon", 300, "Bob");
    file(b, "canyon", 50, "Bob");
    std::list<HighScore> list;
    b.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{500, 300, 100}), scores(list));

    HighScoreManager third(path, "", 1, 3, KEY, VERSION);
    list.clear();
    third.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{500, 300, 100}), scores(list));
    list.clear();
    third.getLocalHighScores("arena", list);
    EXPECT_EQ((std::vector<int>{70}), scores(list));
    list.clear();
    third.getLocalHighScores("pit@2", list);
    EXPECT_TRUE(list.empty());

    // A game in the middle of its write holds the others off; one that never lets go is given up
    // on, and the score stays pending for the next Ready.
    {
        brix::FileLock writing(path);
        ASSERT_TRUE(writing.isLocked());
        a.add(score("canyon", 400), false);
        EXPECT_FALSE(a.finalize("Ann"));
        EXPECT_EQ("High-score file '" + path + "' not written: another game is writing it", a.getLastError());
    }
    EXPECT_TRUE(a.finalize(""));

    // A lock file left by the game run as another user, read-only to this one, stops no save.
    {
        test::ReadOnlyFile leftByRoot(path + brix::FileLock::SUFFIX);
        a.add(score("canyon", 450), false);
        EXPECT_TRUE(a.finalize("Ann")) << a.getLastError();
        EXPECT_TRUE(a.removeLocalHighScores("arena")) << a.getLastError();
    }
    HighScoreManager fourth(path, "", 1, 3, KEY, VERSION);
    list.clear();
    fourth.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{500, 450, 400}), scores(list));
    list.clear();
    fourth.getLocalHighScores("arena", list);
    EXPECT_TRUE(list.empty());
}

TEST(HighScoreManager, AScoreThatCannotBeSavedStaysPendingAndOutOfTheTable)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    file(manager, "canyon", 30, "Ann");
    file(manager, "canyon@2", 30, "Ann");
    const std::string saved = test::readFile(path);

    // A folder where the file should be: nothing can be renamed over it.
    ASSERT_EQ(0, std::remove(path.c_str()));
    ASSERT_TRUE(brix::File::createDirectory(path));
    manager.add(score("canyon", 50), false);
    EXPECT_FALSE(manager.finalize("Bob"));
    EXPECT_EQ("High-score file '" + path + "' could not be read (Is a directory) and is not written over",
              manager.getLastError());
    std::list<HighScore> list;
    manager.getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{30}), scores(list));
    manager.add(score("arena", 50), false);
    EXPECT_FALSE(manager.finalize("Bob"));
    list.clear();
    EXPECT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getLocalHighScores("arena", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(2u, recorder.updates.size());
    EXPECT_FALSE(manager.removeLocalHighScores("canyon"));

    // Room again: the pending score is filed under the name it was given, and the removal with it.
    ASSERT_EQ(0, rmdir(path.c_str()));
    EXPECT_TRUE(manager.finalize(""));
    HighScoreManager reloaded(path, "", 1, 5, KEY, VERSION);
    reloaded.getLocalHighScores("arena", list);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("Bob", list.front().name);
    list.clear();
    reloaded.getLocalHighScores("canyon@2", list);
    EXPECT_TRUE(list.empty());
    EXPECT_NE(saved, test::readFile(path));
}

// A score left waiting for its name is filed, under the name its page last showed, before the
// next one takes its place; one whose save fails then goes with the next save that succeeds,
// unless its level is deleted first.
TEST(HighScoreManager, AWaitingScoreIsFiledBeforeTheNextTakesItsPlace)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
    manager.add(score("canyon", 30, "Ann"), false);
    manager.setPendingName("Typed");
    manager.setPendingName("");
    manager.add(score("canyon", 40, "Ann"), false);
    EXPECT_TRUE(manager.finalize(""));
    std::list<HighScore> list;
    HighScoreManager(path, "", 1, 5, KEY, VERSION).getLocalHighScores("canyon", list);
    EXPECT_EQ((std::vector<int>{40, 30}), scores(list));
    EXPECT_EQ("Typed", list.back().name);

    ASSERT_EQ(0, std::remove(path.c_str()));
    ASSERT_TRUE(brix::File::createDirectory(path));
    for (const char* level : {"arena", "cave", "arena"})
        manager.add(score(level, 20, "Bob"), false);
    EXPECT_FALSE(manager.finalize("Cid"));
    EXPECT_FALSE(manager.saveUnsaved());
    EXPECT_FALSE(manager.removeLocalHighScores("cave"));
    ASSERT_EQ(0, rmdir(path.c_str()));
    EXPECT_TRUE(manager.saveUnsaved());
    EXPECT_TRUE(manager.hasPendingScore());
    EXPECT_TRUE(manager.finalize(""));
    HighScoreManager reloaded(path, "", 1, 5, KEY, VERSION);
    list.clear();
    reloaded.getLocalHighScores("arena", list);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("Bob", list.front().name);
    EXPECT_EQ("Cid", list.back().name);
    list.clear();
    reloaded.getLocalHighScores("cave", list);
    EXPECT_TRUE(list.empty());
}

TEST(HighScoreManager, AFileThatCannotBeOpenedIsNeverWrittenOver)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    ASSERT_TRUE(brix::File::createDirectory(path));
    test::writeFile(path + "/inside", "the player's");
    HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
    EXPECT_EQ("High-scores could not be read (Is a directory) and will not be saved in this run",
              manager.getLastError());
    manager.add(score("canyon", 50), false);
    EXPECT_FALSE(manager.finalize("Bob"));
    EXPECT_EQ("High-score file '" + path + "' could not be read and is not written over",
              manager.getLastError());
    // Not even once the way is free: the file may come back readable at the next start.
    ASSERT_EQ(0, std::remove((path + "/inside").c_str()));
    ASSERT_EQ(0, rmdir(path.c_str()));
    EXPECT_FALSE(manager.finalize(""));
    EXPECT_FALSE(brix::File::fileExists(path));
    EXPECT_TRUE(keptAside(path).empty());

    // Nor is a file that another game made unreadable since this one read it.
    HighScoreManager reader(dir.file("other.xml"), "", 1, 5, KEY, VERSION);
    file(reader, "canyon", 50, "Ann");
    const std::string theirs = test::readFile(dir.file("other.xml"));
    {
        test::UnreadableFile unreadable(dir.file("other.xml"));
        reader.add(score("canyon", 60), false);
        EXPECT_FALSE(reader.finalize("Bob"));
        EXPECT_EQ("High-score file '" + dir.file("other.xml") +
                      "' could not be read (Permission denied) and is not written over",
                  reader.getLastError());
    }
    EXPECT_EQ(theirs, test::readFile(dir.file("other.xml")));

    // Nor is one that does not read and cannot be set aside (every name it would take, for the
    // seconds around, is taken), found at the start or by a save: the save fails, and says why.
    test::TempDir full;
    const std::string broken = full.file("highscores.xml");
    HighScoreManager saver(broken, "", 1, 5, KEY, VERSION);
    test::writeFile(broken, "<highscores><highscore>");
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now - 2; second <= now + 10; ++second)
    {
        std::tm local;
        localtime_r(&second, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        for (int number = 1; number <= 100; ++number)
            test::writeFile(broken + "." + stamp + (number > 1 ? "-" + std::to_string(number) : ""), "");
    }
    const std::size_t taken = keptAside(broken).size();
    HighScoreManager starter(broken, "", 1, 5, KEY, VERSION);
    EXPECT_EQ("High-scores unreadable (it does not read) and will not be saved in this run",
              starter.getLastError());
    for (HighScoreManager* manager : {&saver, &starter})
    {
        manager->add(score("canyon", 70), false);
        EXPECT_FALSE(manager->finalize("Eve"));
        EXPECT_EQ(0u, manager->getLastError().find("High-score"));
        EXPECT_EQ("<highscores><highscore>", test::readFile(broken));
        EXPECT_EQ(taken, keptAside(broken).size());
    }
    EXPECT_EQ("High-scores unreadable (it does not read) and will not be saved in this run", saver.getLastError());
}

TEST(HighScoreManager, RemovesEveryRevisionOfALevelAndKeepsWhatIsFiledAfter)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    HighScoreManager manager(path, "", 1, 5, KEY, VERSION);
    for (const char* level : {"canyon", "canyon@2", "canyon@3", "canyonlands", "pit"})
        file(manager, level, 10, "Ann");
    manager.removeLocalHighScores("canyon");
    std::list<HighScore> list;
    for (const char* level : {"canyon", "canyon@2", "canyon@3"})
    {
        list.clear();
        manager.getLocalHighScores(level, list);
        EXPECT_TRUE(list.empty()) << level;
    }
    manager.getLocalHighScores("canyonlands", list);
    EXPECT_EQ(1u, list.size());

    // A removal that waited for another game's write is written once it can be, without a score
    // to file with it.
    {
        brix::FileLock otherGame(path);
        EXPECT_FALSE(manager.removeLocalHighScores("pit"));
    }
    EXPECT_TRUE(manager.saveUnsaved());
    {
        HighScoreManager afterRemoval(path, "", 1, 5, KEY, VERSION);
        list.clear();
        afterRemoval.getLocalHighScores("pit", list);
        EXPECT_TRUE(list.empty());
    }
    // Scores filed after a removal stay, through later saves too.
    file(manager, "canyon@2", 20, "Bob");
    file(manager, "pit", 30, "Bob");
    file(manager, "canyonlands", 40, "Bob");
    HighScoreManager reloaded(path, "", 1, 5, KEY, VERSION);
    for (const auto& expected : std::vector<std::pair<const char*, std::vector<int>>>{
             {"canyon", {}}, {"canyon@2", {20}}, {"pit", {30}}, {"canyonlands", {40, 10}}})
    {
        list.clear();
        reloaded.getLocalHighScores(expected.first, list);
        EXPECT_EQ(expected.second, scores(list)) << expected.first;
    }
}

TEST(HighScoreManager, BuildsSignedRequestsWithEncodedLevelNames)
{
    HighScoreManager manager("", "http://127.0.0.1:1/scores", 1, 5, KEY, VERSION);
    std::string url;
    HTTPMessage request;
    manager.createDownloadRequest(url, request, "canyon@2");
    EXPECT_EQ("http://127.0.0.1:1/scores/1/canyon@2?limit=5", url);
    manager.createDownloadRequest(url, request, "my level?x=1/..");
    EXPECT_EQ("http://127.0.0.1:1/scores/1/my%20level%3Fx%3D1%2F..?limit=5", url);

    manager.createUploadRequest(url, request, score("canyon", 42, "Ann & Co"));
    EXPECT_EQ("http://127.0.0.1:1/scores/", url);
    EXPECT_EQ("application/xml", request.getHeader("content-type"));
    const std::string signature =
        HighScoreManager::signScore("1", "1.4.2", score("canyon", 42, "Ann & Co"), KEY);
    EXPECT_EQ(
        "<highscore><gameid>1</gameid><version>1.4.2</version><level>canyon</level><name>Ann &amp; Co</name>"
        "<score>42</score><custom>12.5|3|2</custom><checksum>" +
            signature + "</checksum></highscore>",
        request.getBody());
    EXPECT_EQ(32u, signature.size());
    EXPECT_NE(signature, HighScoreManager::signScore("1", "1.4.2", score("canyon", 43, "Ann & Co"), KEY));
}

TEST(HighScoreManager, SortsAndCutsDownloadedTables)
{
    ScriptedServer server(answer("HTTP/1.0 200 OK\nContent-Type: Application/XML; charset=utf-8\n\n"
                                 "<highscores>"
                                 "<highscore><level>c</level><name>a</name><score>10</score></highscore>"
                                 "<highscore><level>c</level><name>b</name><score>70</score></highscore>"
                                 "<highscore><level>c</level><name>c</name><score>30</score></highscore>"
                                 "<highscore><level>c</level><name>d</name><score>50</score></highscore>"
                                 "</highscores>"));
    HighScoreManager manager("", "http://" + server.address(), 1, 3, KEY, VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    manager.refresh("c");
    ASSERT_TRUE(waitFor(manager, recorder, 2));
    EXPECT_EQ("c online 1", recorder.updates[0]);
    EXPECT_EQ("c online 2", recorder.updates[1]);
    std::list<HighScore> list;
    EXPECT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getOnlineHighScores("c", list));
    EXPECT_EQ((std::vector<int>{70, 50, 30}), scores(list));
    EXPECT_EQ(2, manager.testOnlineHighScore("c", 60));
    EXPECT_EQ(0, manager.testOnlineHighScore("c", 30));
    EXPECT_LT(manager.getOnlineHighScoresAge("c"), 60u);
}

TEST(HighScoreManager, ReportsFailedDownloadsAndAFullQueue)
{
    test::LogCapture log;
    std::atomic<int> served(0);
    // The first request keeps the worker busy until the queue has been filled.
    ScriptedServer server(
        [&](int socket)
        {
            ScriptedServer::readAvailable(socket, 100);
            if (served++ == 0)
                brix::Thread::sleep(1000);
            ScriptedServer::send(socket, "HTTP/1.0 404 Not Found\r\n\r\nno such level");
        },
        5, 20000);
    HighScoreManager manager("", "http://" + server.address(), 1, 5, KEY, VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    manager.refresh("level0");
    ASSERT_TRUE(test::pollUntil([] {}, [&] { return served.load() > 0; }, 5000, 5, 1000));
    for (int i = 1; i < 6; ++i)
        manager.refresh("level" + std::to_string(i));
    std::list<HighScore> list;
    EXPECT_EQ(HighScoreManager::STATUS_NONE, manager.getOnlineHighScores("level5", list));
    EXPECT_EQ(HighScoreManager::STATUS_PENDING, manager.getOnlineHighScores("level4", list));
    ASSERT_TRUE(waitFor(manager, recorder, 6 + 5));
    EXPECT_EQ("level0 online 3", recorder.updates[6]);
    EXPECT_EQ("level4 online 3", recorder.updates[10]);
    EXPECT_EQ(HighScoreManager::STATUS_FAILED, manager.getOnlineHighScores("level0", list));
    EXPECT_EQ(0, manager.testOnlineHighScore("level0", 10));
    EXPECT_EQ("HTTP error 404", manager.getOnlineHighScoresFailure("level0"));
    // A score that may go online and cannot be tested against the table is told as not posted.
    manager.add(score("level0", 10), true);
    EXPECT_TRUE(manager.finalize("Ann"));
    ASSERT_TRUE(waitFor(manager, recorder, 6 + 5 + 1));
    EXPECT_EQ((std::vector<std::string>{"level0 failed (online table not read: HTTP error 404)"}),
              recorder.uploads);
    auto lines = log.lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "E Too many online high-score requests in queue, request rejected"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "E High-score download for level 'level0' failed with HTTP error 404 "
                                     "('no such level')"));
}

namespace
{
// A high-score service that answers every download with an empty table and every upload with
// success, in the order the requests come, and holds the answer to a request while stalled.
class StallingService
{
public:
    // As many as the scenario below makes.
    static const unsigned int CONNECTIONS = 11;

    StallingService()
        : mServer(
              [this](int socket)
              {
                  const std::string line = ScriptedServer::readLine(socket);
                  ScriptedServer::readAvailable(socket, 50);
                  const bool stalled = mStalled;
                  mMutex.lock();
                  mRequests.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
                  mMutex.unlock();
                  // Held well within the client's patience for an answer.
                  for (int waited = 0; stalled && mStalled && waited < 3000; waited += 5)
                      brix::Thread::sleep(5);
                  ScriptedServer::send(socket, line.compare(0, 4, "POST") == 0
                                                   ? "HTTP/1.0 200 OK\r\n\r\nok"
                                                   : "HTTP/1.0 200 OK\r\n\r\n<highscores></highscores>");
              },
              CONNECTIONS, 20000)
    {
    }
    std::string url() const { return "http://" + mServer.address() + "/"; }
    void stall() { mStalled = true; }
    void resume() { mStalled = false; }
    // The request lines so far, up to the protocol ("GET /1/a?limit=5").
    std::vector<std::string> requests()
    {
        mMutex.lock();
        std::vector<std::string> requests = mRequests;
        mMutex.unlock();
        return requests;
    }

private:
    std::atomic<bool> mStalled{false};
    brix::Mutex mMutex;
    std::vector<std::string> mRequests;
    ScriptedServer mServer;
};

bool heard(const Recorder& recorder, const std::string& what)
{
    return std::count(recorder.updates.begin(), recorder.updates.end(), what) +
               std::count(recorder.uploads.begin(), recorder.uploads.end(), what) >
           0;
}
} // namespace

TEST(HighScoreManager, PostsAScoreAheadOfTableRefreshesWhileTheServiceStallsAndReportsOneThatCannotGo)
{
    test::LogCapture log;
    StallingService service;
    HighScoreManager manager("", service.url(), 1, 5, KEY, VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    manager.refresh("a");
    ASSERT_TRUE(waitFor(manager, recorder, 2));

    // The service stalls on b's table while the player looks at other tables, some again and
    // again: the queue keeps each table once.
    service.stall();
    manager.refresh("b");
    ASSERT_TRUE(test::pollUntil([] {}, [&] { return service.requests().size() == 2; }, 5000, 5, 1000));
    for (const char* level : {"c", "d", "c", "e", "d", "f", "c"})
        manager.refresh(level);
    // The queue is full: g is not fetched, and the listener is not told it were.
    manager.refresh("g");
    EXPECT_EQ("g online 0", recorder.updates.back());
    std::list<HighScore> list;
    EXPECT_EQ(HighScoreManager::STATUS_NONE, manager.getOnlineHighScores("g", list));

    // A first place on a goes ahead of the tables; the last table waiting makes room for it.
    manager.add(score("a", 900), true);
    manager.finalize("Ann");
    manager.update();
    EXPECT_TRUE(heard(recorder, "f online 3"));
    EXPECT_EQ(HighScoreManager::STATUS_FAILED, manager.getOnlineHighScores("f", list));
    service.resume();
    ASSERT_TRUE(test::pollUntil([&] { manager.update(); }, [&] { return heard(recorder, "e online 2"); },
                                10000, 10, 1000));
    EXPECT_EQ((std::vector<std::string>{"a uploaded"}), recorder.uploads);
    EXPECT_EQ((std::vector<std::string>{"GET /1/a?limit=5", "GET /1/b?limit=5", "POST /", "GET /1/c?limit=5",
                                        "GET /1/d?limit=5", "GET /1/e?limit=5"}),
              service.requests());

    // More scores than the queue holds while the service stalls: the one that cannot go is
    // reported as a failed upload, and the others are posted.
    service.stall();
    manager.refresh("a");
    ASSERT_TRUE(test::pollUntil([] {}, [&] { return service.requests().size() == 7; }, 5000, 5, 1000));
    recorder.uploads.clear();
    for (int points : {800, 700, 600, 500, 400})
    {
        manager.add(score("a", points), true);
        manager.finalize("Bob");
    }
    manager.update();
    EXPECT_EQ((std::vector<std::string>{"a failed (too many requests waiting)"}), recorder.uploads);
    service.resume();
    ASSERT_TRUE(test::pollUntil([&] { manager.update(); }, [&] { return recorder.uploads.size() == 5; },
                                10000, 10, 1000));
    EXPECT_EQ(4, std::count(recorder.uploads.begin(), recorder.uploads.end(), "a uploaded"));
    auto lines = log.lines();
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(),
                            "E Too many online high-score requests in queue, request rejected"));
    EXPECT_EQ(1,
              std::count(lines.begin(), lines.end(),
                         "E Too many online high-score requests in queue, download for level 'f' dropped"));
}

TEST(HighScoreManager, LogsWhatTheServiceSaysWithoutItsControls)
{
    // An escape sequence, a bell and a right-to-left override in what the service sends.
    const std::string hostile = "\x1b[2J\xe2\x80\xae\x07";
    const struct
    {
        std::string reply;
        std::string logged;
    } cases[] = {
        {"HTTP/1.0 500 Oops\r\n\r\nno" + hostile + " way",
         "E High-score download for level 'c' failed with HTTP error 500 ('no[2J way')"},
        {"HTTP/1.0 200 OK\r\nContent-type: text/" + hostile + "html\r\n\r\n<highscores/>",
         "E Unsupported high-score download response content type 'text/[2Jhtml'"},
        {"HTTP/1.0 200 OK\r\n\r\n<highscores></x" + hostile + ">",
         "E Failed to parse high-score download response: Mismatching closing tag 'x[2J' while expecting "
         "'highscores' at /highscores"},
    };
    for (const auto& row : cases)
    {
        test::LogCapture log;
        ScriptedServer server(answer(row.reply));
        HighScoreManager manager("", "http://" + server.address(), 1, 3, KEY, VERSION);
        Recorder recorder;
        manager.setListener(&recorder);
        manager.refresh("c");
        ASSERT_TRUE(waitFor(manager, recorder, 2));
        auto errors = log.errors();
        EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), row.logged)) << row.logged;
    }
}

TEST(HighScoreManager, UploadsASignedScoreAndReadsTheTableBack)
{
    test::WebService service;
    ASSERT_TRUE(service.process.isRunning());
    test::TempDir dir;
    // The stand-in checks signatures with the game's own key.
    HighScoreManager manager(dir.file("highscores.xml"), service.url("/api/v1/highscores"), 1, 5,
                             "5be07a3c91d4f268", VERSION);
    Recorder recorder;
    manager.setListener(&recorder);
    manager.refresh("canyon@2");
    ASSERT_TRUE(waitFor(manager, recorder, 2));
    std::list<HighScore> list;
    ASSERT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getOnlineHighScores("canyon@2", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(1, manager.testOnlineHighScore("canyon@2", 300));

    // The document drops the name's trailing blank; a no-break space ending the custom text
    // stays. Both must still verify at the service.
    HighScore mine = score("canyon@2", 300);
    mine.custom += "\u00a0";
    manager.add(mine, true);
    manager.finalize("Zoë \"Z\" <3 ");
    ASSERT_TRUE(waitFor(manager, recorder, 4));
    EXPECT_EQ((std::vector<std::string>{"canyon@2 uploaded"}), recorder.uploads);

    manager.refresh("canyon@2");
    ASSERT_TRUE(waitFor(manager, recorder, 6));
    ASSERT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getOnlineHighScores("canyon@2", list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("Zoë \"Z\" <3", list.front().name);
    EXPECT_EQ(300, list.front().score);
    EXPECT_EQ("12.5|3|2\u00a0", list.front().custom);

    // A score signed with another key is refused by the service.
    HighScoreManager forger("", service.url("/api/v1/highscores"), 1, 5, "badbadbadbadbad0", VERSION);
    Recorder forged;
    forger.setListener(&forged);
    forger.refresh("canyon@2");
    ASSERT_TRUE(waitFor(forger, forged, 2));
    forger.add(score("canyon@2", 999), true);
    forger.finalize("Mallory");
    ASSERT_TRUE(waitFor(forger, forged, 3));
    EXPECT_EQ((std::vector<std::string>{"canyon@2 failed (HTTP error 403)"}), forged.uploads);
}

TEST(HighScoreManager, ServiceAnswersOnlyWellFormedRequestsAndKeepsTablesReadable)
{
    test::WebService service;
    ASSERT_TRUE(service.process.isRunning());
    const std::string base = service.url("/api/v1/highscores");
    brix::HTTPClient client;

    // Malformed or unknown requests are answered with nothing at all.
    for (const char* path : {"/elsewhere", "/api/v1/highscores/x/canyon",
                             "/api/v1/highscores/1/canyon?limit=many", "/api/v1/updates/beta"})
        EXPECT_EQ(0u, client.send(service.url(path), brix::HTTPClient::GET, HTTPMessage(), 4096).getStatus())
            << path;
    for (const char* body : {"<highscore", "<result><name>x</name></result>",
                             "<highscore><gameid>one</gameid><level>a</level><name>b</name></highscore>"})
        EXPECT_EQ(0u, client.send(base, brix::HTTPClient::POST, HTTPMessage(body), 4096).getStatus()) << body;
    // Correctly signed, but a score the game could not hold.
    brix::MD5 md5;
    md5.add("11.4.2canyonEve1099511627776" + std::string("5be07a3c91d4f268"));
    md5.finalize();
    const std::string wide = "<highscore><gameid>1</gameid><version>1.4.2</version><level>canyon</level>"
                             "<name>Eve</name><score>1099511627776</score><custom></custom><checksum>" +
                             md5.getChecksumHex() + "</checksum></highscore>";
    EXPECT_EQ(0u, client.send(base, brix::HTTPClient::POST, HTTPMessage(wide), 4096).getStatus());
    brix::TCPSocket raw;
    ASSERT_TRUE(raw.connect(brix::NetworkAddress("127.0.0.1:" + std::to_string(service.port)), 2000));
    const std::string garbage = "BREW /pot\r\n\r\n";
    ASSERT_TRUE(raw.transmit(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()));
    std::string reply;
    EXPECT_TRUE(raw.receiveAll(reply, 4096, 3000, 6000));
    EXPECT_EQ("", reply);

    // Five signed scores whose names swell when escaped would not fit the game's reply limit
    // together; the table it reads is cut to the best that fit.
    HighScoreManager manager("", base, 1, 5, "5be07a3c91d4f268", VERSION);
    for (int i = 1; i <= 5; ++i)
    {
        std::string url;
        HTTPMessage request;
        manager.createUploadRequest(url, request, score("canyon", i * 100, std::string(200, '&')));
        EXPECT_EQ(200u, client.send(url, brix::HTTPClient::POST, request, 4096).getStatus());
    }
    Recorder recorder;
    manager.setListener(&recorder);
    manager.refresh("canyon");
    ASSERT_TRUE(waitFor(manager, recorder, 2));
    std::list<HighScore> list;
    ASSERT_EQ(HighScoreManager::STATUS_AVAILABLE, manager.getOnlineHighScores("canyon", list));
    EXPECT_EQ((std::vector<int>{500, 400, 300}), scores(list));
    EXPECT_EQ(std::string(200, '&'), list.front().name);
}

// What became of the last score, here and online, as the way out of the game tells it: a post
// the service read and never answered is not confirmed, one it refused or never had failed, and
// one that could not even go is told so; a score the local table could not take is not in it.
TEST(HighScoreManager, KeepsWhatBecameOfTheLastScoreHereAndOnline)
{
    const struct
    {
        // The service's answer to the post; empty for none, the connection closed.
        std::string reply;
        HighScoreManager::Post post;
        const char* heard;
        // The service stops listening once it has sent the table: the post finds nobody there.
        bool gone;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nok", HighScoreManager::POST_DONE, "canyon uploaded", false},
        {"HTTP/1.0 500 Oops\r\n\r\n", HighScoreManager::POST_FAILED, "canyon failed (HTTP error 500)", false},
        {"", HighScoreManager::POST_UNCONFIRMED, "canyon unconfirmed (no answer from the service)", false},
        {"", HighScoreManager::POST_FAILED, "canyon failed (the service could not be reached)", true}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.heard);
        auto server = std::make_unique<ScriptedServer>(
            [&](int socket)
            {
                const std::string request = ScriptedServer::readAvailable(socket, 100);
                if (request.rfind("GET", 0) == 0)
                    ScriptedServer::send(socket, "HTTP/1.0 200 OK\r\n\r\n<highscores></highscores>");
                else if (!row.reply.empty())
                    ScriptedServer::send(socket, row.reply);
            },
            row.gone ? 1 : 2);
        test::TempDir dir;
        HighScoreManager manager(dir.file("highscores.xml"), "http://" + server->address(), 1, 5, KEY,
                                 VERSION);
        Recorder recorder;
        manager.setListener(&recorder);
        manager.refresh("canyon");
        ASSERT_TRUE(waitFor(manager, recorder, 2));
        if (row.gone)
            server.reset();
        file(manager, "canyon", 100, "Ann");
        EXPECT_TRUE(manager.getLastScore().forHere && manager.getLastScore().savedHere);
        EXPECT_EQ(HighScoreManager::POST_ON_ITS_WAY, manager.getLastScore().post);
        EXPECT_TRUE(manager.isPosting());
        ASSERT_TRUE(test::pollUntil([&] { manager.update(); }, [&] { return !recorder.uploads.empty(); },
                                    10000, 10, 1000));
        EXPECT_FALSE(manager.isPosting());
        EXPECT_EQ(row.post, manager.getLastScore().post);
        EXPECT_EQ(std::vector<std::string>{row.heard}, recorder.uploads);
    }

    // Not saved here, and not sent for an online table never read.
    test::TempDir dir;
    ASSERT_TRUE(brix::File::createDirectory(dir.file("highscores.xml")));
    HighScoreManager manager(dir.file("highscores.xml"), "http://127.0.0.1:1/", 1, 5, KEY, VERSION);
    manager.add(score("canyon", 100), true);
    EXPECT_FALSE(manager.finalize("Ann"));
    EXPECT_TRUE(manager.getLastScore().forHere);
    EXPECT_FALSE(manager.getLastScore().savedHere);
    EXPECT_EQ(HighScoreManager::POST_FAILED, manager.getLastScore().post);
    EXPECT_EQ("online table not read: not fetched", manager.getLastScore().cause);
    EXPECT_FALSE(manager.isPosting());
    // Tried again, it keeps what became of its post.
    EXPECT_FALSE(manager.finalize(""));
    EXPECT_EQ(HighScoreManager::POST_FAILED, manager.getLastScore().post);
}
