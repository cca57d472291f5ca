/*
 * Tests the game application end to end: configuration defaults and limits, reading by file
 * version, damaged settings, log level, tick prediction, the menu tree, start-up failures, the
 * daily version check and the score pages. Configuration tests construct an Application over a
 * test user folder and read back its parameters and log. The other tests start the whole game
 * through GameRun::play, which runs the steps queued with then, wait and thenPress between frames.
 * Those steps copy what they see into locals, which are asserted once play returns. Tables of
 * defaults, limits, pages, item states and targets spell out what the application must build.
 */
#include "game/application/application.h"

#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenuitem.h"
#include "engine/presentation/ogremenutextitem.h"
#include "game/application/menuframe.h"
#include "game/world/entitymanager.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenupage.h"
#include "engine/presentation/ogremenulistener.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "game/level/level.h"
#include "network/highscoremanager.h"
#include "support/ogre/shownlines.h"
#include "support/game/gamerun.h"
#include "support/loopback.h"
#include "support/services.h"
#include "support/tempdir.h"
#include "toolkit/log.h"
#include "toolkit/peertext.h"
#include "toolkit/xmlelement.h"

#include <OgreFontManager.h>
#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
using test::GameRun;
using test::UserFolder;

// Every parameter with the text of its default, in declaration order, as a stored file has it.
const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"system/loglevel", "info"},
    {"system/physicsdebug", "0"},
    {"video/width", "1280"},
    {"video/height", "720"},
    {"video/fullscreen", "0"},
    {"video/fsaa", "0"},
    {"video/filters", "1"},
    {"video/decalcount", "1000"},
    {"audio/quality", "0"},
    {"audio/music", "1"},
    {"audio/filters", "1"},
    {"audio/audiblerange", "25.000000"},
    {"network/packetrate", "20"},
    {"network/versioncheckurl", "http://localhost/api/v1/updates"},
    {"network/highscoresurl", "http://localhost/api/v1/highscores"},
    {"network/onlinehighscores", "1"},
    {"network/announceserver", "localhost:4000"},
    {"network/punchthroughserver", "localhost:4000"},
    {"network/fileshareserver", "localhost:4021"},
    {"network/visiblewidth", "30.000000"},
    {"network/visibleheight", "20.000000"},
    {"network/prediction", "1.000000"},
    {"player1/name", ""},
    {"player1/skin", "0"},
    {"player1/controller", "1"},
    {"player1/gamepadlayout", "[Automatic]"},
    {"player2/name", "Player 2"},
    {"player2/skin", "0"},
    {"player2/controller", "2"},
    {"player2/gamepadlayout", "[Automatic]"},
    {"host/port", "26001"},
    {"host/splitscreen", "0"},
    {"host/level", ""},
    {"misc/controllerinfo", "16"},
    {"misc/level", ""},
    {"misc/sharepassword", ""},
    {"misc/versionchecktime", "0"},
    {"misc/latestversion", ""},
    {"misc/latestversionurl", ""},
    {"misc/message", ""},
    {"misc/latestversionsource", ""},
};

// Numbers written below and above their limits, and what the configuration keeps of them.
struct TLimit
{
    // The parameter as "section/key", followed by the value written below its range, the text kept
    // of it, and the same pair for above the range.
    const char* name;
    const char* low;
    const char* lowKept;
    const char* high;
    const char* highKept;
};
// A value written inside no range is kept as it is, as the last row shows.
const TLimit LIMITS[] = {
    {"video/width", "100", "320", "9000", "8192"},
    {"video/height", "100", "200", "5000", "4096"},
    {"video/fsaa", "-1", "0", "65", "64"},
    {"video/decalcount", "-1", "0", "5001", "5000"},
    {"audio/quality", "-1", "0", "2", "1"},
    {"audio/audiblerange", "4", "5.000000", "101", "100.000000"},
    {"network/packetrate", "9", "10", "31", "30"},
    {"network/visiblewidth", "4.5", "5.000000", "51", "50.000000"},
    {"network/visibleheight", "4.5", "5.000000", "51", "50.000000"},
    {"network/prediction", "-0.5", "0.000000", "1.5", "1.000000"},
    {"player1/skin", "-1", "0", "4", "3"},
    {"player1/controller", "-1", "0", "4", "3"},
    {"player2/skin", "-1", "0", "4", "3"},
    {"player2/controller", "-1", "0", "4", "3"},
    {"misc/controllerinfo", "-1", "0", "256", "255"},
    {"host/port", "0", "1", "65536", "65535"},
    // No limits at all: the minimum lies above the maximum.
    {"misc/versionchecktime", "-5", "-5", "2147483647", "2147483647"},
};

