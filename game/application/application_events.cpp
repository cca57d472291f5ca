#include "game/application/application.h"

#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "engine/presentation/ogremenuitem.h"
#include "engine/presentation/ogremenupage.h"
#include "game/application/menucontroller.h"
#include "game/application/musicplayer.h"
#include "game/level/level.h"
#include "toolkit/peertext.h"
#include "game/multiplayer/client.h"
#include "game/multiplayer/playermanager.h"
#include "game/multiplayer/server.h"
#include "game/world/controller.h"
#include "network/updatechecker.h"
#include "toolkit/log.h"
#include "toolkit/stringutil.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <tuple>

namespace game
{
namespace
{
const unsigned int UPDATE_CHANNEL = 1;
const char* const EXIT_POST_WAITING =
    "Posting the new high-score online before leaving.. (again to leave now)";
const char* const EXIT_LEAVING = "Leaving.. (again to leave now)";
// The placing of a single-player result carries this bit when it is an online one.
const int ONLINE_PLACING = 16;
// The longest host name a web address may name (the limit of the name system).
const std::size_t MAX_HOST_SIZE = 253;

// A post of one of the scores is queued or on its way.
bool isExitPosting(const brix::HighScoreManager& highScores, const std::vector<unsigned int>& scores)
{
    for (unsigned int id : scores)
        if (const brix::HighScoreManager::TFiledScore* score = highScores.getFiledScore(id))
            if (score->post == brix::HighScoreManager::POST_ON_ITS_WAY ||
                score->post == brix::HighScoreManager::POST_QUEUED)
                return true;
    return false;
}

// What became of a filed high-score, after "The new high-score ", when it did not reach both
// tables; empty when it did, or when the player was told already that it could not be saved.
std::string exitScoreLine(const brix::HighScoreManager::TFiledScore& score)
{
    const bool missing = score.forHere && !score.savedHere;
    switch (score.post)
    {
    case brix::HighScoreManager::POST_NONE:
        // Nothing went online; a failed save was told when it failed.
        return score.keptOut ? "is not saved here: another game's better scores fill the table" : "";
    case brix::HighScoreManager::POST_DONE:
        // One that does not make the local table went where it was to go.
        return missing ? "is online but not saved here" : "";
    case brix::HighScoreManager::POST_FAILED:
    case brix::HighScoreManager::POST_QUEUED:
        // A post still queued never left the game.
        return score.savedHere ? "is saved here but not online" : "is saved neither here nor online";
    case brix::HighScoreManager::POST_ON_ITS_WAY:
    case brix::HighScoreManager::POST_UNCONFIRMED:
        return score.savedHere ? "is saved here; online it is not confirmed"
                               : "is not saved here, and online it is not confirmed";
    }
    return "";
}

// The host an http or https address leads to, as the player is told before F4 opens it
// ("example.com" of "https://name@example.com:8080/x"); empty for any other address and for
// a host that is no plain name or numeric address.
std::string webAddressHost(const std::string& address)
{
    // A browser reads a backslash as a slash and passes over blanks and controls: an address
    // holding one leads elsewhere than it reads.
    if (!brix::UpdateChecker::isPlainAddress(address))
        return std::string();
    // The scheme in any case, as the desktop takes it.
    const std::size_t separator = address.find("://");
    std::string scheme = address.substr(0, separator == std::string::npos ? 0 : separator);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https")
        return std::string();
    const std::size_t start = separator + 3;
    std::string host = address.substr(start, address.find_first_of("/?#", start) - start);
    // What comes before an "@" is a user name, however much it looks like a host.
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    if (!host.empty() && host[0] == '[')
    {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return std::string();
        host.erase(close + 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.", 1) != host.size() - 1)
            return std::string();
    }
    else
    {
        host.erase(std::min(host.find(':'), host.size()));
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
            return std::string();
    }
    return host.size() <= MAX_HOST_SIZE && host.find_first_not_of(".[]") != std::string::npos ? host
                                                                                              : std::string();
}
} // namespace

// ---- Version check -------------------------------------------------------------------------

void Application::startVersionCheck()
{
    const std::string url = mConfiguration.getString("network/versioncheckurl");
    if (url.empty())
        return;
    // A stored answer is the word of the service that gave it: another address asks again.
    if (mConfiguration.getString("misc/latestversionsource") != url)
    {
        brix::Log::info("Version check address changed, the last answer is forgotten");
        mConfiguration.setString("misc/latestversion", std::string());
        mConfiguration.setString("misc/latestversionurl", std::string());
        mConfiguration.setString("misc/message", std::string());
        mConfiguration.setInteger("misc/versionchecktime", 0);
        mConfiguration.setString("misc/latestversionsource", url);
    }
    const uint32_t lastCheck = static_cast<uint32_t>(mConfiguration.getInteger("misc/versionchecktime"));
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now > static_cast<int64_t>(static_cast<uint32_t>(lastCheck + VERSION_CHECK_INTERVAL)))
    {
        mUpdateChecker = new brix::UpdateChecker(url, UPDATE_CHANNEL, APPLICATION_VERSION);
        mUpdateChecker->check();
    }
    else
        showVersionMessages();
}

void Application::updateVersionCheck()
{
    if (!mUpdateChecker || mUpdateChecker->isBusy())
        return;
    // An answer whose address does not fit is not taken at all (a cut address leads elsewhere);
    // its message is only text to read and is kept as far as it fits.
    const unsigned int version = mUpdateChecker->getVersion();
    if (version && mConfiguration.setString("misc/latestversionurl", mUpdateChecker->getDownloadURL()))
    {
        mConfiguration.setString("misc/latestversion", brix::StringUtil::versionNumberToString(version));
        mConfiguration.setString(
            "misc/message", brix::PeerText::clean(mUpdateChecker->getMessage(), MAX_VERSION_MESSAGE_SIZE));
    }
    destroy(mUpdateChecker, "version check");
    mConfiguration.setInteger("misc/versionchecktime", static_cast<int>(std::time(nullptr)));
    saveConfiguration();
    showVersionMessages();
}

void Application::showVersionMessages()
{
    const std::string& latest = mConfiguration.getString("misc/latestversion");
    const std::string& address = mConfiguration.getString("misc/latestversionurl");
    const bool newer = brix::StringUtil::versionStringToNumber(latest) > APPLICATION_VERSION;
    // The player sees where F4 leads before it ends the game; an address that leads nowhere a
    // browser should go is offered not at all.
    const std::string host = newer ? webAddressHost(address) : std::string();
    if (newer && host.empty())
        brix::Log::error("Download address '%s' is not a web address",
                         brix::PeerText::forLog(address).c_str());
    if (!host.empty())
    {
        mMessageDisplay->writeMessage(
            "New version " + brix::PeerText::clean(latest, MAX_VERSION_TEXT_SIZE) +
                " available on the website! Press F4 to exit and launch browser.. (" + host + ")",
            true);
        mNewVersionAvailable = true;
    }
    else
    {
        // Stored as the web service sent it: cleaned for the screen.
        const std::string message =
            brix::PeerText::clean(mConfiguration.getString("misc/message"), MAX_VERSION_MESSAGE_SIZE);
        if (!message.empty())
            mMessageDisplay->writeMessage(message, true);
    }
}

// ---- Game events -------------------------------------------------------------------------

void Application::onEvent(unsigned int id, int a, int b, const std::string& text)
{
    switch (id)
    {
    case EventDispatcher::MatchStarted:
        if (mMusicPlayer)
            mMusicPlayer->play("ambient.ogg", true);
        if (a != 0)
            mMessageDisplay->writeMessage("Warning: Configuration or level modification detected, online "
                                          "high-scores disabled for this match",
                                          true);
        closeMenu(false);
        break;
    case EventDispatcher::MatchComplete:
        onMatchComplete(a, b);
        break;
    case EventDispatcher::MatchEnded:
    case EventDispatcher::BackToMenu:
        playMenuMusic();
        break;
    case EventDispatcher::EditorStarted:
        if (mMusicPlayer)
            mMusicPlayer->stop();
        break;
    case EventDispatcher::ToggleControllerInfo:
        if (a == 0 || a == 1)
            toggleControllerInfo(1u << a);
        break;
    case EventDispatcher::ToggleHelp:
        toggleControllerInfo(16u);
        break;
    case EventDispatcher::MenuEscape:
        if (mMenu->isVisible() && mGameMode != MODE_MENUS)
        {
            closeMenu(false);
            break;
        }
        {
            const std::string page = mNextMenuPage;
            // A finished game ends here; a finished preview gives the level back to the editor,
            // over which its results are shown.
            if (mPlayerManager->getMatchState() == PlayerManager::Complete)
            {
                if (mGameMode == MODE_SINGLE_PLAYER)
                    endGame();
                else if (mGameMode == MODE_EDITOR)
                    mLevelEditor->stopPreview();
            }
            openMenu(page);
            mNextMenuPage.clear();
            break;
        }
    case EventDispatcher::MenuChat:
        if (mGameMode != MODE_EDITOR && !mMenu->isVisible())
            openMenu("chat");
        break;
    case EventDispatcher::MenuScoreboard:
        onScoreboardKey();
        break;
    case EventDispatcher::MenuCommand:
        onMenuCommand(a);
        break;
    case EventDispatcher::ControllersChanged:
        for (Client* client : mClients)
            if (Controller* controller = client->getController())
                controller->initializeDevice();
        mMenuController->setController(mClients[0]->getController());
        break;
    default:
        break;
    }
    (void)text;
}

void Application::onMatchComplete(int winner, int placing)
{
    // A new score may wait: the next way out tries to save and post it.
    mExitUnsavedTold = false;
    if (mMusicPlayer && mConfiguration.getBoolean("audio/music"))
        mMusicPlayer->play("completion.ogg", false);
    if (mPlayerManager->isSinglePlayer())
    {
        const std::string level = mPlayerManager->getLevelName();
        mConfiguration.setString("misc/level", level);
        saveConfiguration();
        onParameterChange("misc/level");
        if (winner > 0 && mPlayerManager->getPlayer(static_cast<unsigned int>(winner)))
        {
            // The table of the layout played, which a file changed since may no longer name.
            const bool online = (placing & ONLINE_PLACING) != 0;
            showHighScores(mPlayerManager->getScoreKey(), online, true);
            mNextMenuPage = placing != 0 ? "newscore" : "highscore";
            // The page that takes the name shows the score and where it ranks.
            if (placing != 0 && mHighScoreManager->hasPendingScore())
                getActionItem("newscore", "score")
                    ->setTitle("Score " + std::to_string(mHighScoreManager->getPendingScore().score) +
                               ", rank " + std::to_string(placing & ~ONLINE_PLACING) + " of the " +
                               (online ? "online" : "local") + " high-scores");
        }
        else
        {
            mHighScoreName.clear();
            mNextMenuPage = "sp";
        }
    }
    else if (mGameMode == MODE_HOST)
        mNextMenuPage = "restart";
    updateInputMask();
}

void Application::onScoreboardKey()
{
    if (mGameMode != MODE_HOST && mGameMode != MODE_JOINED)
        return;
    if (!mMenu->isVisible())
    {
        updateScoreboard();
        openMenu("scoreboard");
    }
    else if (isScoreboardShown())
        closeMenu(false);
}

bool Application::isScoreboardShown() const
{
    return mMenu->isVisible() && mMenu->getCurrentPage() &&
           mMenu->getCurrentPage()->getName() == "scoreboard";
}

void Application::toggleControllerInfo(unsigned int bit)
{
    mConfiguration.setInteger("misc/controllerinfo", static_cast<int>(mControllerInfo ^ bit));
    saveConfiguration();
}

void Application::onMenuCommand(int key)
{
    switch (key)
    {
    case 4:
        // Only the web address the message named is opened; the game goes on otherwise.
        if (mNewVersionAvailable && !getDownloadAddress().empty())
            exitGame(true);
        break;
    case 5:
        showRenderStatistics();
        break;
    case 6:
        showNetworkStatistics();
        break;
    case 7:
        if (mGameMode == MODE_JOINED)
            mMessageDisplay->writeMessage(
                "Network connection latency estimate: " + std::to_string(mClients[0]->getLatencyEstimate()) +
                    " +/- " + std::to_string(mClients[0]->getLatencyJitter()) + "ms (input advance " +
                    std::to_string(mClients[0]->getInputAdvance()) + " ticks)",
                true);
        break;
    case 9:
        takeScreenshot();
        break;
    case 12:
        exitGame(false);
        break;
    default:
        break;
    }
}

bool Application::acceptCloseRequest()
{
    exitGame(false);
    return !mRunning;
}

void Application::exitGame(bool download)
{
    mExitOpensDownload = download;
    mExitAnswered = false;
    if (mGameMode == MODE_EDITOR)
        leaveLevelEditor(true);
    else
        endRun();
}

void Application::endRun()
{
    if (mExitStage != EXIT_NONE)
    {
        // The way out pressed again leaves at once; a post on its way is cancelled with the manager.
        brix::Log::info("Leaving without waiting for the high-score post");
        mExitStage = EXIT_NONE;
        leaveRun();
        return;
    }
    if (!saveHighScoresBeforeExit())
        return;
    // What the service answered meanwhile is told first, and a post that could not go is not
    // waited for. Every post still on its way is, unless a way out told of it already.
    mHighScoreManager->update();
    for (unsigned int id : mHighScoreManager->getPostingScores())
        if (id > mExitToldScore && std::find(mExitScores.begin(), mExitScores.end(), id) == mExitScores.end())
            mExitScores.push_back(id);
    if (isExitPosting(*mHighScoreManager, mExitScores))
    {
        mExitStage = EXIT_POSTING;
        mExitSeconds = 0.0f;
        mMessageDisplay->writeMessage(EXIT_POST_WAITING, true);
        return;
    }
    if (tellExitScore())
    {
        mExitStage = EXIT_TELLING;
        mExitSeconds = 0.0f;
        return;
    }
    leaveRun();
}

void Application::updateExitWait(float elapsedSeconds)
{
    mExitSeconds += elapsedSeconds;
    if (mExitStage == EXIT_POSTING)
    {
        if (mHighScoreManager->hasPendingScore() && !mExitUnsavedTold)
        {
            // A level finished while the way out waits: its score is filed as the way out files
            // one, and its post is waited for with the others.
            mExitStage = EXIT_NONE;
            endRun();
            return;
        }
        const bool posting = isExitPosting(*mHighScoreManager, mExitScores);
        if (posting && mExitSeconds < EXIT_POST_WAIT_SECONDS)
            return;
        if (posting)
            brix::Log::error("High-score post unanswered after %.0f seconds", EXIT_POST_WAIT_SECONDS);
        if (tellExitScore())
        {
            mExitStage = EXIT_TELLING;
            mExitSeconds = 0.0f;
            return;
        }
    }
    else if (mExitSeconds < EXIT_NOTICE_SECONDS)
        return;
    mExitStage = EXIT_NONE;
    // The answer was given for the level as it was then: work done since is asked about again.
    if (mExitAnswered && (!mLevelEditor || mLevelEditor->getEditedChecksum() == mExitAnsweredChecksum))
        endRun();
    else
        exitGame(mExitOpensDownload);
}

bool Application::tellExitScore()
{
    // The id, the score and what became of it.
    std::vector<std::tuple<unsigned int, int, std::string>> told;
    for (unsigned int id : mExitScores)
    {
        mExitToldScore = std::max(mExitToldScore, id);
        if (const brix::HighScoreManager::TFiledScore* score = mHighScoreManager->getFiledScore(id))
        {
            const std::string line = exitScoreLine(*score);
            if (!line.empty())
                told.emplace_back(id, score->score.score, line);
        }
    }
    mExitScores.clear();
    if (told.empty())
        return false;
    // Several are told apart by their scores, and so is one filed before the last.
    const bool named = told.size() > 1 || std::get<0>(told[0]) != mHighScoreManager->getLastScore().id;
    for (const auto& score : told)
        mMessageDisplay->writeMessage("The new high-score " +
                                          (named ? std::to_string(std::get<1>(score)) + " " : std::string()) +
                                          std::get<2>(score),
                                      true);
    mMessageDisplay->writeMessage(EXIT_LEAVING, true);
    return true;
}

void Application::callOffExit()
{
    if (mExitStage == EXIT_NONE)
        return;
    // What the way out filed is told by the next one.
    brix::Log::info("A game started while leaving: the game stays");
    mExitStage = EXIT_NONE;
}

void Application::leaveRun()
{
    const std::string address = mExitOpensDownload ? getDownloadAddress() : std::string();
    if (address.empty())
        mRunning = false;
    else
    {
        mDownloadLaunch.start(address);
        updateDownloadLaunch();
    }
}

void Application::updateDownloadLaunch()
{
    const brix::WebBrowserLaunch::State state = mDownloadLaunch.update();
    if (state == brix::WebBrowserLaunch::OPENED)
        mRunning = false;
    else if (state == brix::WebBrowserLaunch::FAILED)
    {
        // The game stays for the player who pressed F4 to read where the new version is.
        mMessageDisplay->writeMessage(
            "The web browser could not be opened (" + mDownloadLaunch.getCause() + ")", true);
        mMessageDisplay->writeMessage("Get the new version from " + getDownloadAddress(), true);
        mMessageDisplay->setHeld(true);
    }
}

bool Application::saveHighScoresBeforeExit()
{
    if (mExitUnsavedTold)
        return true;
    if (mHighScoreManager->hasPendingScore())
    {
        brix::OgreMenuPage* page = mMenu->getPage("newscore");
        const bool asked = mMenu->isVisible() && mMenu->getCurrentPage() == page;
        // Off its page the score waits under the name the page showed when it was left.
        const std::string name = asked ? page->getItem("name")->getValue() : std::string();
        // The way out tells what becomes of the score, saved or not.
        const unsigned int id = mHighScoreManager->getPendingId();
        const bool filed = mHighScoreManager->finalize(name);
        if (mHighScoreManager->getFiledScore(id) &&
            std::find(mExitScores.begin(), mExitScores.end(), id) == mExitScores.end())
            mExitScores.push_back(id);
        if (filed)
        {
            // Filed: a game that stays (a browser that did not open, a post to tell of) shows
            // the table, where the page would take a name no more.
            if (asked)
                mMenu->show("highscore");
            else if (mNextMenuPage == "newscore")
                mNextMenuPage = "highscore";
            return true;
        }
        const std::string shownName = mHighScoreManager->getPendingName();
        if (!asked)
            openMenu("newscore");
        page->getItem("name")->setValue(shownName);
        showUnsavedHighScore();
    }
    else if (mHighScoreManager->saveUnsaved())
        return true;
    else
    {
        mMessageDisplay->writeMessage(
            "High-scores could not be saved: " + forScreen(mHighScoreManager->getLastError()), true);
        mMessageDisplay->setHeld(true);
    }
    mExitUnsavedTold = true;
    return false;
}

std::string Application::getDownloadAddress() const
{
    const std::string& address = mConfiguration.getString("misc/latestversionurl");
    if (!webAddressHost(address).empty())
        return address;
    brix::Log::error("Download address '%s' is not a web address", brix::PeerText::forLog(address).c_str());
    return std::string();
}

void Application::showNetworkStatistics()
{
    const brix::NetworkManager::Statistics& statistics =
        mGameMode == MODE_JOINED ? mClients[0]->getStatistics() : mServer->getStatistics();
    mMessageDisplay->writeMessage("Network TX: " + std::to_string(statistics.transmittedBytes) + " B (" +
                                      std::to_string(statistics.transmittedBytesPerSecond) + " B/s) " +
                                      std::to_string(statistics.transmittedPackets) + " P (" +
                                      std::to_string(statistics.transmittedPacketsPerSecond) + " P/s) " +
                                      " RX: " + std::to_string(statistics.receivedBytes) + " B (" +
                                      std::to_string(statistics.receivedBytesPerSecond) + " B/s) " +
                                      std::to_string(statistics.receivedPackets) + " P (" +
                                      std::to_string(statistics.receivedPacketsPerSecond) + " P/s)",
                                  true);
}

} // namespace game
