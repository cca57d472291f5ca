/*
 * Drives brix::Configuration through a per-test log file, checking how declared parameters clip or
 * refuse values, notify listeners, convert to and from text, and round-trip through an XML file
 * whose version decides which stored values are taken. Each test builds its own Configuration,
 * declares parameters with a default, limits and a version, then sets, loads or saves and checks
 * values, listener calls and log lines. The fixture opens the log in a fresh temporary folder
 * before each test and closes it after, so logged() sees only the current test's messages.
 */
#include "toolkit/configuration.h"
#include "toolkit/log.h"
#include "toolkit/xmlelement.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brix::Configuration;

namespace
{
// The version every configuration here is built with and most parameters are declared at; a saved
// file records it in decimal as 17039872.
const unsigned VERSION = 0x01040200;

// Listener that appends "tag:name" to a shared vector on each notification, so one vector shows
// which listener heard which parameter and in what order.
class Recorder : public Configuration::Listener
{
public:
    Recorder(std::vector<std::string>& calls, const std::string& tag) : mCalls(calls), mTag(tag) {}
    void onParameterChange(const std::string& name) override { mCalls.push_back(mTag + ":" + name); }

private:
    // Refers to the fixture's vector, which must outlive the recorder.
    std::vector<std::string>& mCalls;
    std::string mTag;
};

class ConfigurationTest : public testing::Test
{
protected:
    // An ASSERT here stops the test before its body runs if the log file cannot be opened, since
    // most checks read that file.
    void SetUp() override { ASSERT_TRUE(brix::Log::open(mDir.file("application.log").c_str(), false)); }
    void TearDown() override { brix::Log::close(); }

    // Reads the whole log file again on each call and looks for the text anywhere in it, so a
    // message matches even when it is only part of a line.
    bool logged(const std::string& text) const
    {
        return test::readFile(mDir.file("application.log")).find(text) != std::string::npos;
    }

    test::TempDir mDir;
    std::vector<std::string> mCalls;
};
} // namespace

// A default above the maximum is clipped on declaration and the add still succeeds; a second
// declaration under the same name fails whatever its type and changes nothing already declared, so
// 7 fits 0..10 and -1 clips to 0.
TEST_F(ConfigurationTest, ClipsDefaultsAndRefusesDuplicates)
{
    Configuration config(VERSION);
    EXPECT_TRUE(config.addIntegerParameter("a/b", 50, 0, 10, VERSION));
    EXPECT_EQ(config.getInteger("a/b"), 10);
    EXPECT_TRUE(logged("Too high value for configration parameter 'a/b' clipped to 10"));

    EXPECT_FALSE(config.addIntegerParameter("a/b", 3, 0, 5, VERSION));
    EXPECT_FALSE(config.addStringParameter("a/b", "x", 0, 5, VERSION));
    EXPECT_TRUE(logged("Attempt to add a duplicate configuration parameter 'a/b'"));
    EXPECT_EQ(config.getInteger("a/b"), 10);
    config.setInteger("a/b", 7);
    EXPECT_EQ(config.getInteger("a/b"), 7); // the limits are still the first declaration's
    config.setInteger("a/b", -1);
    EXPECT_EQ(config.getInteger("a/b"), 0);
    EXPECT_TRUE(logged("Too low value for configuration parameter 'a/b' clipped to 0"));
}