// True when the log has a line of that level whose text (after the time stamp) starts so.
bool logged(const std::string& log, char level, const std::string& text)
{
    // A log line carries a level letter and a time stamp before its text, and the text starts 26
    // characters in.
    const size_t TEXT_OFFSET = 26;
    size_t start = 0;
    while (start < log.size())
    {
        // The last line counts even without a trailing newline.
        size_t end = log.find('\n', start);
        const std::string line =
            log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The strict > means a line needs at least one character of text after the offset to
        // match.
        if (line.size() > TEXT_OFFSET && line[0] == level &&
            line.compare(TEXT_OFFSET, text.size(), text) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// True only for a non-empty string of the letters a to z; the tests use it to check a generated
// share password.
bool isLowerCaseWord(const std::string& text)
{
    for (char c : text)
        if (c < 'a' || c > 'z')
            return false;
    return !text.empty();
}

// Reads one value straight from the saved file rather than from the live configuration, so a test
// sees what reached the disk.
std::string storedValue(const std::string& file, const std::string& name)
{
    brix::XMLElement root("");
    if (root.load(file) < 0)
        return "<unreadable>";
    const brix::XMLElement* element = root.findChild(name);
    return element ? element->getValue() : "<missing>";
}

// The application constructed but not run: configuration and log only.
class ApplicationConfiguration : public testing::Test
{
protected:
    std::string log() const { return test::readFile(user.file("application.log")); }

    UserFolder user;
};
} // namespace

TEST_F(ApplicationConfiguration, DeclaresAllParametersWithTheirDefaultsInOrder)
{
    std::unique_ptr<game::Application> application(new game::Application());
    // Saving into a fresh root and walking it section by section and key by key yields the names
    // in the order the file stores them.
    brix::XMLElement root("configuration");
    application->getConfiguration().save(&root);
    std::vector<std::string> names;
    for (const brix::XMLElement* section = root.getChild(""); section;
         section = root.getNextChild(section, ""))
        for (const brix::XMLElement* key = section->getChild(""); key; key = section->getNextChild(key, ""))
            names.push_back(section->getName() + "/" + key->getName());
    // DEFAULTS has 41 entries too, so the loop compares every name and every default by position.
    ASSERT_EQ(names.size(), 41u);
    for (size_t i = 0; i < DEFAULTS.size(); ++i)
    {
        EXPECT_EQ(names[i], DEFAULTS[i].first);
        EXPECT_EQ(application->getConfiguration().get(DEFAULTS[i].first), DEFAULTS[i].second)
            << DEFAULTS[i].first;
    }
    // The version is stored as a whole number beside the sections.
    EXPECT_EQ(root.getValueAsInteger("version", 0), 0x01040200);
    EXPECT_EQ(application->getPrediction(), 1.0f);
    application.reset();
    EXPECT_TRUE(logged(log(), 'I', "Application version: 1.4.2")) << log();
    EXPECT_TRUE(logged(log(), 'I', "Network protocol version: 0.23.0"));
}

// Writes every limited parameter below its range in one file and above it in another, each read by
// a fresh Application; for example a width of 100 is kept as 320 and one of 9000 as 8192.
TEST_F(ApplicationConfiguration, ClipsStoredNumbersToTheirLimitsAndRefusesLongStrings)
{
    std::vector<std::pair<std::string, std::string>> low, high;
    for (const TLimit& limit : LIMITS)
    {
        low.emplace_back(limit.name, limit.low);
        high.emplace_back(limit.name, limit.high);
    }
    // A string is taken up to its limit and refused one byte past it, never cut.
    low.emplace_back("misc/sharepassword", "abcdefghijklmno");
    // 15 bytes are taken and 16 are refused, which leaves the password empty.
    high.emplace_back("misc/sharepassword", "abcdefghijklmnop");
    // The prefix is 23 bytes, so with 234 x's the address is 257 bytes long, one more than the
    // limit of 256.
    high.emplace_back("misc/latestversionurl", "http://example.invalid/" + std::string(256 - 22, 'x'));
    high.emplace_back("misc/message", std::string(60000, 'm'));
    user.writeConfiguration(low);
    {
        // Each block destroys its Application before the next file is written over the
        // configuration.
        game::Application application;
        for (const TLimit& limit : LIMITS)
            EXPECT_EQ(application.getConfiguration().get(limit.name), limit.lowKept) << limit.name;
        EXPECT_EQ(application.getConfiguration().getString("misc/sharepassword"), "abcdefghijklmno");
    }
    // A port that is no number is refused as any such number is: the host page offers the default.
    user.writeConfiguration({{"host/port", "abc"}});
    {
        game::Application application;
        // A port that isn't a number keeps the default of 26001 and logs the refusal.
        EXPECT_EQ(application.getConfiguration().get("host/port"), "26001");
        EXPECT_TRUE(
            logged(log(), 'E', "Invalid value 'abc' for configuration parameter 'host/port' ignored"));
    }
    user.writeConfiguration(high);
    game::Application application;
    for (const TLimit& limit : LIMITS)
        EXPECT_EQ(application.getConfiguration().get(limit.name), limit.highKept) << limit.name;
    // A string that is too long is refused whole and leaves the parameter empty, never cut to fit.
    EXPECT_EQ(application.getConfiguration().getString("misc/sharepassword"), "");
    EXPECT_EQ(application.getConfiguration().getString("misc/latestversionurl"), "");
    EXPECT_EQ(application.getConfiguration().getString("misc/message"), "");
    EXPECT_TRUE(logged(log(), 'E',
                       "Too long value for configuration parameter 'misc/message' (60000 bytes, at most 256) "
                       "refused"));
}

TEST_F(ApplicationConfiguration, ReadsEachValueOnlyFromFilesOfItsVersion)
{
    // The same stored values are written with each version in turn; width is read at every
    // version, while range and service values depend on the version.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"video/width", "800"},
        {"audio/audiblerange", "50"},
        {"network/visiblewidth", "40"},
        {"network/visibleheight", "10"},
        {"network/versioncheckurl", "http://example.invalid/updates"},
        {"network/highscoresurl", "http://example.invalid/scores"},
        {"network/onlinehighscores", "false"},
    };
    struct TCase
    {
        unsigned int version;
        bool readsRange;
        bool readsServices;
    };
    // Before 0.22.0 (or with no version at all) only the old values are read.
    for (TCase c : {TCase{0, false, false}, TCase{0x00150000, false, false}, TCase{0x00160000, true, false},
                    TCase{0x00170000, true, true}, TCase{0x01040200, true, true}})
    {
        user.writeConfiguration(stored, c.version);
        game::Application application;
        brix::Configuration& configuration = application.getConfiguration();
        EXPECT_EQ(configuration.getInteger("video/width"), 800);
        // Range values that are not read keep their defaults of 25, 30 and 20.
        EXPECT_EQ(configuration.getFloat("audio/audiblerange"), c.readsRange ? 50.0f : 25.0f) << c.version;
        EXPECT_EQ(configuration.getFloat("network/visiblewidth"), c.readsRange ? 40.0f : 30.0f);
        EXPECT_EQ(configuration.getFloat("network/visibleheight"), c.readsRange ? 10.0f : 20.0f);
        EXPECT_EQ(configuration.getString("network/versioncheckurl"),
                  c.readsServices ? "http://example.invalid/updates" : "http://localhost/api/v1/updates");
        EXPECT_EQ(configuration.getString("network/highscoresurl"),
                  c.readsServices ? "http://example.invalid/scores" : "http://localhost/api/v1/highscores");
        // onlinehighscores is stored as "false", so it reads false only where service values are
        // read; elsewhere it keeps its default of true.
        EXPECT_EQ(configuration.getBoolean("network/onlinehighscores"), !c.readsServices);
    }
}

TEST(ApplicationStart, DamagedSettingsAreKeptAsideNamedOnTheFirstPageAndKeepTheSharePassword)
{
    // A valid file is written in a throwaway folder, and its text becomes the base of each damaged
    // variant.
    std::string saved;
    {
        UserFolder user;
        user.writeConfiguration({{"video/width", "1024"},
                                 {"video/height", "600"},
                                 {"player1/name", "Alice"},
                                 {"misc/sharepassword", "secretpw"}});
        saved = test::readFile(user.file("configuration.xml"));
    }
    // Replaces in a copy, so saved stays whole for the next case.
    auto replaced = [&saved](const std::string& from, const std::string& to)
    { return std::string(saved).replace(saved.find(from), from.size(), to); };
    // The file, what the log says of it, whether it still reads (else it is kept aside) and
    // whether the share password is taken from it.
    const struct
    {
        std::string content;
        std::string logged;
        bool read;
        bool password;
    } cases[] = {
        {replaced("</sharepassword>", "</sharepasword>"), "' loading failed (-", false, true},
        {saved.substr(0, saved.find("</sharepassword>") + 16),
         "' loading failed (-202): Unexpected end of source data at /configuration/misc", false, true},
        {"", "' loading failed (-1): Unable to read source file", false, false},
        {std::string("\x89PNG\r\n\x1a\n\0\x01\xff", 11), "' loading failed (-", false, false},
        {replaced("<width>1024</width>", "<width>abc</width>"),
         "Invalid value 'abc' for configuration parameter 'video/width' ignored", true, true},
    };
    for (const auto& c : cases)
    {
        UserFolder user;
        test::writeFile(user.file("configuration.xml"), c.content);
        std::string page;
        std::vector<std::string> shown;
        std::map<std::string, std::string> values;
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                // Only the first case waits longer, to show that the notice about the file
                // outlasts the lifetime of a message.
                if (&c == &cases[0])
                {
                    game.wait(70);
                    // However long the start took, the notice is there until the player acts.
                    game.then(
                        [](GameRun& game)
                        {
                            const unsigned int lifetime =
                                static_cast<unsigned int>(game::Application::MESSAGE_SECONDS * 1000);
                            // Keeps updating the game for half a second past the message lifetime
                            // before the state is read.
                            test::pollFor([&] { game.updateGame(1, 0.025f, 0.0f); }, lifetime + 500, 10);
                        });
                }
                game.then(
                    [&](GameRun& game)
                    {
                        page = game.currentPage();
                        shown = game.getMessageDisplay()->getMessages();
                        for (const auto& parameter : DEFAULTS)
                            values[parameter.first] = game.getConfiguration().get(parameter.first);
                        // Screenshots go to the folder named by the environment variable when it
                        // is set, and otherwise to the user folder.
                        const char* screens = std::getenv("KORVANE_SCREENS_DIR");
                        if (&c == &cases[0])
                            game.screenshot((screens ? screens : user.path()) +
                                            "/start-damaged-settings.png");
                    });
            },
            {"--no-update-check"});
        ASSERT_EQ(outcome.result, 0);
        const std::string log = test::readFile(user.file("application.log"));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // The live share password must equal the one that reached the saved file.
        const std::string password = storedValue(user.file("configuration.xml"), "misc/sharepassword");
        EXPECT_EQ(values["misc/sharepassword"], password);
        EXPECT_TRUE(c.password ? password == "secretpw" : isLowerCaseWord(password) && password.size() == 6)
            << password;
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(user.path()))
            if (entry.path().filename().string().rfind("configuration.xml.", 0) == 0)
                kept.push_back(entry.path().string());
        // In the readable case no copy is kept aside and nothing is shown.
        if (c.read)
        {
            // Every value that reads is taken; the one that does not keeps its default.
            EXPECT_EQ(kept.size() + shown.size(), 0u);
            // The bad width falls back to 1280, while the height of 600 and the name are taken
            // from the file.
            EXPECT_EQ(page + " " + values["video/width"] + "x" + values["video/height"] + " " +
                          values["player1/name"],
                      "main 1280x600 Alice");
            continue;
        }
        // The player's file stays as it was beside a new one; the game starts on the defaults and
        // says where the old file went.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(test::readFile(kept[0]), c.content);
        EXPECT_EQ(page, "player1");
        EXPECT_EQ(shown, std::vector<std::string>{
                             "Configuration unreadable (see application.log), kept as '" + kept[0] + "'"});
        // The share password is left out here, since it may come from the damaged file.
        for (const auto& parameter : DEFAULTS)
            if (parameter.first != "misc/sharepassword")
            {
                EXPECT_EQ(values[parameter.first], parameter.second) << parameter.first;
            }
    }

    // Settings that cannot be opened at all (a folder in the file's place) may be whole: they
    // stay where they are, the game runs on the defaults without saving, and no new share
    // password is made in place of theirs.
    UserFolder user;
    const std::string path = user.file("configuration.xml");
    // A folder in place of the file makes opening it fail with "Is a directory", while the
    // player's file inside must stay untouched.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    test::writeFile(path + "/inside", "the player's");
    std::vector<std::string> shown;
    std::string password = "unread";
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    password = game.getConfiguration().getString("misc/sharepassword");
                    // Typing a name and pressing ready triggers a save, which must be refused
                    // rather than replace the folder.
                    game.item("player1", "name")->setValue(std::string("Bob"));
                    game.onMenuEvent(game.item("player1", "ready"),
                                     brix::OgreMenuListener::EVENT_ITEM_ACTIVATED);
                    shown = game.getMessageDisplay()->getMessages();
                });
        },
        {"--no-update-check"});
    ASSERT_EQ(outcome.result, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Settings could not be read (Is a directory), using defaults that will not be saved");
    EXPECT_EQ(shown[1], "Settings could not be saved: Configuration file 'configuration.xml' could not be "
                        "read and is not written over");
    // An empty password shows that no new one was made for a file that could not be read.
    EXPECT_EQ(password, "");
    EXPECT_EQ(test::readFile(path + "/inside"), "the player's");
    // No "configuration.xml.*" copy is made, since nothing was kept aside.
    for (const auto& entry : std::filesystem::directory_iterator(user.path()))
        EXPECT_NE(entry.path().filename().string().rfind("configuration.xml.", 0), 0u) << entry.path();
}

