/*
 * Tests the HUD's drawing and rebuild behaviour by running a game and checking the manual object
 * the HUD fills. The first test builds a HUD on its own, feeds it a status by hand, and compares
 * the set of distinct vertex colours it draws against expected ones. The second test uses the
 * camera's HUD inside a local match and counts rebuilds across frames, key changes and info text,
 * then checks that the HUD is hidden behind the menu and without a player.
 */
#include "game/application/hud.h"

#include "game/application/camera.h"
#include "game/multiplayer/player.h"
#include "game/world/human.h"
#include "support/game/gamerun.h"
#include "support/game/localmatch.h"
#include "support/ogre/manualobjectreader.h"

#include <OgreManualObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
typedef game::HUD::TStatus Status;

// The distinct colours the HUD's first section draws in, as (r, g, b, a) rounded to 8 bits.
std::vector<Ogre::ColourValue> colours(const game::HUD& hud)
{
    std::vector<Ogre::ColourValue> result;
    // The loop variable is a copy, so rounding never touches the colours read from the object.
    for (Ogre::ColourValue c : test::readSection(*hud.getObject()).colours)
    {
        for (float* channel : {&c.r, &c.g, &c.b, &c.a})
            *channel = std::round(*channel * 255.0f) / 255.0f;
        if (std::find(result.begin(), result.end(), c) == result.end())
            result.push_back(c);
    }
    return result;
}

// The 0.003 tolerance covers the 8-bit rounding in colours(): 0.523 against 0.5216 differs by
// 0.0014, and 0.561 against 143/255 = 0.5608 by 0.0002.
bool has(const std::vector<Ogre::ColourValue>& colours, const Ogre::ColourValue& wanted)
{
    return std::any_of(colours.begin(), colours.end(),
                       [&](const Ogre::ColourValue& c)
                       {
                           return std::abs(c.r - wanted.r) < 0.003f && std::abs(c.g - wanted.g) < 0.003f &&
                                  std::abs(c.b - wanted.b) < 0.003f && std::abs(c.a - wanted.a) < 0.003f;
                       });
}

const Ogre::ColourValue FAINT(1, 1, 1, 0.25f);
const Ogre::ColourValue SHIELD(0, 0.523f, 0.561f, 1);
} // namespace

TEST(HUD, ColoursTheNameByHealthTheKeysHeldAndEmptyWeaponsRed)
{
    test::UserFolder user;
    user.writeTestConfiguration();
    test::GameRun::play(
        [&](test::GameRun& game)
        {
            game.then(
                [&](test::GameRun& game)
                {
                    // This HUD is built directly rather than taken from a camera, so only update()
                    // drives what it draws.
                    game::HUD hud(0, game.getSceneManager());
                    Status status;
                    status.name = "Ann (300)";
                    // The test expects this health to give red 0.75 and green 0.25 in the name
                    // colour below.
                    status.health = 0.25f;
                    status.keyMask = 1 | 4 | 8;
                    status.weapons[0] = {"Pistol", 12, 10};
                    status.weapons[1] = {"Rocket launcher", 0, 1};
                    status.currentWeapon = 1;
                    status.shieldEnergy = 0.0f;
                    hud.update(status);
                    const std::vector<Ogre::ColourValue> drawn = colours(hud);
                    // The name from red to green; key A red and key C blue held, B faint, bit 8
                    // not shown; the current slot opaque and red for having no rounds beyond its
                    // clip, the other
                    // faint; an empty shield faint too.
                    EXPECT_TRUE(has(drawn, Ogre::ColourValue(0.75f, 0.25f, 0, 1)));
                    EXPECT_TRUE(has(drawn, Ogre::ColourValue(0.8f, 0, 0, 1)));
                    EXPECT_TRUE(has(drawn, Ogre::ColourValue(0, 0, 0.9f, 1)));
                    EXPECT_FALSE(has(drawn, Ogre::ColourValue(0, 0.8f, 0, 1)));
                    EXPECT_FALSE(has(drawn, Ogre::ColourValue(0.8f, 0.8f, 0, 1)));
                    EXPECT_TRUE(has(drawn, Ogre::ColourValue(1, 0, 0, 1)));
                    EXPECT_TRUE(has(drawn, FAINT));
                    EXPECT_FALSE(has(drawn, SHIELD));
                    // Exactly five distinct colours: the name, the red key, the blue key, the red
                    // current slot and FAINT, so nothing else is drawn in another colour.
                    EXPECT_EQ(5u, drawn.size());

                    status.shieldEnergy = 0.5f;
                    status.currentWeapon = 0;
                    hud.update(status);
                    EXPECT_TRUE(has(colours(hud), SHIELD));
                    // Once slot 1 stops being current it keeps its red but drops to a quarter
                    // alpha.
                    EXPECT_TRUE(has(colours(hud), Ogre::ColourValue(1, 0, 0, 0.25f)));
                    // The now current pistol slot is drawn opaque white, since it is not flagged
                    // empty.
                    EXPECT_TRUE(has(colours(hud), Ogre::ColourValue(1, 1, 1, 1)));
                    game.stop();
                });
        });
}