// Limits apply only when the minimum does not exceed the maximum: minimum 1 over maximum 0 leaves
// the integer unbounded, while equal limits 3..3 clip the default 5 to 3. Floats clip the same way
// and log the limit with six decimals.
TEST_F(ConfigurationTest, ClipsNumbersOnlyWithinSaneLimits)
{
    Configuration config(VERSION);
    config.addIntegerParameter("free/count", 0, 1, 0, VERSION);
    EXPECT_TRUE(config.setInteger("free/count", -123456));
    EXPECT_EQ(config.getInteger("free/count"), -123456);
    // Equal limits still hold the value.
    config.addIntegerParameter("fixed/count", 5, 3, 3, VERSION);
    EXPECT_EQ(config.getInteger("fixed/count"), 3);

    config.addFloatParameter("audio/volume", 2.0f, 0.0f, 1.0f, VERSION);
    EXPECT_FLOAT_EQ(config.getFloat("audio/volume"), 1.0f);
    EXPECT_TRUE(logged("Too high value for configuration parameter 'audio/volume' clipped to 1.000000"));
    config.setFloat("audio/volume", -0.5f);
    EXPECT_FLOAT_EQ(config.getFloat("audio/volume"), 0.0f);
    EXPECT_TRUE(logged("Too low value for configuration parameter 'audio/volume' clipped to 0.000000"));
    config.setFloat("audio/volume", 0.25f);
    // NaN fails every comparison, so it is refused outright rather than clipped, and the stored
    // 0.25 stays.
    EXPECT_FALSE(config.setFloat("audio/volume", std::nanf("")));
    EXPECT_FLOAT_EQ(config.getFloat("audio/volume"), 0.25f);

    // A string outside its length limits is refused whole, never cut: exactly at a limit is
    // taken, one byte past it is not.
    config.addStringParameter("player/name", "Ann", 1, 4, VERSION);
    EXPECT_TRUE(config.setString("player/name", "Bart"));
    EXPECT_FALSE(config.setString("player/name", "Barth"));
    EXPECT_EQ(config.getString("player/name"), "Bart");
    EXPECT_TRUE(
        logged("Too long value for configuration parameter 'player/name' (5 bytes, at most 4) refused"));
    // Setting from text goes through the same length check as setString.
    EXPECT_FALSE(config.set("player/name", "Bartholomew"));
    EXPECT_TRUE(config.setString("player/name", "B"));
    EXPECT_FALSE(config.setString("player/name", ""));
    EXPECT_EQ(config.getString("player/name"), "B");
    EXPECT_TRUE(
        logged("Too short value for configuration parameter 'player/name' (0 bytes, at least 1) refused"));
    // Without limits (minimum above maximum) any length is taken.
    config.addStringParameter("free/text", "", 1, 0, VERSION);
    EXPECT_TRUE(config.setString("free/text", std::string(5000, 'x')));
}

// Listeners are told only when the stored value actually changes, in registration order. Setting
// 1280 over 1280 is silent; 99999 clips to 4096, a change; the second 99999 clips to the same
// 4096, so it returns true yet tells nobody.
TEST_F(ConfigurationTest, NotifiesListenersOncePerChangeInOrder)
{
    Configuration config(VERSION);
    config.addIntegerParameter("video/width", 1280, 320, 4096, VERSION);
    config.addBooleanParameter("video/fullscreen", false, VERSION);
    Recorder first(mCalls, "1"), second(mCalls, "2");
    config.addListener(&first);
    config.addListener(&second);
    // Adding the same pointer again does not make it heard twice.
    config.addListener(&first);

    EXPECT_TRUE(config.setInteger("video/width", 1280));
    EXPECT_TRUE(config.setInteger("video/width", 99999));
    EXPECT_TRUE(config.setInteger("video/width", 99999)); // clipped to the stored 4096: no change
    EXPECT_TRUE(config.setBoolean("video/fullscreen", true));
    EXPECT_EQ(mCalls, (std::vector<std::string>{"1:video/width", "2:video/width", "1:video/fullscreen",
                                                "2:video/fullscreen"}));

    mCalls.clear();
    config.removeListener(&first);
    // updateAllParameters tells each remaining listener about every parameter, changed or not, in
    // declaration order.
    config.updateAllParameters();
    EXPECT_EQ(mCalls, (std::vector<std::string>{"2:video/width", "2:video/fullscreen"}));
}

// A listener removed by an earlier one during the same notification is not told: remover runs
// first and drops last before its turn.
TEST_F(ConfigurationTest, ListenerMayRemoveAnotherWhileBeingTold)
{
    Configuration config(VERSION);
    config.addBooleanParameter("a/b", false, VERSION);
    Recorder last(mCalls, "last");
    struct Remover : Configuration::Listener
    {
        Configuration* config;
        Configuration::Listener* victim;
        void onParameterChange(const std::string&) override { config->removeListener(victim); }
    } remover;
    remover.config = &config;
    remover.victim = &last;
    config.addListener(&remover);
    config.addListener(&last);
    config.setBoolean("a/b", true);
    EXPECT_TRUE(mCalls.empty());
}