TEST_F(ApplicationConfiguration, LogLevelFollowsTheParameterAndRefusesOtherSpellings)
{
    user.writeConfiguration({{"system/loglevel", "error"}});
    {
        game::Application application;
        // The level named in the file is set as the application starts.
        EXPECT_EQ(brix::Log::getLevel(), brix::Log::ERROR);
        application.getConfiguration().setString("system/loglevel", "debug");
        // A changed parameter takes effect only once updateLogLevel is called.
        application.updateLogLevel();
        EXPECT_EQ(brix::Log::getLevel(), brix::Log::DEBUG);
    }
    // Opening the log sets debug; a level in another case is refused and leaves it.
    user.writeConfiguration({{"system/loglevel", "Debug"}});
    {
        game::Application application;
        // "Debug" differs from "debug" only in case and is refused, so the level stays at DEBUG,
        // which opening the log sets.
        EXPECT_EQ(brix::Log::getLevel(), brix::Log::DEBUG);
    }
    EXPECT_TRUE(logged(log(), 'E', "Invalid log level: Debug")) << log();
}

TEST(ApplicationUpdate, PredictsTicksFromTheInputAdvanceUpToFifteenAhead)
{
    // No prediction: the counter just after its increment.
    EXPECT_EQ(game::Application::predictTick(101, 20, 0.0f), 101);
    // The expected values fit the counter plus the advance times the prediction, rounded down and
    // capped at 15: 4 * 1.0 gives 105.
    EXPECT_EQ(game::Application::predictTick(101, 4, 1.0f), 105);
    // An advance of 20 is capped at 15, and 14.9 ticks count as 14.
    EXPECT_EQ(game::Application::predictTick(101, 20, 1.0f), 116);
    EXPECT_EQ(game::Application::predictTick(101, 15, 1.0f), 116);
    // 21 * 0.71 is 14.91, which counts as 14, so 101 becomes 115; in the next case 3 * 0.5 is 1.5,
    // which gives 102.
    EXPECT_EQ(game::Application::predictTick(101, 21, 0.71f), 115);
    EXPECT_EQ(game::Application::predictTick(101, 3, 0.5f), 102);
    // The counter wraps at 16 bits, and so does the prediction on top of it.
    EXPECT_EQ(game::Application::predictTick(0, 0, 1.0f), 0);
    EXPECT_EQ(game::Application::predictTick(65535, 0, 1.0f), 65535);
    // 65530 + 15 is 65545, which wraps at 65536 to 9.
    EXPECT_EQ(game::Application::predictTick(65530, 20, 1.0f), 9);
}

namespace
{
// The pages of the menu tree, in order, with their items after the title line.
const std::vector<std::pair<std::string, std::vector<std::string>>> PAGES = {
    {"main", {"sp", "mp", "abort", "levels", "settings", "exit"}},
    {"sp", {"level", "score", "ready", "back"}},
    {"mp", {"host", "join", "restart", "back"}},
    {"host", {"level", "splitscreen", "players", "scorelimit", "port", "name", "password", "ready", "back"}},
    {"join", {"browse", "address", "port", "password", "ready", "back"}},
    {"restart", {"level", "scorelimit", "ready", "back"}},
    {"settings", {"player1", "player2", "system", "back"}},
    {"player1", {"name", "skin", "controller", "gamepadlayout", "ready", "back"}},
    {"player2", {"name", "skin", "controller", "gamepadlayout", "ready", "back"}},
    {"system", {"mode", "fullscreen", "fsaa", "vfilters", "music", "afilters", "audio", "ready", "back"}},
    {"chat", {"message"}},
    {"browse",
     {"header", "match0", "match1", "match2", "match3", "match4", "match5", "match6", "match7", "spacer",
      "previous", "next", "back"}},
    {"scoreboard",
     {"header", "player0", "player1", "player2", "player3", "player4", "player5", "player6", "player7"}},
    {"newscore", {"score", "name", "ready"}},
    {"highscore",
     {"header", "score0", "score1", "score2", "score3", "score4", "spacer", "switch", "replay", "back"}},
    {"levels", {"download", "spacer", "level", "new", "edit", "delete", "upload", "back"}},
    {"delete", {"text", "yes", "no"}},
    {"upload", {"password", "upload", "back"}},
    {"download",
     {"header", "level0", "level1", "level2", "level3", "level4", "level5", "level6", "level7", "spacer",
      "previous", "next", "filter", "back"}},
    {"filter", {"type", "title", "author", "ready", "back"}},
    {"preview", {"title", "filename", "type", "author", "date", "spacer", "download", "back"}},
    {"editor", {"save", "properties", "exit"}},
    {"level", {"title", "author", "time", "next", "ready", "back"}},
    {"leave", {"text", "save", "discard", "back"}},
};

// Items that are not selectable when the tree is built, with their state.
const std::map<std::string, int> BUILT_STATES = {
    {"main/__title__", 4},
    {"browse/header", 2},
    {"browse/spacer", 2},
    {"browse/previous", 3},
    {"browse/next", 3},
    {"scoreboard/header", 2},
    {"newscore/score", 2},
    {"highscore/header", 2},
    {"highscore/spacer", 2},
    {"levels/spacer", 2},
    {"levels/delete", 3},
    // The first player plays by keyboard at first: no gamepad layout to choose.
    {"player1/gamepadlayout", 3},
    {"levels/upload", 3},
    {"delete/text", 2},
    {"leave/text", 2},
    {"download/header", 2},
    {"download/spacer", 2},
    {"download/previous", 3},
    {"download/next", 3},
    {"preview/title", 2},
    {"preview/filename", 2},
    {"preview/type", 2},
    {"preview/author", 2},
    {"preview/date", 2},
    {"preview/spacer", 2},
    // Opening the menu outside a game fades what only a game offers.
    {"main/abort", 3},
    {"mp/restart", 3},
    // The first page shown is player 1's, whose keyboard has no gamepad layout to choose.
    {"player1/gamepadlayout", 3},
};

// Where each item with a target page leads.
const std::vector<std::pair<std::string, std::string>> TARGETS = {
    {"main/sp", "sp"},
    {"main/mp", "mp"},
    {"main/levels", "levels"},
    {"main/settings", "settings"},
    {"sp/score", "highscore"},
    {"sp/back", "main"},
    {"mp/host", "host"},
    {"mp/join", "join"},
    {"mp/back", "main"},
    {"host/back", "mp"},
    {"join/browse", "browse"},
    {"join/back", "mp"},
    {"restart/back", "mp"},
    {"settings/player1", "player1"},
    {"settings/player2", "player2"},
    {"settings/system", "system"},
    {"settings/back", "main"},
    {"player1/ready", "main"},
    {"player1/back", "settings"},
    {"player2/ready", "main"},
    {"player2/back", "settings"},
    {"system/ready", "main"},
    {"system/back", "settings"},
    {"browse/back", "join"},
    {"newscore/ready", "highscore"},
    {"highscore/back", "sp"},
    {"levels/download", "download"},
    {"levels/back", "main"},
    {"delete/yes", "levels"},
    {"delete/no", "levels"},
    {"upload/upload", "levels"},
    {"upload/back", "levels"},
    {"download/filter", "filter"},
    {"download/back", "levels"},
    {"filter/ready", "download"},
    {"filter/back", "download"},
    {"preview/download", "download"},
    {"preview/back", "download"},
    {"editor/properties", "level"},
    {"level/ready", "editor"},
    {"level/back", "editor"},
    {"leave/back", "editor"},
};

// Starts at 1 because item 0 is the page title, which the PAGES table leaves out.
std::vector<std::string> itemNames(brix::OgreMenuPage* page)
{
    std::vector<std::string> names;
    for (unsigned int i = 1; i < page->getItemCount(); ++i)
        names.push_back(page->getItem(i)->getName());
    return names;
}

// Types the text into the named text item, as the keyboard would, and returns its value.
std::string typeInto(GameRun& game, const std::string& page, const std::string& item, const std::string& text)
{
    // Shows the page and makes the item current, so the keys typed go to that item.
    game.getMenu()->show(page);
    game.getMenu()->getPage(page)->setCurrentItem(item);
    game.type(text);
    return game.item(page, item)->getValue();
}
} // namespace

