/*
 * Tests the on-screen message list: how many messages it keeps, provisional lines that the next
 * message replaces, expiry on a clock, holding, placement in screen coordinates and wrapping of
 * long text. A display subclass supplies a millisecond clock that the test sets. Each test reads
 * the lines actually drawn from the manual object hung under the scene's root node, so what is
 * compared is the glyphs on screen and not the stored strings.
 */
#include "engine/presentation/messagedisplay.h"
#include "support/ogre/headlessogre.h"
#include "support/ogre/imagefont.h"
#include "support/ogre/manualobjectreader.h"
#include "support/ogre/shownlines.h"

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
typedef std::vector<std::string> Lines;

// A display on a clock the test sets.
class ClockedDisplay : public brix::MessageDisplay
{
public:
    ClockedDisplay(Ogre::SceneManager* sceneManager, unsigned maximumLines, float lifetime)
        : MessageDisplay(sceneManager, maximumLines, lifetime, test::ImageFont::NAME, 0.05f,
                         Ogre::ColourValue::White)
    {
    }
    // 0xFFFFF000 lies 4096 ms before the counter wraps, so a few seconds into a test the time
    // passes zero and expiry must still work across the wrap.
    unsigned time = 0xFFFFF000u; // the millisecond counter wraps during the tests
protected:
    // Replaces the display's clock, so a test moves time by assigning to time.
    unsigned now() const override { return time; }
};

class MessageDisplayTest : public testing::Test
{
protected:
    // The display keeps at most three messages, each living five seconds.
    MessageDisplayTest() : display(&ogre.sceneManager(), 3, 5.0f) {}

    Lines shown()
    {
        // The display's node is taken as the root's first child, and its drawing as the first
        // object attached to that node.
        Ogre::SceneNode* root = ogre.sceneManager().getRootSceneNode();
        auto* node = static_cast<Ogre::SceneNode*>(root->getChild(0));
        return test::shownLines(*static_cast<Ogre::ManualObject*>(node->getAttachedObject(0)));
    }

    test::HeadlessOgre ogre;
    test::ImageFont font;
    ClockedDisplay display;
};
} // namespace

TEST_F(MessageDisplayTest, KeepsTheNewestLinesUnderTheOldest)
{
    // Four saved messages go into a display of three: the oldest, "one", drops out and the rest
    // stay in the order they were written.
    for (const char* text : {"one", "two", "three", "four"})
        display.writeMessage(text, true);
    EXPECT_EQ((Lines{"two", "three", "four"}), shown());
}

TEST_F(MessageDisplayTest, ProvisionalLinesAreReplacedByTheNextMessage)
{
    display.writeMessage("offset1", false);
    // A second provisional message replaces the first instead of adding a line.
    display.writeMessage("offset2", false);
    EXPECT_EQ((Lines{"offset2"}), shown());
    display.writeMessage("saved", true);
    // A saved message also takes the place of a provisional one.
    EXPECT_EQ((Lines{"saved"}), shown());
    display.writeMessage("third", true);
    EXPECT_EQ((Lines{"saved", "third"}), shown());

    display.clear();
    EXPECT_EQ(Lines{}, shown());
    // After clear, a provisional line followed by a saved one still leaves only the saved line.
    display.writeMessage("progress", false);
    display.writeMessage("done", true);
    EXPECT_EQ((Lines{"done"}), shown());
}