TEST_F(ConfigurationTest, SetsAndGetsEveryTypeAsText)
{
    Configuration config(VERSION);
    config.addBooleanParameter("video/vsync", false, VERSION);
    config.addIntegerParameter("video/width", 640, 0, 10000, VERSION);
    config.addFloatParameter("audio/volume", 0.5f, 0.0f, 1.0f, VERSION);
    config.addStringParameter("player/name", "Ann", 0, 32, VERSION);

    EXPECT_EQ(config.get("audio/volume"), "0.500000");
    // Booleans are set only from words: "1" is refused, although get() renders them as "1" or "0",
    // and spaces before "true" are skipped.
    EXPECT_FALSE(config.set("video/vsync", "1"));
    EXPECT_EQ(config.get("video/vsync"), "0");
    EXPECT_TRUE(config.set("video/vsync", "  true"));
    EXPECT_EQ(config.get("video/vsync"), "1");
    EXPECT_TRUE(config.set("video/vsync", "false"));
    EXPECT_FALSE(config.getBoolean("video/vsync"));

    // Integers skip leading spaces and stop at the first non-digit, so " 800px" gives 800; text
    // with no digits, or empty text, is refused. A number too large for the type clips to the
    // maximum, 10000.
    EXPECT_TRUE(config.set("video/width", " 800px"));
    EXPECT_EQ(config.get("video/width"), "800");
    EXPECT_FALSE(config.set("video/width", "wide"));
    EXPECT_FALSE(config.set("video/width", ""));
    EXPECT_EQ(config.getInteger("video/width"), 800);
    EXPECT_TRUE(config.set("video/width", "99999999999999999999"));
    EXPECT_EQ(config.getInteger("video/width"), 10000);

    // Floats accept a leading point; "nan" and a lone sign are refused.
    EXPECT_TRUE(config.set("audio/volume", ".25"));
    EXPECT_FLOAT_EQ(config.getFloat("audio/volume"), 0.25f);
    EXPECT_FALSE(config.set("audio/volume", "nan"));
    EXPECT_FALSE(config.set("audio/volume", "-"));
    // Strings are stored verbatim, spaces included.
    EXPECT_TRUE(config.set("player/name", " Bo "));
    EXPECT_EQ(config.get("player/name"), " Bo ");

    // An undeclared name fails to set and reads as empty; a typed accessor on a parameter of
    // another type fails to set, reads as 0 or empty, and logs a type conflict.
    EXPECT_FALSE(config.set("player/age", "3"));
    EXPECT_EQ(config.get("player/age"), "");
    EXPECT_FALSE(config.setInteger("audio/volume", 1));
    EXPECT_EQ(config.getInteger("audio/volume"), 0);
    EXPECT_EQ(config.getString("video/width"), "");
    EXPECT_TRUE(logged("Configuration parameter type conflict 'audio/volume'"));
    EXPECT_TRUE(logged("Access to non-existing configuration parameter 'player/age'"));
}

