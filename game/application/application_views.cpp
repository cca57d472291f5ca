/*
 * Runs the local players' views: cameras, the glow picture, music, controller hints, input
 * routing, the 3D audio listener, screenshots and frame statistics. setupPlayerViews creates the
 * music player, the glow picture and one camera per local player, and cleanupPlayerViews destroys
 * them. Camera slots are checked for null wherever they are used, so those methods skip a missing
 * camera. mViewedPlayers is the player manager that the cameras, music choice, input mask and
 * listener follow. updatePlayerViews advances client cameras and music by a frame's seconds, and
 * onViewParameterChange reacts to changed settings.
 */
#include "game/application/application.h"

#include "engine/core/audiomanager.h"
#include "engine/core/inputmanager.h"
#include "engine/presentation/labelmanager.h"
#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenu.h"
#include "game/application/camera.h"
#include "game/application/gamepadcontroller.h"
#include "game/application/glowpicture.h"
#include "game/application/keyboardcontroller.h"
#include "game/application/menucontroller.h"
#include "game/application/menuframe.h"
#include "game/application/musicplayer.h"
#include "game/level/level.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/controller.h"
#include "game/world/entity.h"
#include "toolkit/file.h"
#include "toolkit/log.h"

#include <OgreException.h>
#include <OgreRenderWindow.h>
#include <OgreStringConverter.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <ctime>