TEST_F(MessageDisplayTest, LinesExpireOneUpdateAtATimeAfterTheirLifetime)
{
    const unsigned start = display.time;
    display.writeMessage("first", true);
    display.writeMessage("second", true);
    display.time = start + 3000;
    // Replacing a provisional line restarts its lifetime.
    display.writeMessage("draft", false);
    display.writeMessage("third", false);

    // At exactly the lifetime nothing expires; a line goes only once more than five seconds have
    // passed.
    display.time = start + 5000;
    display.update();
    EXPECT_EQ((Lines{"first", "second", "third"}), shown());
    display.time = start + 5001;
    display.update();
    // first and second are both due at +5001, but each update removes one line, so second goes
    // only at the next call.
    EXPECT_EQ((Lines{"second", "third"}), shown());
    display.update();
    EXPECT_EQ((Lines{"third"}), shown());
    display.update();
    // third was written at +3000, when it replaced the draft, so it is still inside its lifetime.
    EXPECT_EQ((Lines{"third"}), shown());
    display.time = start + 8001;
    display.update();
    // At +8001 third is past its five seconds and goes as well.
    EXPECT_EQ(Lines{}, shown());
    display.update();

    // Held lines outlive their lifetime; released, they have all of it again.
    display.writeMessage("reason", true);
    display.setHeld(true);
    // While the display is held, the update at +20000 removes nothing, though "reason" is twelve
    // seconds old.
    display.time = start + 20000;
    display.update();
    display.setHeld(false);
    // Release restarts the lifetime at +20000, so the line is still shown at +25000 and gone at
    // +25001.
    display.time = start + 25000;
    display.update();
    EXPECT_EQ(Lines{"reason"}, shown());
    display.time = start + 25001;
    display.update();
    EXPECT_EQ(Lines{}, shown());
}

TEST_F(MessageDisplayTest, HangsFromTheTopLeftInScreenCoordinates)
{
    // With aspect ratio 2, the first glyph starts at the top-left margin (-0.99, 0.99) and its
    // next vertex lies 0.0125 to the right.
    display.setAspectRatio(2.0f);
    display.writeMessage("A", true);
    Ogre::SceneNode* node =
        static_cast<Ogre::SceneNode*>(ogre.sceneManager().getRootSceneNode()->getChild(0));
    auto* object = static_cast<Ogre::ManualObject*>(node->getAttachedObject(0));
    const test::SectionContents s = test::readSection(*object);
    ASSERT_EQ(4u, s.positions.size());
    EXPECT_FLOAT_EQ(-0.99f, s.positions[0].x);
    EXPECT_FLOAT_EQ(0.99f, s.positions[0].y);
    EXPECT_FLOAT_EQ(-0.99f + 0.0125f, s.positions[1].x);
    EXPECT_TRUE(object->getBoundingBox().isInfinite());
    // An identity projection makes the positions screen coordinates, and infinite bounds keep the
    // object from being culled by the camera.
    EXPECT_TRUE(object->getUseIdentityProjection());
    EXPECT_EQ(99, object->getRenderQueueGroup());
}

TEST_F(MessageDisplayTest, PeerTextOfAnyBytesOrLengthIsShown)
{
    display.writeMessage("bad \xC0\xFF name", true);
    // Each of the two odd bytes is drawn as '?', and the blanks are not drawn, so the drawn line
    // reads without them.
    EXPECT_EQ((Lines{"bad??name"}), shown());
    display.writeMessage(std::string(10000, 'x'), true);
    const Lines lines = shown();
    // 10000 characters at 72 a line make 138 full lines and one of 64 (10000 - 138 * 72) after the
    // earlier line; the limit of three counts messages, not wrapped lines.
    ASSERT_EQ(1u + 139, lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(i < 139 ? 72u : 10000u - 138 * 72, lines[i].size()) << i;
}

// Between the margins of 0.01 stand 72 glyphs of the test font, the last ending at 1.98.
TEST_F(MessageDisplayTest, AMessageWiderThanTheScreenGoesOnOverMoreLines)
{
    // 40 + 1 + 40 characters exceed 72, so the b's start a new line and " cc" joins them (43
    // glyphs); the 73 d's fit on no line and are split into 72 and 1.
    const std::string text =
        std::string(40, 'a') + " " + std::string(40, 'b') + " cc " + std::string(73, 'd');
    display.writeMessage(text, true);
    EXPECT_EQ((Lines{std::string(40, 'a'), std::string(40, 'b') + "cc", std::string(72, 'd'), "d"}), shown());
    // getMessages still returns the text unwrapped.
    EXPECT_EQ(Lines{text}, display.getMessages());
    float right = -1;
    for (const Ogre::Vector3& position : test::readSection(*display.getObject()).positions)
        right = std::max(right, position.x);
    // The rightmost vertex of any glyph stays 0.0025 inside the right margin.
    EXPECT_NEAR(0.99f - 0.0025f, right, 1e-5f);
}