TEST(ApplicationMenus, BuildsTheTwentyFourPagesWithTheirItemsStatesTargetsAndValidators)
{
    UserFolder user;
    // The longest share password the setting takes (a longer one is refused as it is read).
    user.writeTestConfiguration({{"misc/sharepassword", "ABCdefghijklmno"},
                                 {"video/fsaa", "2"},
                                 {"player2/skin", "7"},
                                 {"player2/controller", "3"},
                                 {"player1/gamepadlayout", "no such pad"},
                                 {"audio/quality", "1"}});
    // The stored values go beyond the items' ranges: skin 7, an unknown gamepad layout and a share
    // password of 15 characters.
    std::vector<std::string> pages;
    std::map<std::string, std::vector<std::string>> items;
    std::map<std::string, int> states;
    std::vector<std::pair<std::string, std::string>> reached;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> typed;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    brix::OgreMenu* menu = game.getMenu();
                    for (const auto& page : PAGES)
                    {
                        brix::OgreMenuPage* menuPage = menu->getPage(page.first);
                        // A page missing from the menu is skipped here, and the count of 24 then
                        // catches it.
                        if (!menuPage)
                            continue;
                        pages.push_back(page.first);
                        items[page.first] = itemNames(menuPage);
                        // Only items past the title whose state is above STATE_READ_ONLY are
                        // recorded; the title of main is added apart after the loop.
                        for (unsigned int i = 0; i < menuPage->getItemCount(); ++i)
                            if (menuPage->getItem(i)->getState() > brix::OgreMenuItem::STATE_READ_ONLY &&
                                i > 0)
                                states[page.first + "/" + menuPage->getItem(i)->getName()] =
                                    menuPage->getItem(i)->getState();
                    }
                    states["main/__title__"] = menu->getPage("main")->getItem(0u)->getState();
                    for (const char* name :
                         {"upload/password", "system/fsaa", "system/audio", "system/music", "player2/skin",
                          "player2/controller", "player1/gamepadlayout", "player1/name", "host/port",
                          "join/address", "host/players", "host/scorelimit", "level/time", "filter/type",
                          "host/level", "restart/level", "sp/level", "levels/level"})
                    {
                        std::string text = name;
                        size_t slash = text.find('/');
                        brix::OgreMenuItem* item = game.item(text.substr(0, slash), text.substr(slash + 1));
                        // player2/skin is compared by its index, which shows the clamping of 7 to
                        // 3, and every other item by its text.
                        values[name] =
                            text == "player2/skin" ? std::to_string(item->getIndex()) : item->getValue();
                    }
                    // The typed character filter of the port, level-name and share-password fields.
                    typed["host/port"] = typeInto(game, "host", "port", "\b\b\b\b\ba1.9 ");
                    // Five backspaces clear the default before typing; neither the letter nor a
                    // sixth digit gets into the port.
                    typed["join/port"] = typeInto(game, "join", "port", "\b\b\b\b\b65535x6");
                    // The level name is lower-cased, its blank and dot are dropped, and its hyphen
                    // and underscore are kept.
                    typed["levels/new"] = typeInto(game, "levels", "new", "My Level-2_.x");
                    // Fifteen backspaces clear the stored password; "Q w.e" then arrives as "qwe".
                    typed["upload/password"] =
                        typeInto(game, "upload", "password", "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bQ w.e");
                    // Unfiltered fields take any character.
                    typed["join/password"] = typeInto(game, "join", "password", "A b.C");
                });
            // Each item with a target page shows that page when activated.
            game.then(
                [&](GameRun& game)
                {
                    // Each item is activated through its command rather than by keys, and the page
                    // it leads to is recorded in TARGETS order.
                    for (const auto& target : TARGETS)
                    {
                        size_t slash = target.first.find('/');
                        const std::string page = target.first.substr(0, slash);
                        game.getMenu()->show(page);
                        game.item(page, target.first.substr(slash + 1))
                            ->handleCommand(brix::OgreMenuItem::COMMAND_ACTIVATE);
                        reached.emplace_back(target.first, game.currentPage());
                    }
                });
        });
    EXPECT_EQ(outcome.result, 0);
    ASSERT_EQ(pages.size(), 24u);
    for (const auto& page : PAGES)
        EXPECT_EQ(items[page.first], page.second) << page.first;
    EXPECT_EQ(states, BUILT_STATES);
    EXPECT_EQ(reached, TARGETS);

    // Stored values go in as they are, clamped to the item's range.
    EXPECT_EQ(values["upload/password"], "ABCdefghijklmno");
    EXPECT_EQ(values["system/fsaa"], "2");
    EXPECT_EQ(values["system/audio"], "High");
    EXPECT_EQ(values["system/music"], "Off");
    EXPECT_EQ(values["player2/skin"], "3");
    EXPECT_EQ(values["player2/controller"], "Gamepad 2");
    EXPECT_EQ(values["player1/gamepadlayout"], "[Automatic]");
    EXPECT_EQ(values["player1/name"], "Tester");
    EXPECT_EQ(values["host/port"], "26001");
    EXPECT_EQ(values["join/address"], "127.0.0.1");
    EXPECT_EQ(values["host/players"], "4");
    EXPECT_EQ(values["host/scorelimit"], "10000");
    EXPECT_EQ(values["level/time"], "120");
    EXPECT_EQ(values["filter/type"], "All");
    // The level lists hold the levels found: the shipped multiplayer and single-player levels,
    // and for editing only a new level, since the user has none and the game no --developer.
    EXPECT_EQ(values["host/level"], "arena");
    EXPECT_EQ(values["restart/level"], "arena");
    EXPECT_EQ(values["sp/level"], "sp01");
    EXPECT_EQ(values["levels/level"], "[create new]");

    // The port field kept only the digits of "a1.9 ".
    EXPECT_EQ(typed["host/port"], "19");
    EXPECT_EQ(typed["join/port"], "65535");
    EXPECT_EQ(typed["levels/new"], "mylevel-2_x");
    EXPECT_EQ(typed["upload/password"], "qwe");
    EXPECT_EQ(typed["join/password"], "A b.C");
}

TEST(ApplicationStart, FirstStartOpensThePlayerPageAndStoresAShareAndVersion)
{
    UserFolder user;
    // A configuration with no share password and no name for the first player makes this a first
    // start.
    user.writeConfiguration({{"video/width", "640"}, {"video/height", "360"}});
    std::string firstPage, backState, password, storedVersion, storedPassword;
    std::vector<std::string> walked;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    firstPage = game.currentPage();
                    // The back item of the first page is recorded in the same state as other items
                    // that cannot be chosen.
                    backState = std::to_string(game.item("player1", "back")->getState());
                    password = game.getConfiguration().getString("misc/sharepassword");
                    storedVersion = storedValue(user.file("configuration.xml"), "version");
                    storedPassword = storedValue(user.file("configuration.xml"), "misc/sharepassword");
                });
            // The gamepad layout is skipped for the keyboard; "ready" leads to the main page,
            // where Up wraps to "Exit".
            for (test::Key key : {test::KEY_DOWN, test::KEY_DOWN, test::KEY_DOWN, test::KEY_ENTER,
                                  test::KEY_UP, test::KEY_ENTER})
                game.then(
                    [&, key](GameRun& game)
                    {
                        game.press(key);
                        walked.push_back(game.currentPage() + "/" + game.currentItem());
                    });
            game.wait(5);
        },
        {"--no-update-check"});
    EXPECT_EQ(outcome.result, 0);
    // Activating exit ends the run before the script runs out, so walked records main/exit twice.
    EXPECT_TRUE(outcome.endedByGame) << "Exit ends the game";
    EXPECT_EQ(firstPage, "player1");
    EXPECT_EQ(backState, "3");
    // A new share password of six lower-case letters is made and saved at once, with the version.
    EXPECT_EQ(password.size(), 6u);
    EXPECT_TRUE(isLowerCaseWord(password)) << password;
    EXPECT_EQ(storedPassword, password);
    EXPECT_EQ(storedVersion, std::to_string(0x01040200));
    EXPECT_EQ(walked, (std::vector<std::string>{"player1/skin", "player1/controller", "player1/ready",
                                                "main/sp", "main/exit", "main/exit"}));

    // A later start keeps the password; asked for Direct3D, it renders with OpenGL.
    GameRun::TOutcome later = GameRun::play([](GameRun&) {}, {"--no-update-check", "--direct3d"});
    EXPECT_EQ(later.result, 0);
    EXPECT_EQ(storedValue(user.file("configuration.xml"), "misc/sharepassword"), password);
    const std::string log = test::readFile(user.file("application.log"));
    EXPECT_TRUE(logged(log, 'I', "Direct3D is not available on this platform, using OpenGL instead")) << log;
    EXPECT_TRUE(logged(log, 'I', "Unable to load plug-in: lib/Plugin_CgProgramManager.dll"));
    // The game's start creates the screenshots and levels folders in the user folder.
    struct stat info;
    EXPECT_EQ(stat(user.file("screenshots").c_str(), &info), 0);
    EXPECT_EQ(stat(user.file("levels").c_str(), &info), 0);
}