namespace game
{
// ---- Players' views ------------------------------------------------------------------------

void Application::setupPlayerViews()
{
    // The glow picture is made before the cameras because each camera takes it.
    mMusicPlayer = new MusicPlayer(mAudioManager);
    mGlowPicture = new GlowPicture(getRenderWindow(), mSceneManager);
    // Hiding is tested against the level; with no level loaded, nothing is hidden.
    mGlowPicture->setHiddenTest([this](const Ogre::Vector3& from, const Ogre::Vector3& to)
                                { return mLevel && mLevel->hides(from, to); });
    for (unsigned int i = 0; i < LOCAL_PLAYERS; ++i)
    {
        mCameras[i] = new Camera(static_cast<int>(i), getRenderWindow(), mSceneManager, mGlowPicture);
        mCameras[i]->setFollowSpeed(Camera::DEFAULT_FOLLOW_SPEED);
    }
    // Cameras start on the local player manager. The first camera gets the full screen and the
    // second gets no viewport.
    setViewedPlayers(mPlayerManager);
    setViewports(Camera::VIEWPORT_FULL, Camera::VIEWPORT_NONE);
}

void Application::setViewedPlayers(PlayerManager* players)
{
    // This is also the manager that the music choice, the input mask and the audio listener read.
    mViewedPlayers = players;
    for (Camera* camera : mCameras)
        if (camera)
            camera->setWorld(mEntityManager, players);
}

void Application::setViewports(int first, int second)
{
    if (mCameras[0])
        mCameras[0]->setViewportMode(first);
    if (mCameras[1])
        mCameras[1]->setViewportMode(second);
}

void Application::updatePlayerViews(float frameSeconds)
{
    for (Client* client : mClients)
        client->updateCamera(frameSeconds);
    tellMissingGamepads();
    if (mMusicPlayer)
        mMusicPlayer->update(frameSeconds);
    // The HUD and labels show only when neither the menu frame nor the menu is on screen.
    const bool gameVisible = !mMenuFrame->isShown() && !mMenu->isVisible();
    for (Camera* camera : mCameras)
        if (camera)
            camera->setHUDVisible(gameVisible);
    mLabelManager->setVisible(gameVisible);
}

void Application::tellMissingGamepads()
{
    // Warns once per match for each local player whose gamepad controller is not present.
    for (unsigned int i = 0; i < LOCAL_PLAYERS && i < mClients.size(); ++i)
    {
        if (mClients[i]->getConnectionState() != Client::STATE_IN_MATCH)
        {
            // Outside a match the told flag is reset, so the warning repeats in the next match if
            // the pad is still missing.
            mMissingGamepadTold[i] = false;
            continue;
        }
        const auto* pad = dynamic_cast<const GamePadController*>(mClients[i]->getController());
        // A keyboard player or a player without a controller has no pad to miss.
        if (!pad || pad->isPresent() || mMissingGamepadTold[i])
            continue;
        mMissingGamepadTold[i] = true;
        const std::string player = "Player " + std::to_string(i + 1);
        const std::string& name = mConfiguration.getString("player" + std::to_string(i + 1) + "/name");
        // Gamepad indices count from 0 but are shown from 1. The configured player name is added
        // when one is set.
        mMessageDisplay->writeMessage(
            (name.empty() ? player : player + " '" + name + "'") + " cannot move: Gamepad " +
                std::to_string(pad->getGamepadIndex() + 1) +
                " is not connected (plug it in, or choose another controller in " + player + " settings)",
            true);
    }
}

void Application::cleanupPlayerViews()
{
    for (Camera*& camera : mCameras)
        destroy(camera, "camera");
    destroy(mGlowPicture, "glow picture");
    destroy(mMusicPlayer, "music player");
    mViewedPlayers = nullptr;
}

void Application::setCamerasPaused(bool paused)
{
    for (Camera* camera : mCameras)
        if (camera)
            camera->setPaused(paused);
}

void Application::playMenuMusic()
{
    if (!mMusicPlayer)
        return;
    // The editor has no menu music, so whatever is playing stops.
    if (mConfiguration.getBoolean("audio/music") && mGameMode != MODE_EDITOR)
        mMusicPlayer->play("menu.ogg", true);
    else
        mMusicPlayer->stop();
}

void Application::onViewParameterChange(const std::string& name)
{
    if (name == "video/filters")
    {
        for (Camera* camera : mCameras)
            if (camera)
                camera->setCompositorsEnabled(mConfiguration.getBoolean(name));
    }
    else if (name == "audio/music")
    {
        // Without viewed players, the music is chosen as if no match were running.
        const unsigned int state = mViewedPlayers ? mViewedPlayers->getMatchState() : PlayerManager::NoMatch;
        // When turned on, menu or completion music starts for those match states; during a running
        // match nothing starts here. When turned off, music stops only outside a match.
        if (mConfiguration.getBoolean(name))
        {
            if (state == PlayerManager::NoMatch)
                mMusicPlayer->play("menu.ogg", true);
            else if (state == PlayerManager::Complete)
                mMusicPlayer->play("completion.ogg", true);
        }
        else if (state == PlayerManager::NoMatch)
            mMusicPlayer->stop();
    }
    else if (name == "player1/controller" || name == "player1/gamepadlayout" ||
             name == "player2/controller" || name == "player2/gamepadlayout")
    {
        // The setting name picks the player: a "player1" prefix gives index 0 and anything else
        // gives 1. The controller setting is one lower than the controller type, so a setting of 2
        // asks for type 3, gamepad 0.
        const unsigned int index = name.compare(0, 7, "player1") == 0 ? 0 : 1;
        const std::string section = index == 0 ? "player1" : "player2";
        setPlayerController(index, mConfiguration.getInteger(section + "/controller") + 1,
                            mConfiguration.getString(section + "/gamepadlayout"));
        updateControllerInfo();
    }
    else if (name == "misc/controllerinfo")
        updateControllerInfo();
}

// ---- Controllers, their hints and the input mask -------------------------------------------

Controller* Application::getController(unsigned int index) const
{
    // Null for a local player without a client.
    return index < mClients.size() ? mClients[index]->getController() : nullptr;
}

void Application::setPlayerController(unsigned int index, int type, const std::string& gamepadLayout)
{
    if (index >= mClients.size())
        return;
    // Type 0 leaves the controller null, which removes the player's controller. Types 1 and 2 are
    // keyboards, with 2 using the mouse too; types 3 and 4 are gamepads 0 and 1. An unknown type
    // is logged and also leaves the controller null.
    std::unique_ptr<Controller> controller;
    switch (type)
    {
    case 0:
        break;
    case 1:
    case 2:
    {
        std::unique_ptr<KeyboardController> keyboard(new KeyboardController(0));
        keyboard->setMouseEnabled(type == 2);
        controller = std::move(keyboard);
        break;
    }
    case 3:
    case 4:
        controller.reset(new GamePadController(0, static_cast<unsigned int>(type - 3), gamepadLayout));
        break;
    default:
        brix::Log::error("Unsupported controller type %d requested", type);
    }
    // The client hands it to its human and sends the player's input from it.
    mClients[index]->setController(std::move(controller));
    // A new controller gets its own missing-gamepad warning.
    mMissingGamepadTold[index] = false;
    // The menu is steered by the first player's controller, so it follows every change to it.
    if (index == 0 && mMenuController)
        mMenuController->setController(mClients[0]->getController());
}

void Application::updateControllerInfo()
{
    // Game modes are the range from single player to joined.
    const bool inGame = mGameMode >= MODE_SINGLE_PLAYER && mGameMode <= MODE_JOINED;
    for (unsigned int i = 0; i < LOCAL_PLAYERS; ++i)
    {
        if (!mCameras[i])
            continue;
        std::string info;
        const int type = getController(i) ? getController(i)->getType() : 0;
        // Bit i of mControllerInfo turns the hint on for player i. The hint names the info for the
        // controller's kind, and an empty text removes it.
        if (inGame && (mControllerInfo & (1u << i)))
        {
            if (type == 1 || type == 2)
                info = "keyboardinfo";
            else if (type == 3 || type == 4)
                info = "gamepadinfo";
        }
        mCameras[i]->setInfoText(info);
    }
    // The editor's help shows only while the menu is hidden and its bit is set.
    if (mLevelEditor)
        mLevelEditor->setHelpVisible(!mMenu->isVisible() && (mControllerInfo & EDITOR_HELP_BIT) != 0);
}

void Application::updateInputMask()
{
    // Menu input always passes. Players' input passes in a game only while the match runs, so it
    // stops in the menu and before or after a match.
    unsigned int mask = INPUT_MENU;
    // A play preview is played: the players' input goes through beside the editor's.
    if (!mMenu->isVisible() && mGameMode == MODE_EDITOR)
        mask = INPUT_MENU | INPUT_EDITOR | (mServer && mServer->isStarted() ? INPUT_PLAYERS : 0u);
    else if (!mMenu->isVisible() && mGameMode >= MODE_SINGLE_PLAYER && mGameMode <= MODE_JOINED &&
             mViewedPlayers && mViewedPlayers->getMatchState() == PlayerManager::Running)
        mask = INPUT_MENU | INPUT_PLAYERS;
    mInputManager->setListenerEnableMask(mask);
}

// ---- Audio listener ------------------------------------------------------------------------

Application::TListener Application::listenFrom(const std::vector<TSoundSample>& samples, float audibleRange)
{
    // The listener sits at the mean position of the samples, and its reverb follows their mean red
    // and green. With no samples it stays at the origin with red and green both at 0.5.
    TListener listener;
    listener.position = Ogre::Vector3::ZERO;
    listener.audibleRange = audibleRange;
    float red = 0.5f;
    float green = 0.5f;
    if (!samples.empty())
    {
        red = green = 0.0f;
        for (const TSoundSample& sample : samples)
        {
            red += sample.red;
            green += sample.green;
            listener.position += sample.position;
        }
        const float n = static_cast<float>(samples.size());
        red /= n;
        green /= n;
        listener.position /= n;
        // With several players, the range grows by the farthest player's distance from the centre.
        // For example, players at x 0 and x 20 centre at x 10 and add 10 to the range.
        if (samples.size() > 1)
        {
            float farthest = 0.0f;
            for (const TSoundSample& sample : samples)
                farthest = std::max(farthest, sample.position.distance(listener.position));
            listener.audibleRange += farthest;
        }
    }
    // Reverb rises with green. Green 0 gives 0.05, 0.03 times red, 0 and 1; green 1 with red 0
    // gives 0.3, 0, 0.04 and 4.
    listener.reverb[0] = 0.05f + 0.25f * green;
    listener.reverb[1] = 0.03f * red;
    listener.reverb[2] = 0.04f * green;
    listener.reverb[3] = 1.0f + 3.0f * green;
    return listener;
}

void Application::updateAudioListener()
{
    std::vector<TSoundSample> samples;
    if (mViewedPlayers)
    {
        std::vector<Player*> players;
        mViewedPlayers->getPlayers(players);
        for (Player* player : players)
        {
            // Only local players with a human entity are heard from; remote players and players
            // without a body are left out.
            Entity* human = player->isLocal() ? player->getHuman() : nullptr;
            if (!human)
                continue;
            TSoundSample sample;
            sample.position = human->getPosition();
            mLevel->sampleSoundMap(sample.position, sample.red, sample.green);
            samples.push_back(sample);
        }
    }
    const TListener listener = listenFrom(samples, mConfiguration.getFloat("audio/audiblerange"));
    mAudioManager->setAudibleRange(listener.audibleRange);
    // The listener stands 10 units along +Z from the centre, facing down -Z with Y up.
    mAudioManager->setListener(listener.position + Ogre::Vector3(0.0f, 0.0f, 10.0f),
                               Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Y);
    mAudioManager->setReverb(listener.reverb[0], listener.reverb[1], listener.reverb[2], listener.reverb[3]);
}

// ---- Screenshots and render statistics -----------------------------------------------------

void Application::takeScreenshot()
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    // localtime_r fills the local tm rather than shared static storage.
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), SCREENSHOT_TIME_FORMAT, &local);
    const std::string base =
        brix::File::filePath(getUserDataDirectory(), SCREENSHOT_FOLDER) + "/screenshot-" + stamp;
    // A second screenshot within the same second must not overwrite the first.
    std::string path = base + ".png";
    // The first free name wins: if "screenshot-<stamp>.png" exists, "-2" is tried, then "-3", and
    // so on.
    for (unsigned int copy = 2; brix::File::fileExists(path); ++copy)
        path = base + "-" + std::to_string(copy) + ".png";
    // A screenshot that cannot be written costs only the screenshot, never the game.
    try
    {
        getRenderWindow()->writeContentsToFile(path);
        brix::Log::info("Screenshot saved to '%s'", path.c_str());
        mMessageDisplay->writeMessage("Screenshot saved: " + path, true);
    }
    catch (const Ogre::Exception& e)
    {
        brix::Log::error("Screenshot to '%s' failed: %s", path.c_str(), e.getDescription().c_str());
        // The codec's text names the whole path before the cause: the folder is known, the cause
        // is what the line must show.
        const std::string& text = e.getDescription();
        // Only the text after the last ": " is shown, so a description ending in ": disk full"
        // shows "disk full". A description without ": " is shown whole.
        const std::string::size_type cause = text.rfind(": ");
        mMessageDisplay->writeMessage("Screenshot could not be saved: " +
                                          (cause == std::string::npos ? text : text.substr(cause + 2)),
                                      true);
    }
}

void Application::showRenderStatistics()
{
    if (!mCameras[0])
        return;
    // Statistics come from the first camera. Texture memory is shifted right by 10, which divides
    // it by 1024.
    const Ogre::RenderTarget::FrameStats& statistics = mCameras[0]->getStatistics();
    mMessageDisplay->writeMessage(
        "FPS: " + Ogre::StringConverter::toString(statistics.lastFPS) + " " +
            Ogre::StringConverter::toString(statistics.avgFPS) + " triangles: " +
            std::to_string(statistics.triangleCount) + " batches: " + std::to_string(statistics.batchCount) +
            " mem: " + std::to_string(Ogre::TextureManager::getSingleton().getMemoryUsage() >> 10),
        true);
}

} // namespace game