// save() groups parameters by the part before the slash, sections in the order their first
// parameter was declared and parameters in declaration order within one, so audio follows video
// though declared between its members. The version comes first, booleans are written as true or
// false, and the string's surrounding spaces are not in the file.
TEST_F(ConfigurationTest, SavesSectionsInOrderOfTheirFirstParameter)
{
    Configuration config(VERSION);
    config.addIntegerParameter("video/width", 1280, 0, 10000, VERSION);
    config.addFloatParameter("audio/volume", 0.5f, 0.0f, 1.0f, VERSION);
    config.addIntegerParameter("video/height", 720, 0, 10000, VERSION);
    config.addBooleanParameter("audio/music", true, VERSION);
    config.addStringParameter("player/name", "  Ann ", 0, 32, VERSION);
    const std::string path = mDir.file("configuration.xml");
    ASSERT_TRUE(config.save(path));
    EXPECT_EQ(test::readFile(path), "<configuration>\n"
                                    "\t<version>17039872</version>\n"
                                    "\t<video>\n"
                                    "\t\t<width>1280</width>\n"
                                    "\t\t<height>720</height>\n"
                                    "\t</video>\n"
                                    "\t<audio>\n"
                                    "\t\t<volume>0.500000</volume>\n"
                                    "\t\t<music>true</music>\n"
                                    "\t</audio>\n"
                                    "\t<player>\n"
                                    "\t\t<name>Ann</name>\n"
                                    "\t</player>\n"
                                    "</configuration>\n");

    // A bare save() needs a path remembered from load(); a folder that does not exist makes the
    // write fail, logged with -1.
    EXPECT_FALSE(config.save());
    EXPECT_TRUE(logged("Attempt to save configuration without file name (not loaded from a file)"));
    EXPECT_FALSE(config.save(mDir.file("missing/configuration.xml")));
    EXPECT_TRUE(logged("Configuration saving to file '" + mDir.file("missing/configuration.xml") +
                       "' failed (-1): Unable to open target file"));
}

// The file's 17039616 is 0x01040100. A stored value is taken only when the parameter's own version
// is not newer than the file's: width (0x01040100) and volume (0) load, height (VERSION) keeps
// 720. The file's 20000 still clips to 10000. Unknown elements are ignored, a declared parameter
// absent from the file keeps its default with a log line, and listeners hear only the two changed
// values.
TEST_F(ConfigurationTest, LoadsValuesOnlyFromFilesOfTheirVersionOrLater)
{
    const std::string path = mDir.file("configuration.xml");
    test::writeFile(path, "<configuration><version>17039616</version>"
                          "<video><width>20000</width><height>600</height></video>"
                          "<audio><volume>0.75</volume></audio><unknown>1</unknown></configuration>");
    Configuration config(VERSION);
    config.addIntegerParameter("video/width", 1280, 0, 10000, 0x01040100);
    config.addIntegerParameter("video/height", 720, 0, 10000, VERSION); // 0x01040200 > file's 0x01040100
    config.addFloatParameter("audio/volume", 0.5f, 0.0f, 1.0f, 0);
    config.addBooleanParameter("audio/music", true, 0);
    Recorder recorder(mCalls, "r");
    config.addListener(&recorder);

    ASSERT_TRUE(config.load(path));
    EXPECT_EQ(config.getInteger("video/width"), 10000);
    EXPECT_EQ(config.getInteger("video/height"), 720);
    EXPECT_FLOAT_EQ(config.getFloat("audio/volume"), 0.75f);
    EXPECT_TRUE(config.getBoolean("audio/music"));
    EXPECT_EQ(mCalls, (std::vector<std::string>{"r:video/width", "r:audio/volume"}));
    EXPECT_TRUE(logged("Configuration parameter 'video/height' value ignored (interpretation changed between "
                       "versions)"));
    EXPECT_TRUE(logged("No value for configuration parameter 'audio/music'"));

    // Saving back writes the configuration's own version.
    ASSERT_TRUE(config.save());
    // Reads the saved file apart from Configuration, by element paths written like parameter
    // names.
    brix::XMLElement saved("");
    ASSERT_GE(saved.load(path), 0);
    EXPECT_EQ(saved.getValueAsInteger("version", 0), static_cast<int>(VERSION));
    EXPECT_EQ(saved.getValueAsInteger("video/width", 0), 10000);
}