TEST(ApplicationStart, KeysNavigateTheMenuPagesAndTheMenuFrameFollowsTheMainPage)
{
    UserFolder user;
    user.writeTestConfiguration();
    const char* screens = std::getenv("KORVANE_SCREENS_DIR");
    const std::string folder = screens ? screens : user.path();
    std::vector<std::string> seen;
    float mainSlide = 0.0f, settingsSlide = 1.0f;
    std::string closedPage, forcedPage;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            // Records page and item after each step, as "page/item".
            auto see = [&](GameRun& game) { seen.push_back(game.currentPage() + "/" + game.currentItem()); };
            // The logo and footer slide in over half a second.
            game.wait(70);
            game.then(
                [&, see](GameRun& game)
                {
                    // Seventy waiting steps let the logo and footer finish sliding in before the
                    // position is read.
                    mainSlide = game.getMenuFrame()->getSlidePosition();
                    game.screenshot(folder + "/menu-main.png");
                    see(game);
                });
            // Settings (sp, mp, levels, settings), then the system page.
            for (test::Key key : {test::KEY_DOWN, test::KEY_DOWN, test::KEY_DOWN, test::KEY_ENTER,
                                  test::KEY_DOWN, test::KEY_DOWN, test::KEY_ENTER})
                game.then(
                    [see, key](GameRun& game)
                    {
                        game.press(key);
                        see(game);
                    });
            game.wait(70);
            game.then(
                [&](GameRun& game)
                {
                    settingsSlide = game.getMenuFrame()->getSlidePosition();
                    game.screenshot(folder + "/menu-system.png");
                });
            // Back to settings, back to main, then into "Multiplayer" and "Host match".
            for (test::Key key : {test::KEY_UP, test::KEY_ENTER, test::KEY_UP, test::KEY_ENTER, test::KEY_UP,
                                  test::KEY_UP, test::KEY_UP, test::KEY_UP, test::KEY_ENTER, test::KEY_ENTER})
                game.then(
                    [see, key](GameRun& game)
                    {
                        game.press(key);
                        see(game);
                    });
            game.wait(3);
            game.then([&](GameRun& game) { game.screenshot(folder + "/menu-host.png"); });
            // Outside a game the menu stays open unless forced shut.
            game.then(
                [&](GameRun& game)
                {
                    // closeMenu(false) leaves the host page open outside a game; only
                    // closeMenu(true) shuts it, and the menu is then opened again.
                    game.closeMenu(false);
                    closedPage = game.currentPage();
                    game.closeMenu(true);
                    forcedPage = game.currentPage();
                    game.openMenu("");
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(outcome.endedByGame);
    EXPECT_EQ(mainSlide, 1.0f);
    // The frame is fully out on main and fully gone on the system page.
    EXPECT_EQ(settingsSlide, 0.0f);
    EXPECT_EQ(closedPage, "host");
    EXPECT_EQ(forcedPage, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"main/sp", "main/mp", "main/levels", "main/settings",
                                              "settings/player1", "settings/player2", "settings/system",
                                              "system/mode", "system/back", "settings/player1",
                                              "settings/back", "main/sp", "main/exit", "main/settings",
                                              "main/levels", "main/mp", "mp/host", "host/ready"}));
    for (const char* shot : {"menu-main.png", "menu-system.png", "menu-host.png"})
    {
        const std::string png = test::readFile(folder + "/" + shot);
        ASSERT_GT(png.size(), 8u) << shot;
        // Bytes 1 to 3 of a PNG file spell "PNG".
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

TEST(ApplicationStart, HostOptionTakesOnlyALevelTheHostPageOffers)
{
    UserFolder user;
    user.writeTestConfiguration();
    bool requested = true;
    std::string name;
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    // The game must report no host request, since the level given with the option
                    // is not offered.
                    requested = game.isHostRequested();
                    name = game.item("host", "name")->getValue();
                });
        },
        {"--no-update-check", "--online-name", "Friday", "--host", "nosuchlevel"});
    // Hosting another level than the one asked for would be a surprise: nothing is hosted.
    EXPECT_FALSE(requested);
    EXPECT_EQ(name, "Friday");
    EXPECT_TRUE(logged(test::readFile(user.file("application.log")), 'E',
                       "Level 'nosuchlevel' given with --host not found"));

    // "--host" without a level after it counts as absent, and so does "--online-name".
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    requested = game.isHostRequested();
                    name = game.item("host", "name")->getValue();
                });
        },
        {"--no-update-check", "--host"});
    EXPECT_FALSE(requested);
    // Without a value after "--host", the option counts as absent, and so does the online name.
    EXPECT_EQ(name, "");

    // A level the host page offers is taken.
    UserFolder hostUser;
    hostUser.writeTestConfiguration();
    std::string level;
    GameRun::play([&](GameRun& game)
                  { game.then([&](GameRun& game) { level = game.item("host", "level")->getValue(); }); },
                  {"--no-update-check", "--host", "arena"});
    EXPECT_EQ(level, "arena");
    EXPECT_FALSE(logged(test::readFile(hostUser.file("application.log")), 'E',
                        "Level 'arena' given with --host not found"));
}

namespace
{
// A stand-in for the desktop's first dialog tool, first on PATH while it lives: it records the
// arguments of each dialog, one per line and a blank line after each.
class DialogRecorder
{
public:
    DialogRecorder()
    {
        // The script appends each argument on a line of its own and then a blank line, and its
        // folder goes first on PATH so the game finds it before any real tool.
        const std::string script = mDir.file("zenity");
        test::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                    mDir.file("dialogs") + "'\necho >> '" + mDir.file("dialogs") + "'\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        mSavedPath = path ? path : "";
        setenv("PATH", (mDir.path() + ":" + mSavedPath).c_str(), 1);
    }
    // Restores the PATH that was saved, so later tests find the real programs.
    ~DialogRecorder() { setenv("PATH", mSavedPath.c_str(), 1); }