TEST(HUD, RebuildsOnlyWhenWhatItShowsChanges)
{
    test::UserFolder user;
    user.writeTestConfiguration();
    std::unique_ptr<test::LocalMatch> match;
    std::vector<unsigned int> rebuilds;
    test::GameRun::play(
        [&](test::GameRun& game)
        {
            game.then([&](test::GameRun& game) { match.reset(new test::LocalMatch(game, "sp01")); });
            // The first count is sampled only after these three waits, so building the match does
            // not affect the comparisons.
            game.wait(3);
            game.then(
                [&](test::GameRun& game)
                {
                    game::HUD& hud = *game.getCamera(0)->getHUD();
                    rebuilds.push_back(hud.getRebuildCount());
                    // The game's own frames with the human standing still rebuild nothing.
                    game.updateGame(0, 0.01f, 0.0f);
                    game.updateGame(0, 0.01f, 0.0f);
                    rebuilds.push_back(hud.getRebuildCount());
                    EXPECT_TRUE(hud.getObject()->isVisible());
                    // A different key mask changes what is shown, so the two frames that follow
                    // must add exactly one rebuild.
                    match->human(0)->setKeyMask(2);
                    game.updateGame(0, 0.01f, 0.0f);
                    game.updateGame(0, 0.01f, 0.0f);
                    rebuilds.push_back(hud.getRebuildCount());
                    // The info text adds a second section; turning it on and off again accounts
                    // for the two rebuilds between rebuilds[2] and rebuilds[3].
                    game.getCamera(0)->setInfoText("keyboardinfo");
                    game.updateGame(0, 0.01f, 0.0f);
                    EXPECT_EQ(2u, hud.getObject()->getSections().size());
                    game.getCamera(0)->setInfoText("");
                    game.updateGame(0, 0.01f, 0.0f);
                    EXPECT_EQ(1u, hud.getObject()->getSections().size());
                    rebuilds.push_back(hud.getRebuildCount());

                    // Hidden while the menu shows, and without a human.
                    // The view follows the menu from the next frame on.
                    game.openMenu("main");
                    game.updateGame(0, 0.01f, 0.0f);
                    game.updateGame(0, 0.01f, 0.0f);
                    EXPECT_FALSE(hud.getObject()->isVisible());
                    game.closeMenu(true);
                    // No rebuild count is sampled after this point; only visibility is checked.
                    game.getCamera(0)->setPlayer(0);
                    game.updateGame(0, 0.01f, 0.0f);
                    game.updateGame(0, 0.01f, 0.0f);
                    EXPECT_FALSE(hud.getObject()->isVisible());
                });
            // The match is released in a step of its own, after the checks have run.
            game.then([&](test::GameRun&) { match.reset(); });
        });
    // This assertion stops the test before indexing if the checking step never ran.
    ASSERT_EQ(4u, rebuilds.size());
    EXPECT_EQ(rebuilds[0], rebuilds[1]);
    EXPECT_EQ(rebuilds[1] + 1, rebuilds[2]);
    EXPECT_EQ(rebuilds[2] + 2, rebuilds[3]);
}