TEST_F(ConfigurationTest, FileValueOverItsLengthIsRefusedAndNeverWritten)
{
    // A file edited by hand with an address far longer than its parameter takes.
    const std::string path = mDir.file("configuration.xml");
    // The 17-character prefix plus 239 bytes makes exactly the 256-byte maximum; shareurl gets one
    // byte more, 257, so it is refused whole and keeps its default, with one log line and no
    // second message quoting the value.
    const std::string atLimit = "http://a.example/" + std::string(256 - 17, 'p');
    test::writeFile(path, "<configuration><version>17039872</version><network><checkurl>" + atLimit +
                              "</checkurl><shareurl>" + atLimit + "q</shareurl></network></configuration>");
    Configuration config(VERSION);
    config.addStringParameter("network/checkurl", "http://default/", 0, 256, VERSION);
    config.addStringParameter("network/shareurl", "http://default/", 0, 256, VERSION);
    ASSERT_TRUE(config.load(path));
    EXPECT_EQ(config.getString("network/checkurl"), atLimit);
    EXPECT_EQ(config.getString("network/shareurl"), "http://default/");
    EXPECT_TRUE(
        logged("Too long value for configuration parameter 'network/shareurl' (257 bytes, at most 256) "
               "refused"));
    // Said once.
    EXPECT_FALSE(logged("Invalid value 'http://a.example/ppp"));

    // What the configuration writes reads back whole.
    ASSERT_TRUE(config.save());
    // A fresh configuration loading the saved file gets back the full 256-byte value, so nothing
    // written is cut.
    Configuration reloaded(VERSION);
    reloaded.addStringParameter("network/checkurl", "", 0, 256, VERSION);
    reloaded.addStringParameter("network/shareurl", "", 0, 256, VERSION);
    ASSERT_TRUE(reloaded.load(path));
    EXPECT_EQ(reloaded.getString("network/checkurl"), atLimit);
    EXPECT_EQ(reloaded.getString("network/shareurl"), "http://default/");
}

// A missing file is not an error: load() succeeds, logs, and keeps the path so a bare save()
// creates the file. A malformed file makes load() fail and leaves every value as it was, with the
// parser's position in the log.
TEST_F(ConfigurationTest, MissingFileKeepsItsPathAndBadFileKeepsTheValues)
{
    const std::string path = mDir.file("configuration.xml");
    Configuration config(VERSION);
    config.addIntegerParameter("video/width", 1280, 0, 10000, VERSION);
    EXPECT_TRUE(config.load(path));
    EXPECT_TRUE(logged("No configuration file '" + path + "' found"));
    config.setInteger("video/width", 800);
    ASSERT_TRUE(config.save());

    Configuration reloaded(VERSION);
    reloaded.addIntegerParameter("video/width", 1280, 0, 10000, VERSION);
    ASSERT_TRUE(reloaded.load(path));
    EXPECT_EQ(reloaded.getInteger("video/width"), 800);

    test::writeFile(path, "<configuration><version>17039872</version><video><width>640</width></vid>");
    EXPECT_FALSE(reloaded.load(path));
    EXPECT_EQ(reloaded.getInteger("video/width"), 800);
    EXPECT_TRUE(logged("Configuration file '" + path + "' loading failed (-"));
    EXPECT_TRUE(logged("Mismatching closing tag 'vid' while expecting 'video' at /configuration/video"));

    // Settings the player may not read are the player's: not read, and never written over.
    const std::string theirs = "<configuration><version>17039872</version><video><width>640</width></video>"
                               "</configuration>";
    test::writeFile(path, theirs);
    {
        // While the file cannot be read, load() fails with the system's reason and marks the file
        // locked; from then on save() is refused, even after the file is readable again, so
        // contents it never read stay as they were.
        test::UnreadableFile unreadable(path);
        EXPECT_FALSE(reloaded.load(path));
        EXPECT_TRUE(reloaded.isFileLocked());
        EXPECT_EQ(reloaded.getLastError(), "Permission denied");
        reloaded.setInteger("video/width", 1024);
        EXPECT_FALSE(reloaded.save());
    }
    EXPECT_FALSE(reloaded.save());
    EXPECT_EQ(test::readFile(path), theirs);
}

// getInstance() names the first Configuration constructed; a copy made from it does not replace
// it, and once both are gone it is null again.
TEST_F(ConfigurationTest, FirstConstructedIsTheInstance)
{
    EXPECT_EQ(Configuration::getInstance(), nullptr);
    {
        Configuration first(VERSION);
        Configuration second(first);
        EXPECT_EQ(Configuration::getInstance(), &first);
    }
    EXPECT_EQ(Configuration::getInstance(), nullptr);
}