    // Whether a dialog with these arguments was shown, waiting for it at most 5 s.
    bool shown(const std::string& arguments)
    {
        // 500 tries of 10 ms make the 5 seconds; requiring the blank line after the arguments
        // matches only a whole dialog, not the start of a longer one.
        for (int i = 0; i < 500; ++i)
        {
            if (test::readFile(mDir.file("dialogs")).find(arguments + "\n\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    test::TempDir mDir;
    std::string mSavedPath;
};
} // namespace

TEST(ApplicationStart, ErrorsEndTheGameWithTheirTextAndResultOne)
{
    DialogRecorder dialogs;
    UserFolder user;
    // Before the game has opened its log there is no log to point to.
    testing::internal::CaptureStderr();
    // The factory throws before any Application exists, so the message has no log to point to and
    // the result is 1.
    int result = game::Application::runGuarded(
        []() -> std::unique_ptr<game::Application> { throw std::runtime_error("disk on fire"); }, 0, nullptr);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(error, "Application error (std::exception): disk on fire\n");

    testing::internal::CaptureStderr();
    // An exception of no standard type gets the fixed text.
    result =
        game::Application::runGuarded([]() -> std::unique_ptr<game::Application> { throw 42; }, 0, nullptr);
    error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(error, "Caught unknown exception\n");

    // Started where there is no data folder: said as such, naming the log.
    test::TempDir elsewhere;
    const std::filesystem::path sourceRoot = std::filesystem::current_path();
    // Moving the working folder away hides the data folder; the folder is moved back before any
    // assertion, so a failure can't leave later tests in the wrong place.
    std::filesystem::current_path(elsewhere.path());
    testing::internal::CaptureStderr();
    result = GameRun::play([](GameRun&) {}, {"--no-update-check"}).result;
    error = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(sourceRoot);
    EXPECT_EQ(result, 1);
    const std::string missingData = "Data folder 'data' not found in '" + elsewhere.path() + "'";
    EXPECT_EQ(error, "Application error (Ogre::Exception): " + missingData + "\n\nSee " +
                         user.file("application.log") + " for details.\n");

    // A user folder that is a link to nowhere: the player started from a desktop sees where it
    // points, in a dialog.
    const std::string link = elsewhere.file("korvane");
    ASSERT_EQ(symlink(elsewhere.file("gone").c_str(), link.c_str()), 0);
    // With the user folder pointing through a broken link, no log can be opened, so the message
    // names none.
    setenv("BRIX_USER_DATA_DIR", link.c_str(), 1);
    testing::internal::CaptureStderr();
    result = GameRun::play([](GameRun&) {}, {"--no-update-check"}).result;
    error = testing::internal::GetCapturedStderr();
    // The environment is set back to the test's user folder before the checks.
    setenv("BRIX_USER_DATA_DIR", user.path().c_str(), 1);
    EXPECT_EQ(result, 1);
    const std::string reason = "Could not create the user data directory '" + link + "': it is a link to '" +
                               elsewhere.file("gone") + "', which does not exist";
    EXPECT_EQ(error, "Application error (Ogre::Exception): " + reason + "\n");
    // The arguments are matched in the order the recording script wrote them, one per line.
    EXPECT_TRUE(dialogs.shown("--error\n--no-markup\n--title\nApplication error (Ogre::Exception)\n--text\n" +
                              reason));
}

namespace
{
// Runs the launcher of the build with the environment given, and returns its exit code and
// what it wrote to stderr.
int runLauncher(const std::string& launcher, const std::string& environment, std::string& error)
{
    test::TempDir out;
    // The environment text goes before the command as shell assignments, and stderr goes into a
    // temporary file.
    const std::string command = environment + " " + launcher + " --no-update-check 2>" + out.file("stderr");
    int status = std::system(command.c_str());
    error = test::readFile(out.file("stderr"));
    // A launcher that did not exit normally returns -1, so it can't pass for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(ApplicationStart, MissingPluginEndsTheGameWithItsErrorAndExitCodeOne)
{
    // The error's dialog goes to a stand-in, not to the display the tests share.
    DialogRecorder dialogs;
    const char* binary = std::getenv("KORVANE_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const std::string build = binary;
    // A copy of the build's program and libraries without the PNG plug-in.
    test::TempDir install;
    // The program is copied and the build's shared libraries are linked one by one into a fresh
    // folder, so only what is linked there can be loaded.
    std::string setup = "mkdir -p " + install.file("bin") + " " + install.file("lib") + " && cp " + build +
                        "/bin/korvane " + install.file("bin") + " && for f in " + build +
                        "/lib/lib*.so; do ln -s \"$f\" " + install.file("lib") + "/; done";
    ASSERT_EQ(std::system(setup.c_str()), 0);
    UserFolder user;
    std::string error;
    const int result =
        runLauncher(install.file("bin/korvane"), "LD_LIBRARY_PATH=" + install.file("lib"), error);
    EXPECT_EQ(result, 1) << error;
    EXPECT_NE(error.find("Application error (Ogre::Exception)"), std::string::npos) << error;
    // Both the message and the log name the missing plug-in.
    EXPECT_NE(error.find("imagepng"), std::string::npos) << error;
    EXPECT_NE(error.find("\n\nSee " + user.file("application.log") + " for details."), std::string::npos)
        << error;
    const std::string log = test::readFile(user.file("application.log"));
    EXPECT_TRUE(logged(log, 'E', "Application error (Ogre::Exception): ")) << log;
    EXPECT_NE(log.find("imagepng"), std::string::npos);
}

TEST(ApplicationStart, MenuKeysOpenPagesTakeAScreenshotAndEndTheGame)
{
    UserFolder user;
    user.writeTestConfiguration();
    // What a crash left half-written goes at the start, in every folder the game writes to; what
    // is not the game's own stays.
    std::filesystem::create_directories(user.file("levels"));
    std::filesystem::create_directories(user.file("screenshots"));
    // Leftovers of the game's own temporary writes, in the user folder and in both folders the
    // game writes to.
    const std::vector<std::string> leftovers = {"configuration.xml.Ab12Cd.tmp", "levels/mine.xml.tmp",
                                                "levels/mine_lightmap.png.x9Y8z7.tmp",
                                                "screenshots/screenshot-20250101-000000.png.tmp"};
    for (const std::string& name : leftovers)
    {
        test::writeFile(user.file(name), "half");
        // Each leftover is backdated by two minutes before the game starts.
        std::filesystem::last_write_time(user.file(name), std::filesystem::file_time_type::clock::now() -
                                                              std::chrono::minutes(2));
    }
    // notes.tmp has the same suffix but not a name the game writes, and must survive the start.
    test::writeFile(user.file("notes.tmp"), "mine");
    std::vector<std::string> pages, shown;
    auto see = [&pages](GameRun& game) { pages.push_back(game.currentPage()); };
    // Takes what the display shows and then clears it, so each read sees only the messages since
    // the last one.
    auto read = [&shown](GameRun& game)
    {
        for (const std::string& line : game.getMessageDisplay()->getMessages())
            shown.push_back(line);
        game.getMessageDisplay()->clear();
    };
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.thenPress(test::KEY_DOWN);
            game.thenPress(test::KEY_ENTER);
            game.then(see);
            // Escape outside a game opens the main page again; events arrive with the next tick.
            game.thenPress(test::KEY_ESCAPE);
            game.wait(5);
            game.then(see);
            game.then(read);
            game.thenPress(test::KEY_F9);
            game.wait(5);
            game.then(read);
            // A screenshot that cannot be written (its folder is now a file) leaves the game running.
            game.then(
                [&user](GameRun&)
                {
                    // The first shot stays in the renamed folder, and the file left in its place
                    // makes the second F9 fail.
                    std::rename(user.file("screenshots").c_str(), user.file("taken").c_str());
                    test::writeFile(user.file("screenshots"), "not a folder");
                });
            game.thenPress(test::KEY_F9);
            game.wait(5);
            game.then(read);
            // With the menu closed, T opens the chat page.
            game.then([](GameRun& game) { game.closeMenu(true); });
            game.then(see);
            // The next two presses are raw key codes, for keys the test's key list does not name.
            game.thenPress(static_cast<test::Key>(84));
            game.wait(5);
            game.then(see);
            game.thenPress(static_cast<test::Key>(301));
            game.wait(50);
        },
        {"--no-update-check"});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.endedByGame) << "F12 ends the game";
    // Down and Enter open mp, Escape goes back to main, the forced close leaves no page, and the
    // key then opens chat.
    EXPECT_EQ(pages, (std::vector<std::string>{"mp", "main", "", "chat"}));

    std::vector<std::string> shots;
    if (DIR* folder = opendir(user.file("taken").c_str()))
    {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                shots.push_back(entry->d_name);
        closedir(folder);
    }
    ASSERT_EQ(shots.size(), 1u);
    // "screenshot-" + YYYYmmdd-HHMMSS + ".png"
    const std::string& shot = shots[0];
    // "screenshot-" is 11 characters, the stamp 15 and ".png" 4, 30 in all; position 19 is the
    // dash inside the stamp.
    ASSERT_EQ(shot.size(), 30u) << shot;
    EXPECT_EQ(shot.substr(0, 11), "screenshot-");
    EXPECT_EQ(shot.substr(19, 1), "-");
    EXPECT_EQ(shot.substr(26), ".png");
    EXPECT_EQ(test::readFile(user.file("taken/" + shot)).substr(1, 3), "PNG");
    // Each F9 says how it went, a failure with its cause.
    ASSERT_EQ(shown.size(), 2u);
    // The path named is under screenshots, since the folder was renamed only after that shot was
    // saved.
    EXPECT_EQ(shown[0], "Screenshot saved: " + user.file("screenshots/" + shot));
    EXPECT_EQ(shown[1], "Screenshot could not be saved: Not a directory");
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(user.file(name))) << name;
    // notes.tmp keeps its content, so only the game's own leftovers were removed.
    EXPECT_EQ(test::readFile(user.file("notes.tmp")), "mine");
}

namespace
{
struct TVersionCheck
{
    bool asked = false;
    bool newVersion = false;
    // What the message display held when the check had ended.
    std::vector<std::string> messages;
};

// A scripted service waits this long for the game to ask: the game asks once it has started,
// which takes a loaded machine many seconds.
const unsigned int GAME_START_PATIENCE_MS = 60000;

// Starts the game with these stored values and runs it until its version check, if it makes
// one, has its answer: at most 3000 frames, of 10 ms at least, which outlast the HTTP client's
// own time-outs however slowly a loaded machine answers. Asked: the stored time of the last
// check changed.
TVersionCheck checkVersion(const UserFolder& user, std::vector<std::pair<std::string, std::string>> values)
{
    // "0" is the default check time, so asked means the stored time moved away from the time
    // written here.
    std::string lastCheck = "0";
    for (const auto& value : values)
        if (value.first == "misc/versionchecktime")
            lastCheck = value.second;
    user.writeTestConfiguration(values);
    TVersionCheck check;
    GameRun::play(
        [&](GameRun& game)
        {
            // 3000 steps are queued, but each one stops the run as soon as no check is running, so
            // most runs end early.
            for (int frame = 0; frame < 3000; ++frame)
                game.then(
                    [&](GameRun& game)
                    {
                        check.newVersion = game.isNewVersionAvailable();
                        check.messages = game.getMessageDisplay()->getMessages();
                        if (!game.isUpdateCheckRunning())
                            game.stop();
                    });
        });
    check.asked = storedValue(user.file("configuration.xml"), "misc/versionchecktime") != lastCheck;
    return check;
}
} // namespace

TEST(ApplicationVersionCheck, AsksOnceADayAndKeepsTheAnswer)
{
    // The scripted service answers with version 1.5.0.
    test::WebService service("1.5.0");
    ASSERT_TRUE(service.process.isRunning());
    UserFolder user;
    const std::string configuration = user.file("configuration.xml");
    // The time taken before the run and the time after bracket the stored check time.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    TVersionCheck check = checkVersion(user, {{"network/versioncheckurl", service.url("/api/v1/updates")}});
    EXPECT_TRUE(check.asked);
    EXPECT_TRUE(check.newVersion);
    EXPECT_EQ(storedValue(configuration, "misc/latestversion"), "1.5.0");
    EXPECT_EQ(storedValue(configuration, "misc/latestversionurl"), "http://example.invalid/korvane");
    EXPECT_EQ(storedValue(configuration, "misc/message"), "A new version is out");
    const int64_t checked = std::stoll(storedValue(configuration, "misc/versionchecktime"));
    EXPECT_GE(checked, before);
    EXPECT_LE(checked, static_cast<int64_t>(std::time(nullptr)));

    // The address that gave the answer is stored with it.
    EXPECT_EQ(storedValue(configuration, "misc/latestversionsource"), service.url("/api/v1/updates"));
    EXPECT_EQ(1,
              std::count(check.messages.begin(), check.messages.end(),
                         "New version 1.5.0 available on the website! Press F4 to exit and launch browser.. "
                         "(example.invalid)"));

    // Within a day the stored answer is shown without asking.
    const std::string now = std::to_string(std::time(nullptr) - 100);
    check = checkVersion(user, {{"network/versioncheckurl", service.url("/api/v1/updates")},
                                {"misc/versionchecktime", now},
                                {"misc/latestversion", "1.4.3"},
                                {"misc/latestversionurl", "https://example.invalid/get"},
                                {"misc/latestversionsource", service.url("/api/v1/updates")}});
    EXPECT_FALSE(check.asked);
    EXPECT_TRUE(check.newVersion);
    // The running version itself is no news.
    check = checkVersion(user, {{"misc/versionchecktime", now},
                                {"misc/latestversion", "1.4.2"},
                                {"misc/latestversionsource", "http://localhost/api/v1/updates"}});
    EXPECT_FALSE(check.newVersion);
    // Another check address forgets what the last one claimed and asks the new one at once;
    // one that does not answer leaves no claim at all.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/api/v1/updates";
    // The check time is recent, but the stored answer came from another address, so the new
    // address is asked at once.
    check = checkVersion(user, {{"network/versioncheckurl", closed},
                                {"misc/versionchecktime", now},
                                {"misc/latestversion", "9.9.9"},
                                {"misc/latestversionurl", "http://elsewhere.invalid/"},
                                {"misc/message", "Old news"},
                                {"misc/latestversionsource", service.url("/api/v1/updates")}});
    EXPECT_TRUE(check.asked);
    EXPECT_FALSE(check.newVersion);
    EXPECT_EQ(0, std::count(check.messages.begin(), check.messages.end(), "Old news"));
    // The failed request clears the old answer and keeps only the new address as its source.
    EXPECT_EQ(storedValue(configuration, "misc/latestversion"), "");
    EXPECT_EQ(storedValue(configuration, "misc/latestversionurl"), "");
    EXPECT_EQ(storedValue(configuration, "misc/latestversionsource"), closed);
    // No address, no check.
    check = checkVersion(user, {{"network/versioncheckurl", ""}});
    EXPECT_FALSE(check.asked);
    EXPECT_FALSE(check.newVersion);

    // Whatever the service's message holds, it is shown without control or bidirectional
    // characters.
    test::ScriptedServer stranger(
        [](int socket)
        {
            test::ScriptedServer::readAvailable(socket);
            // The message carries control and bidirectional characters between its letters.
            const std::string body = "<update><version>1.4.2</version><url></url>"
                                     "<message>Re\x1b[2Jad\xe2\x80\xae me\xc2\x9b</message></update>";
            test::ScriptedServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        1, GAME_START_PATIENCE_MS);
    check =
        checkVersion(user, {{"network/versioncheckurl", "http://" + stranger.address() + "/api/v1/updates"}});
    EXPECT_TRUE(check.asked);
    // The expected text keeps the printable bytes around those characters, in order.
    EXPECT_EQ(1, std::count(check.messages.begin(), check.messages.end(), "Re[2Jad me"));
}

TEST(ApplicationVersionCheck, FailedCheckKeepsTheLastAnswerAndWaitsADay)
{
    UserFolder user;
    const std::string configuration = user.file("configuration.xml");
    // Nothing listens there: the request fails.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/api/v1/updates";
    // The request to a closed port fails, so the stored answer and message stay.
    TVersionCheck check = checkVersion(user, {{"network/versioncheckurl", closed},
                                              {"misc/latestversion", "1.4.2"},
                                              {"misc/message", "Stored"},
                                              {"misc/latestversionsource", closed},
                                              {"misc/versionchecktime", "1000"}});
    EXPECT_TRUE(check.asked);
    EXPECT_FALSE(check.newVersion);
    EXPECT_EQ(storedValue(configuration, "misc/latestversion"), "1.4.2");
    EXPECT_EQ(storedValue(configuration, "misc/message"), "Stored");
    // The check time still advances past 1000, so the next attempt waits a day.
    EXPECT_GT(std::stoll(storedValue(configuration, "misc/versionchecktime")), 1000);

    // "--no-update-check" starts none, whatever the time.
    user.writeTestConfiguration({{"network/versioncheckurl", closed}});
    GameRun::play([](GameRun& game) { game.wait(20); }, {"--no-update-check"});
    // With "--no-update-check" the time stays at its default of "0".
    EXPECT_EQ(storedValue(configuration, "misc/versionchecktime"), "0");
}

TEST(ApplicationUpdate, AdvancesTheWorldOneTickPerDueTickAndNoneOnFramesWithout)
{
    UserFolder user;
    user.writeTestConfiguration();
    std::vector<int> ticks;
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    game::EntityManager* world = game.getEntityManager();
                    // Tick differences are taken as uint16_t, so a counter that wraps during the
                    // loop still counts correctly.
                    const uint16_t start = world->getTick();
                    for (unsigned int due : {0u, 1u, 4u, 0u, 2u})
                    {
                        // Due ticks of 0, 1, 4, 0 and 2 add up to 0, 1, 5, 5 and 7 ticks advanced.
                        EXPECT_TRUE(game.updateGame(due, 0.01f, 0.005f));
                        ticks.push_back(static_cast<uint16_t>(world->getTick() - start));
                        // Outside a match nothing predicts ahead: the world runs to the counter.
                        EXPECT_EQ(world->getSimulatedTick(), world->getTick());
                    }
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(ticks, (std::vector<int>{0, 1, 5, 5, 7}));
}

TEST(ApplicationVersionCheck, EndingTheGameCancelsARunningCheckAndDropsItsAnswer)
{
    // A service that answers a newer version only once the game is on its way out, however
    // long the game took to start (it answers anyway after a minute).
    std::atomic<bool> stopping{false};
    test::ScriptedServer slow(
        [&](int socket)
        {
            test::ScriptedServer::readLine(socket);
            // Holds the answer until the game's last step sets stopping, with a minute as the
            // upper bound.
            for (int waited = 0; !stopping && waited < 60000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The 800 ms after that lets the game finish ending before the answer arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            const std::string body = "<update><version>9.0.0</version><url>http://example.invalid</url>"
                                     "<message>Late</message></update>";
            test::ScriptedServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        1, GAME_START_PATIENCE_MS);
    UserFolder user;
    user.writeTestConfiguration(
        {{"network/versioncheckurl", "http://" + slow.address() + "/api/v1/updates"}});
    bool running = false;
    GameRun::TOutcome outcome = GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    running = game.isUpdateCheckRunning();
                    stopping = true;
                    game.stop();
                });
        });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(running);
    // The answer came after the game ended: nothing of it is stored.
    EXPECT_EQ(storedValue(user.file("configuration.xml"), "misc/latestversion"), "");
    // The check time stays at "0", so a cancelled check doesn't count as asked.
    EXPECT_EQ(storedValue(user.file("configuration.xml"), "misc/versionchecktime"), "0");
}

TEST(ApplicationVersionCheck, F4IsOfferedOnlyForAWebAddressOfANewerVersionAndNamesItsHost)
{
    UserFolder user;
    const std::string today = std::to_string(std::time(nullptr));
    // How the run ends: the script runs out, or a key or item the player uses.
    enum Way
    {
        STAYS,
        F4,
        F12,
        EXIT,
        CLOSE_BUTTON,
        // F4 on a desktop that has no program to open web pages with.
        F4_WITHOUT_BROWSER,
        // F4 where the handler looks long for a browser and finds none.
        F4_BROWSER_FAILS_LATE,
        // F4 where the handler is stopped by a signal.
        F4_BROWSER_KILLED
    };
    struct TCase
    {
        const char* latest;
        const char* address;
        // The host the message names; empty when F4 is not offered.
        const char* host;
        Way way;
    };
    // Without a newer version F4 does nothing; with one whose address is no web address it is
    // not offered, and the game neither opens the address nor ends. Only F4 opens an offered
    // address; without a browser to open it in, the game stays and says where to go. It runs on
    // while the handler looks for one, and F4 pressed again meanwhile opens nothing more.
    const TCase cases[] = {
        {"1.4.2", "http://example.invalid/", "", F4},
        {"1.4.3", "file:///etc/passwd\x1b[2J", "", F4},
        {"1.4.3", "javascript:alert(1)", "", F4},
        {"1.4.3", "http://ex\x1b[2Jample.invalid/", "", F4},
        {"1.4.3", "https:///nohost", "", F4},
        // A browser reads a backslash as a slash: this leads to evil.invalid. Blanks and controls
        // are no part of an address either.
        {"1.4.3", "https://evil.invalid\\@korvane.example/get", "", F4},
        {"1.4.3", "https://korvane.example/get new", "", F4},
        // What looks like a host before an "@" is only a user name.
        {"1.4.3", "https://korvane.example@elsewhere.invalid:8443/get?x=@y", "elsewhere.invalid", STAYS},
        {"1.4.3", "HTTP://[::1]:8080/", "[::1]", STAYS},
        {"1.4.3", "https://korvane.example/get", "korvane.example", F12},
        {"1.4.3", "https://korvane.example/get", "korvane.example", EXIT},
        {"1.4.3", "https://korvane.example/get", "korvane.example", CLOSE_BUTTON},
        {"1.4.3", "https://korvane.example/get", "korvane.example", F4},
        {"1.4.3", "https://korvane.example/get", "korvane.example", F4_WITHOUT_BROWSER},
        {"1.4.3", "https://korvane.example/get", "korvane.example", F4_BROWSER_FAILS_LATE},
        {"1.4.3", "https://korvane.example/get", "korvane.example", F4_BROWSER_KILLED},
    };
    const test::StandInBrowser browser(user);
    const std::string path = std::getenv("PATH");
    // An empty folder used as the whole PATH leaves no program to open web pages with.
    std::filesystem::create_directory(user.file("nobrowser"));
    for (const TCase& c : cases)
    {
        user.writeTestConfiguration({{"misc/versionchecktime", today},
                                     {"misc/latestversion", c.latest},
                                     {"misc/latestversionurl", c.address},
                                     {"misc/latestversionsource", "http://localhost/api/v1/updates"}});
        browser.forget();
        bool newVersion = false;
        unsigned int framesWhileLooking = 0;
        std::vector<std::string> messages, told;
        GameRun::TOutcome outcome = GameRun::play(
            [&](GameRun& game)
            {
                game.then(
                    [&](GameRun& game)
                    {
                        newVersion = game.isNewVersionAvailable();
                        messages = game.getMessageDisplay()->getMessages();
                        // PATH is changed only inside this step and set back at its end, so later
                        // steps and cases find the programs again.
                        if (c.way == F4_WITHOUT_BROWSER)
                            setenv("PATH", user.file("nobrowser").c_str(), 1);
                        if (c.way == F4_BROWSER_FAILS_LATE)
                            browser.failLate();
                        if (c.way == F4_BROWSER_KILLED)
                            browser.dieBySignal();
                        if (c.way == F4 || c.way == F4_WITHOUT_BROWSER || c.way == F4_BROWSER_FAILS_LATE ||
                            c.way == F4_BROWSER_KILLED)
                            game.press(test::KEY_F4);
                        else if (c.way == F12)
                            game.press(test::KEY_F12);
                        else if (c.way == EXIT)
                            game.onMenuEvent(game.item("main", "exit"),
                                             brix::OgreMenuListener::EVENT_ITEM_ACTIVATED);
                        else if (c.way == CLOSE_BUTTON)
                            game.pressCloseButton();
                        // For an offered address, plain F4 ends the run, while F4 with a killed
                        // browser leaves it running.
                        if ((c.way == F4 || c.way == F4_BROWSER_KILLED) && *c.host)
                        {
                            EXPECT_EQ(c.way == F4, game.runTicksUntilEnded());
                        }
                        // One more tick lets the pressed key or the activated item take effect
                        // before the run checks how it ended.
                        game.runTicks(1);
                        setenv("PATH", path.c_str(), 1);
                    });
                // The handler answers only after these frames, drawn while it looks.
                for (int frame = 0; frame < 5 && c.way == F4_BROWSER_FAILS_LATE; ++frame)
                    game.then(
                        [&, frame](GameRun& game)
                        {
                            ++framesWhileLooking;
                            // F4 pressed again while the handler is still looking must open
                            // nothing more: the browser records the address once.
                            if (frame == 2)
                                game.press(test::KEY_F4);
                            // At the last frame the browser is released to fail, and the game
                            // updates until "Get the new version from" and the address is the last
                            // message shown.
                            if (frame == 4)
                            {
                                const std::string get = "Get the new version from " + std::string(c.address);
                                browser.release();
                                EXPECT_TRUE(test::pollUntil([&] { game.updateGame(1, 0.025f, 0.0f); },
                                                            [&]
                                                            {
                                                                const std::vector<std::string> shown =
                                                                    game.getMessageDisplay()->getMessages();
                                                                return !shown.empty() && shown.back() == get;
                                                            },
                                                            std::numeric_limits<unsigned int>::max(), 10,
                                                            1500));
                            }
                        });
                game.wait(10);
                game.then([&](GameRun& game) { told = game.getMessageDisplay()->getMessages(); });
            });
        const std::string offer = "New version 1.4.3 available on the website! Press F4 to exit and launch "
                                  "browser.. (" +
                                  std::string(c.host) + ")";
        // A version counts as new only where the address is accepted and so a host is named.
        EXPECT_EQ(newVersion, *c.host != 0) << c.address;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), offer), *c.host ? 1 : 0) << c.address;
        // Only an offered address with F4, F12, exit or the close button ends the game.
        const bool ends = *c.host && (c.way == F4 || c.way == F12 || c.way == EXIT || c.way == CLOSE_BUTTON);
        EXPECT_EQ(ends, outcome.endedByGame) << c.address << " " << c.way;
        // The browser records each address it opens with a newline, so a single line means it was
        // opened exactly once.
        EXPECT_EQ(*c.host && (c.way == F4 || c.way == F4_BROWSER_FAILS_LATE || c.way == F4_BROWSER_KILLED)
                      ? std::string(c.address) + "\n"
                      : "",
                  browser.opened())
            << c.address << " " << c.way;
        // The five frames of the late failure all run, so the game kept drawing while the handler
        // looked.
        EXPECT_EQ(c.way == F4_BROWSER_FAILS_LATE ? 5u : 0u, framesWhileLooking);
        // Each way of failing gives its own cause, which the second message names.
        const std::string cause = c.way == F4_WITHOUT_BROWSER
                                      ? "xdg-open cannot be started: No such file or directory"
                                  : c.way == F4_BROWSER_KILLED ? "xdg-open was stopped"
                                                               : "xdg-open failed with status 3";
        if (c.way == F4_WITHOUT_BROWSER || c.way == F4_BROWSER_FAILS_LATE || c.way == F4_BROWSER_KILLED)
        {
            EXPECT_EQ((std::vector<std::string>{offer, "The web browser could not be opened (" + cause + ")",
                                                "Get the new version from https://korvane.example/get"}),
                      told);
        }
        // An address refused for a newer version is logged the way PeerText::forLog writes it.
        if (std::string(c.latest) != "1.4.2" && !*c.host)
        {
            EXPECT_TRUE(
                logged(test::readFile(user.file("application.log")), 'E',
                       "Download address '" + brix::PeerText::forLog(c.address) + "' is not a web address"))
                << c.address;
        }
    }
}

