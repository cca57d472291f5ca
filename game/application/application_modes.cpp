#include "game/application/application.h"

#include "engine/core/inputmanager.h"
#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "engine/presentation/ogremenupage.h"
#include "game/application/camera.h"
#include "game/application/editorcameraview.h"
#include "game/editor/leveleditor.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/entitymanager.h"
#include "network/networkaddress.h"
#include "toolkit/log.h"
#include "toolkit/stringutil.h"

#include <algorithm>
#include <limits>

#include <OgreSceneManager.h>

namespace game
{
// ---- Level editor ------------------------------------------------------------------------

void Application::openLevelEditor(const std::string& level, bool create)
{
    // A game paused for the edit stays as it was when the level cannot be edited.
    if (!create && !mLevel->isPlayable(level))
    {
        dropUnplayableLevel(level);
        mMessageDisplay->writeMessage(
            "Unable to load level '" + level + "' for editing, see application.log for details", true);
        return;
    }
    closeLevelEditor();
    endGame();
    setAuthoritative(true);
    mInputManager->enableInputDevice(brix::InputManager::MOUSE);
    mEditorView = new EditorCameraView(mCameras[0]);
    mLevelEditor = new LevelEditor(mSceneManager, mSceneManager->getRootSceneNode(), mDeveloperMode);
    mLevelEditor->setAspectRatio(getWindowAspectRatio());
    mLevelEditor->initialize(mLevel, mPlayerManager, mEntityManager, mEditorView, mMessageDisplay,
                             mEventDispatcher);
    mLevelEditor->setPreviewHost(this);
    setViewports(Camera::VIEWPORT_FULL, Camera::VIEWPORT_NONE);
    mCameras[0]->setFollowSpeed(EDITOR_FOLLOW_SPEED);
    if (create)
        mLevelEditor->newLevel(level);
    else if (!mLevelEditor->loadLevel(level))
    {
        // An editor without its level could never save what is built in it: the game stays at
        // the menus, whose lists lose a level whose file went.
        closeLevelEditor();
        mCameras[0]->setFollowSpeed(Camera::DEFAULT_FOLLOW_SPEED);
        updateLevelLists();
        mMessageDisplay->writeMessage(
            "Unable to load level '" + level + "' for editing, see application.log for details", true);
        return;
    }
    mGameMode = MODE_EDITOR;
    callOffExit();
    brix::OgreMenuPage* properties = mMenu->getPage("level");
    properties->getItem("title")->setValue(mLevel->getTitle());
    properties->getItem("author")->setValue(mLevel->getAuthor());
    // The page counts whole seconds; a level may hold any number of them.
    properties->getItem("time")->setValue(
        static_cast<int>(std::min<double>(mLevel->getTargetTime(), std::numeric_limits<int>::max())));
    properties->getItem("next")->setValue(mLevel->getNext());
    mTargetTimeChosen = false;
    updateInputMask();
    updateControllerInfo();
    mEventDispatcher->post(EventDispatcher::EditorStarted, 0, 0, "");
}

void Application::closeLevelEditor()
{
    if (!mLevelEditor)
        return;
    // The editor's destructor ends a running preview through this host.
    delete mLevelEditor;
    mLevelEditor = nullptr;
    delete mEditorView;
    mEditorView = nullptr;
    if (mGameMode == MODE_EDITOR)
        mGameMode = MODE_MENUS;
    updateInputMask();
}

void Application::backToMenu()
{
    mMessageDisplay->clear();
    closeLevelEditor();
    updateLevelLists();
    mCameras[0]->setFollowSpeed(Camera::DEFAULT_FOLLOW_SPEED);
    mGameMode = MODE_MENUS;
    updateInputMask();
    mEventDispatcher->post(EventDispatcher::BackToMenu, 0, 0, "");
}

void Application::leaveLevelEditor(bool quit, bool ask)
{
    if (!mLevelEditor)
        return;
    if (ask && mLevelEditor->hasUnsavedChanges())
    {
        mLeaveQuits = quit;
        getActionItem("leave", "text")->setTitle("Save changes to level '" + mLevel->getName() + "'?");
        openMenu("leave");
        // Enter alone keeps the work: the editor stays.
        mMenu->getPage("leave")->setCurrentItem("back");
        // A way out under way ends here: the answer is the next one.
        if (mExitStage != EXIT_NONE)
        {
            mExitStage = EXIT_NONE;
            mMessageDisplay->writeMessage("Not leaving yet: the level has unsaved changes", true);
        }
        return;
    }
    if (quit)
    {
        mExitAnswered = !ask;
        if (mExitAnswered)
            mExitAnsweredChecksum = mLevelEditor->getEditedChecksum();
        endRun();
    }
    else
    {
        backToMenu();
        mMenu->show("main");
    }
}

bool Application::attachPreviewPlayer()
{
    const bool attached =
        mServer->start(1, 0, "", "", mLevel->getName(), 0) && mClients[0]->connectLocal(mServer);
    // A preview started while a way out waits is a game the player began: the game stays. One
    // that failed to start is none.
    if (attached)
        callOffExit();
    else
        mServer->stop();
    updateInputMask();
    return attached;
}

void Application::detachPreviewPlayer()
{
    mClients[0]->disconnect();
    mServer->stop();
    // The preview's results go with it: Escape opens the editor's own page again.
    mNextMenuPage.clear();
    updateInputMask();
}

void Application::updateLevel()
{
    // Maps are made for the editor and for matches on levels that came without them.
    mLevel->updateMapGenerators();
    if (mLevelEditor)
        mLevelEditor->update();
    // A level the cache took in (downloaded from a host, saved by the editor) is offered at once.
    if (mLevel->getLevelCache()->getRevision() != mListedLevelRevision)
        updateLevelLists();
}

// ---- Game modes ----------------------------------------------------------------------------

void Application::endGame()
{
    mMessageDisplay->clear();
    for (Client* client : mClients)
        client->disconnect();
    mServer->stop();
    mPlayerManager->endMatch();
    setViewports(Camera::VIEWPORT_FULL, Camera::VIEWPORT_NONE);
    mGameMode = MODE_MENUS;
    // The menu may be open over the game that ended.
    updateGameItems();
}

void Application::setAuthoritative(bool authoritative)
{
    mEntityManager->setAuthoritative(authoritative);
    mPlayerManager->setAuthoritative(authoritative);
}

bool Application::startSinglePlayer(bool restart)
{
    const std::string level =
        restart ? Level::getLevelNameOfHighScoreName(mHighScoreName) : getMenuItem("sp", "level")->getValue();
    const std::string failure =
        "Unable to start single player game with level '" + level + "', see application.log for details";
    // A level whose file no longer reads is refused before the game in play ends.
    if (!mLevel->isPlayable(level))
    {
        dropUnplayableLevel(level);
        refuseAtPage(restart ? "highscore" : "sp", restart ? "replay" : "level", failure);
        return false;
    }
    endGame();
    setAuthoritative(true);
    if (mPlayerManager->startMatch(level, 0, true, false) && mServer->start(1, 0, "", "", level, 0))
    {
        setViewports(Camera::VIEWPORT_FULL, Camera::VIEWPORT_NONE);
        if (mClients[0]->connectLocal(mServer))
        {
            mGameMode = MODE_SINGLE_PLAYER;
            callOffExit();
            return true;
        }
    }
    // Nothing half-started stays behind a failure.
    endGame();
    mMessageDisplay->writeMessage(failure, true);
    return true;
}

bool Application::hostMatch()
{
    brix::OgreMenuPage* page = mMenu->getPage("host");
    const std::string level = page->getItem("level")->getValue();
    // What the page can check is checked before the game in play ends: a refusal leaves it as
    // it is, the page open over it.
    if (refuseLevelToSend(level, "hosted"))
    {
        mMessageDisplay->setHeld(true);
        page->setCurrentItem("level");
        return false;
    }
    // The port is typed as up to five digits: one outside the UDP range is refused, never
    // wrapped onto another port.
    const std::string portText = page->getItem("port")->getValue();
    const int port = brix::StringUtil::stringToInt(portText);
    if (port < 1 || port > 65535)
    {
        refuseAtPage("host", "port", "Host port '" + portText + "' is not a port number from 1 to 65535");
        return false;
    }
    const std::string levelFailure =
        "Unable to start a multiplayer game with level '" + level + "', see application.log for details";
    if (!mLevel->isPlayable(level))
    {
        dropUnplayableLevel(level);
        refuseAtPage("host", "level", levelFailure);
        return false;
    }
    endGame();
    setAuthoritative(true);
    const unsigned int scoreLimit =
        static_cast<unsigned int>(std::max(0, page->getItem("scorelimit")->getValueAsInteger()));
    const unsigned int players =
        static_cast<unsigned int>(std::max(1, page->getItem("players")->getValueAsInteger()));
    const bool splitScreen = page->getItem("splitscreen")->getIndex() != 0;
    // A port another program holds is found only by opening it.
    std::string failure = levelFailure;
    bool started = false;
    if (mPlayerManager->startMatch(level, scoreLimit, false, false))
    {
        if (!mServer->start(players, static_cast<unsigned short>(port), page->getItem("password")->getValue(),
                            page->getItem("name")->getValue(), level, 0))
        {
            failure = "Unable to start server on port " + std::to_string(port) + ", see application.log for details";
            page->setCurrentItem("port");
        }
        else
        {
            if (splitScreen)
                setViewports(Camera::VIEWPORT_LEFT, Camera::VIEWPORT_RIGHT);
            else
                setViewports(Camera::VIEWPORT_FULL, Camera::VIEWPORT_NONE);
            started =
                mClients[0]->connectLocal(mServer) && (!splitScreen || mClients[1]->connectLocal(mServer));
            if (!started)
                brix::Log::error("No slot for the local players in a match of %u", players);
        }
    }
    if (!started)
    {
        endGame();
        mMessageDisplay->writeMessage(failure, true);
        mMessageDisplay->setHeld(true);
        return true;
    }
    getMenuItem("restart", "level")->setValue(level);
    getMenuItem("restart", "scorelimit")->setValue(static_cast<int>(scoreLimit));
    mGameMode = MODE_HOST;
    callOffExit();
    // The next start's page offers what hosted this match.
    mConfiguration.setInteger("host/port", port);
    mConfiguration.setBoolean("host/splitscreen", splitScreen);
    mConfiguration.setString("host/level", level);
    saveConfiguration();
    return true;
}

void Application::restartMatch()
{
    const std::string level = getMenuItem("restart", "level")->getValue();
    const unsigned int scoreLimit =
        static_cast<unsigned int>(std::max(0, getMenuItem("restart", "scorelimit")->getValueAsInteger()));
    // The match goes on on its own level when the new one's name is not one the joiners take,
    // or its file does not read.
    if (refuseLevelToSend(level, "hosted"))
        return;
    if (!mLevel->isPlayable(level))
        dropUnplayableLevel(level);
    else if (mServer->restartMatch(level, scoreLimit))
    {
        callOffExit();
        return;
    }
    else
        endGame(); // ending the game clears the messages: the failure is written after it
    mMessageDisplay->writeMessage("Unable to restart multiplayer game with level '" + level +
                                      "', see application.log for details",
                                  true);
}

void Application::dropUnplayableLevel(const std::string& level)
{
    // Read again whatever its time says, the file leaves the cache and the lists.
    mLevel->getLevelCache()->refresh(level);
    updateLevelLists();
}

void Application::leaveEndedJoin()
{
    // Ending the game clears the messages: what they told of the end is written again after it,
    // and stays until the player has read it and acts at the menu.
    const std::vector<std::string> shown = mMessageDisplay->getMessages();
    endGame();
    for (const std::string& line : shown)
        mMessageDisplay->writeMessage(line, true);
    mMessageDisplay->setHeld(true);
    if (mJoinReachedHost)
        openMenu("");
    else
    {
        // The host was never reached (its name not found, no answer): the address is there to mend.
        openMenu("join");
        mMenu->getPage("join")->setCurrentItem("address");
    }
}

void Application::refuseAtPage(const char* page, const char* item, const std::string& line)
{
    brix::Log::error("%s", line.c_str());
    mMessageDisplay->writeMessage(line, true);
    mMessageDisplay->setHeld(true);
    mMenu->getPage(page)->setCurrentItem(item);
}

bool Application::joinMatch()
{
    // Checked before the game in play ends: an address or a port no host can have leaves it as
    // it is. A host name is only read here; its lookup comes after, on a job.
    const std::string host = getMenuItem("join", "address")->getValue();
    const std::string port = getMenuItem("join", "port")->getValue();
    const int portNumber = brix::StringUtil::stringToInt(port);
    // The menu's text has no blanks around it.
    const std::string address = host + ":" + port;
    brix::NetworkAddress parsed;
    std::string name;
    unsigned short parsedPort = 0;
    if (portNumber < 1 || portNumber > 65535)
    {
        refuseAtPage("join", "port", "Server port '" + port + "' is not a port number from 1 to 65535");
        return false;
    }
    if (host.empty())
    {
        refuseAtPage("join", "address", "Please enter the address of the host to join");
        return false;
    }
    if (!brix::NetworkAddress::parse(address, parsed, name, parsedPort))
    {
        refuseAtPage("join", "address", "Invalid server address: " + address);
        return false;
    }
    endGame();
    // The page stays open, the game no longer paused, while the host is asked: the match's start
    // closes it, and a host that does not answer leaves the player on it.
    closeMenu(false);
    callOffExit();
    setAuthoritative(false);
    mGameMode = MODE_JOINED;
    mJoinReachedHost = false;
    updateGameItems();
    // The client has said why a join could not even be tried.
    if (!mClients[0]->connect(address, getMenuItem("join", "password")->getValue()))
        leaveEndedJoin();
    return true;
}

} // namespace game