TEST(ApplicationPages, ScoreRowsDrawWholeNumbersAndNamesCutToTheirColumn)
{
    UserFolder user;
    user.writeTestConfiguration();
    std::vector<std::string> drawn;
    std::vector<std::string> titles;
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    // A column holds six digits: the last number shown whole and the first one
                    // written short, the largest and the smallest a score may be.
                    const std::pair<const char*, int> scores[] = {{"Ann", 2147483647},
                                                                  {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 1000000},
                                                                  {"Bob", 999999},
                                                                  {"123456789012345678901234567890", 5},
                                                                  {"Cy", -2147483647 - 1}};
                    for (const auto& entry : scores)
                    {
                        brix::HighScore score;
                        score.level = game.getLevel()->getHighScoreName("sp01");
                        score.score = entry.second;
                        // Each score is added for the level sp01 and finalized with its name.
                        game.getHighScoreManager()->add(score, false);
                        game.getHighScoreManager()->finalize(entry.first);
                    }
                    game.item("sp", "level")->setValue(std::string("sp01"));
                    game.onMenuEvent(game.item("sp", "score"), brix::OgreMenuListener::EVENT_ITEM_ACTIVATED);
                    game.getMenu()->show("highscore");
                });
            // The page is drawn once the menu has moved to it.
            game.wait(30);
            game.then(
                [&](GameRun& game)
                {
                    Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName(
                        "menufont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
                    // The drawn lines are read back with the menu font.
                    drawn = test::shownLines(*game.getMenu()->getPage("highscore")->getManualObject(), *font);
                    for (int i = 0; i < 5; ++i)
                        titles.push_back(static_cast<brix::OgreMenuActionItem*>(
                                             game.item("highscore", "score" + std::to_string(i)))
                                             ->getTitle());
                });
        },
        {"--no-update-check"});
    ASSERT_EQ(5u, titles.size());
    // 2147483647 is shown as 2147M and 1000000 as 1000k, while 999999 still fits whole in the six
    // places.
    EXPECT_EQ("1|Ann|2147M", titles[0]);
    // Two names of 30 characters are cut at different lengths, so the cut follows the width of the
    // glyphs and not the count of characters.
    EXPECT_EQ("2|WWWWWWWWWWWW..|1000k", titles[1]);
    EXPECT_EQ("3|Bob|999999", titles[2]);
    // A name of digits is a name: cut as text, never read as a number.
    EXPECT_EQ("4|1234567890123456789..|5", titles[3]);
    EXPECT_EQ("5|Cy|-2147M", titles[4]);
    // What the page draws is every title whole (blanks and the column bars are not drawn).
    for (const std::string& title : titles)
    {
        std::string line = title;
        // The column bars are removed, since the page doesn't draw them.
        line.erase(std::remove(line.begin(), line.end(), '|'), line.end());
        EXPECT_NE(drawn.end(), std::find(drawn.begin(), drawn.end(), line)) << line;
    }
}

TEST(ApplicationPages, AScoreThatCannotGoOnlineWhileTheServiceStallsIsToldAsFailed)
{
    // The service answers the table at once and then stalls on the next request, never longer
    // than the game waits for an answer.
    std::atomic<int> served{0};
    // Two connections are served: the first answers at once, and the second waits 3000 ms before
    // its answer.
    test::ScriptedServer service(
        [&](int socket)
        {
            test::ScriptedServer::readAvailable(socket, 50);
            if (served++ > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            test::ScriptedServer::send(socket, "HTTP/1.0 200 OK\r\n\r\n<highscores></highscores>");
        },
        2, GAME_START_PATIENCE_MS);
    UserFolder user;
    user.writeTestConfiguration({{"network/highscoresurl", "http://" + service.address() + "/"}});
    std::vector<std::string> messages;
    GameRun::play(
        [&](GameRun& game)
        {
            game.then(
                [&](GameRun& game)
                {
                    brix::HighScoreManager* scores = game.getHighScoreManager();
                    const std::string level = game.getLevel()->getHighScoreName("sp01");
                    std::list<brix::HighScore> table;
                    scores->refresh(level);
                    // The first refresh must bring the table back before the stall begins.
                    ASSERT_TRUE(test::pollUntil([&] { game.updateGame(1, 0.025f, 0.0f); },
                                                [&] {
                                                    return scores->getOnlineHighScores(level, table) ==
                                                           brix::HighScoreManager::STATUS_AVAILABLE;
                                                },
                                                15000, 10));
                    scores->refresh(level);
                    // served reaching 2 means the second request has arrived and the service is
                    // now stalling.
                    ASSERT_TRUE(test::pollUntil([] {}, [&] { return served == 2; }, 5000, 5));
                    // Five first places while the service stalls: one more than can wait.
                    for (int points : {500, 400, 300, 200, 100})
                    {
                        brix::HighScore score;
                        score.level = level;
                        score.score = points;
                        scores->add(score, true);
                        scores->finalize("Ann");
                    }
                    // One update delivers the message about the posting that could not wait.
                    game.updateGame(1, 0.025f, 0.0f);
                    messages = game.getMessageDisplay()->getMessages();
                });
        },
        {"--no-update-check"});
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(),
                            "Online high-score posting failed (too many requests waiting)"));
}
