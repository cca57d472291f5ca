#pragma once
#include "engine/core/ogreapplication.h"
#include "engine/presentation/ogremenulistener.h"
#include "engine/presentation/ogremenutextvalidator.h"
#include "game/application/filesharebrowser.h"
#include "game/application/listbrowser.h"
#include "game/editor/leveleditor.h"
#include "game/level/version.h"
#include "game/world/eventdispatcher.h"
#include "network/highscoremanager.h"
#include "toolkit/configuration.h"
#include "toolkit/webbrowserlaunch.h"

#include <OgreMaterialManager.h>
#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre
{
class Camera;
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace brix
{
class AudioManager;
class DecalManager;
class InputManager;
class LabelManager;
class MessageDisplay;
class OgreImageArray;
class OgreMenu;
class OgreMenuActionItem;
class OgreMenuPage;
class OgreOverlayLoadScreen;
class OgreParticlePool;
class Simulator;
class UpdateChecker;
struct HighScore;
} // namespace brix

namespace game
{
class EditorCameraView;
class Camera;
class Controller;
class EntityManager;
class Client;
class GlowPicture;
class CommandProcessor;
class Level;
class LevelEditor;
class MatchBrowser;
class MenuController;
class MenuFrame;
class MusicPlayer;
class Player;
class PlayerManager;
class Server;
class ShadowManager;

// The game: starts OGRE with its plug-ins, declares and applies the configuration, builds every
// manager and the menu tree, runs the fixed-tick update and tears everything down in reverse.
// The export run() makes one for the life of the program. Main thread only, except for the
// background services it polls (high scores, the version check).
//
// Every game mode runs through the one server and the two local clients made at set-up. Each
// client sends its player's input from the controller the configuration chooses for it and
// shows its player through the camera of its index; the level editor and its play preview see
// through the first player's camera.
//
// The implementation is split by concern: application.cpp (start-up, main update, tear-down, and
// their steps for the players, the browsers, the server and the clients),
// application_configuration.cpp (parameters, their file and their changes), application_events.cpp
// (game events, the menu keys and the version check), application_menus.cpp (the menu tree, its
// actions, and opening and closing it), application_pages.cpp (browser, high-score and
// scoreboard pages), application_modes.cpp (game modes and the level editor) and
// application_views.cpp (the players' cameras and music, their controllers and hints, the input
// mask, the audio listener, screenshots and render statistics).
class Application : public brix::OgreApplication,
                    public brix::Configuration::Listener,
                    public brix::OgreMenuListener,
                    public brix::OgreMenuTextValidator,
                    public Ogre::MaterialManager::Listener,
                    public EventDispatcher::Listener,
                    public brix::HighScoreManager::Listener,
                    public ListBrowser::PageListener,
                    public FileShareBrowser::FileTransferListener,
                    public LevelEditor::PreviewHost
{
public:
    static const unsigned int APPLICATION_VERSION = game::APPLICATION_VERSION;
    static const unsigned int PROTOCOL_VERSION = game::PROTOCOL_VERSION;
    static const char* const TITLE;
    static const char* const USER_DIRECTORY_NAME;
    static constexpr float TICK_MS = 25.0f;
    static constexpr float MIN_FRAME_MS = 10.0f;
    static constexpr float MAX_FRAME_MS = 100.0f;
    static constexpr float PHYSICS_STEP = 0.0125f;
    static const char* const CONFIGURATION_FILE;
    // The simulation runs ahead of the counter by at most this many ticks.
    static constexpr float MAX_PREDICTION_TICKS = 15.0f;
    // A version check is made at most once in this many seconds.
    static const unsigned int VERSION_CHECK_INTERVAL = 86400;
    // The web service's message after a version check is kept and shown in at most these bytes.
    static const unsigned int MAX_VERSION_MESSAGE_SIZE = 256;
    // Bytes of a stored version text ("1.4.3").
    static const unsigned int MAX_VERSION_TEXT_SIZE = 16;
    // Seconds a way out waits for a high-score post on its way before it tells it is not confirmed.
    static constexpr float EXIT_POST_WAIT_SECONDS = 5.0f;
    // Seconds a way out shows what became of a new high-score that did not reach both tables
    // before the game ends.
    static constexpr float EXIT_NOTICE_SECONDS = 3.0f;
    // Bytes of a service or download address.
    static const unsigned int MAX_ADDRESS_SIZE = 256;
    static const unsigned int SHARE_PASSWORD_LENGTH = 6;
    // Menu, menu frame and messages draw only in the main, full-window viewport.
    static const unsigned int MAIN_VIEWPORT_FLAGS = 0x10;
    // Listener groups of the input manager.
    static const unsigned int INPUT_MENU = 1;
    static const unsigned int INPUT_PLAYERS = 2;
    static const unsigned int INPUT_EDITOR = 4;
    // Players sharing the window, each with a camera and a controller.
    static const unsigned int LOCAL_PLAYERS = 2;
    // How long a message line stays on screen, unless it is held for the player to read.
    static constexpr float MESSAGE_SECONDS = 10.0f;
    // The first player's camera closes in on the editor's views faster than on a human.
    static constexpr float EDITOR_FOLLOW_SPEED = 5.0f;
    // Bit of misc/controllerinfo that shows the level editor's help.
    static const unsigned int EDITOR_HELP_BIT = 16;
    static const char* const SCREENSHOT_FOLDER;
    // Local time in screenshot names ("screenshot-20261209-093012.png").
    static const char* const SCREENSHOT_TIME_FORMAT;
    // Rows of the browser pages, and the ids the browsers report with.
    static const unsigned int BROWSER_ROWS = 8;
    static const unsigned int FILE_SHARE_BROWSER = 0;
    static const unsigned int MATCH_BROWSER = 1;
    // The first entry of the editable level list.
    static const char* const CREATE_NEW_LEVEL;
    // Characters of a chat message; the chat line takes longer console commands.
    static const unsigned int CHAT_LINE_LENGTH = 63;
    // What the chat line shows while it takes no more characters.
    static const char* const LINE_FULL_NOTE;

    // Game modes.
    enum GameMode
    {
        MODE_MENUS = 0,
        MODE_SINGLE_PLAYER = 1,
        MODE_HOST = 2,
        MODE_JOINED = 3,
        MODE_EDITOR = 4
    };

    // Opens the user data directory and its log, declares every parameter and loads
    // "configuration.xml" from there; a missing file leaves the defaults, and so does an
    // unreadable one, which is kept aside and named on the first menu page (one that cannot be
    // opened at all stays where it is and is not saved over).
    Application();
    ~Application() override;

    // Loads the OGRE plug-ins (a missing one throws, unless this platform lacks it) and runs the
    // game until it ends.
    virtual void run(int argc, const char** argv);

    // What the export run does with the game make() gives: runs it and returns 0, or shows the
    // error of an exception (the error pop-up, which goes to stderr and to the log, naming the
    // log's path while it is open) and returns 1. The error is shown before the game is
    // destroyed, and so torn down, so that it reaches the log.
    static int runGuarded(const std::function<std::unique_ptr<Application>()>& make, int argc,
                          const char** argv);

    // The tick the world runs to when the counter has just advanced to nextTick and the first
    // client's input runs inputAdvance ticks ahead: prediction of that advance, at most
    // MAX_PREDICTION_TICKS, on top of nextTick, wrapping at 16 bits.
    static uint16_t predictTick(uint16_t nextTick, unsigned int inputAdvance, float prediction);

    // Where the audio listener stands and what it hears, from the sound-map samples (red,
    // green) at the local players' humans.
    struct TSoundSample
    {
        Ogre::Vector3 position;
        float red;
        float green;
    };
    struct TListener
    {
        Ogre::Vector3 position;
        float audibleRange;
        // Gain, reflections delay, late reverb delay and decay time.
        float reverb[4];
    };
    // Without samples the listener stands at the origin amid neutral surroundings (0.5, 0.5);
    // with several, at their average, hearing as much farther as the farthest stands from it.
    static TListener listenFrom(const std::vector<TSoundSample>& samples, float audibleRange);
    // Characters of the longest console command the game runs: the /set of any parameter's
    // longest value, quoted. The chat line holds one more, so that a line cut where it is full
    // (by a paste) is never run.
    static unsigned int getLongestCommandLength();

    void openMenu(const std::string& page);
    void closeMenu(bool force);
    // Editor mode: ends the running game and starts the level editor on the level (an empty new
    // one with create), seen through the first player's camera. A level that fails to load
    // leaves the editor running on an empty scene.
    void openLevelEditor(const std::string& level, bool create);
    // Deletes the editor, if any; the game is left in menus-only mode.
    void closeLevelEditor();
    // Back from the editor to the menus: the editor goes, the level lists are read again.
    void backToMenu();
    // "Exit editor" (quit false) and the ways out of the game in the editor (quit true): with
    // unsaved changes the page "leave" asks first whether to save them, leave without them or
    // stay; otherwise, and without ask (the page's answers), the editor goes at once, to the
    // menus or out of the game.
    void leaveLevelEditor(bool quit, bool ask = true);
    // The editor's play preview: the server hosts the preview match with one slot, which the
    // first local client takes; the players' input is let through while it runs.
    bool attachPreviewPlayer() override;
    void detachPreviewPlayer() override;
    LevelEditor* getLevelEditor() const { return mLevelEditor; }
    void updateInputMask();
    // Ends the running match: clients disconnected, server stopped, menus-only mode.
    void endGame();
    // The game modes. Each ends the running game first; a failed start is shown and leaves
    // the game in menus-only mode. Single player and hosting read their pages (or, on a
    // restart, the level of the high-score page), joining the page "join".
    // False when the level's file no longer reads: nothing is ended, and the page says why.
    bool startSinglePlayer(bool restart);
    // False when the page's port or level is refused: nothing is ended, and the page says why.
    bool hostMatch();
    // The host starts the level of the page "restart" with the players connected. A level whose
    // file does not read leaves the match running on its level, and is listed no more.
    void restartMatch();
    // False when the page's address or port is refused: nothing is ended, and the page says
    // why. Otherwise the page stays open while the host is asked, until the match starts.
    bool joinMatch();
    void updateLogLevel();
    // Each local player's camera shows the keyboard or gamepad help when its bit of
    // misc/controllerinfo is set and a match of modes 1 to 3 runs.
    void updateControllerInfo();
    // The listener stands in front of the local players' humans; how far sounds carry and the
    // reverb follow their surroundings in the level's sound map.
    void updateAudioListener();
    // The player manager whose local players the cameras, the HUDs and the audio listener
    // follow; not owned, null for none.
    void setViewedPlayers(PlayerManager* players);
    // A player page's gamepad layout can be chosen only with a gamepad as its controller; its
    // description then names the device found for it.
    void updateGamepadItems(brix::OgreMenuPage* page);
    // Replaces local player index's controller by one of the type (1 keyboard, 2 keyboard with
    // mouse aiming, 3 and 4 gamepad 1 and 2): its client sends input from it and hands it to
    // its human.
    void setPlayerController(unsigned int index, int type, const std::string& gamepadLayout);

    // The high-score page for a level's high-score name: the local or the online table, its
    // last item reading "Continue" after a completed level, else "Back".
    void showHighScores(const std::string& highScoreName, bool online, bool continueMode);
    // The scoreboard page: the match's players by score, then the free slots. While it is
    // shown it follows the match.
    void updateScoreboard();
    // Deletes a user level's file with its light and sound maps, and its local high scores;
    // built-in levels stay.
    void deleteLevel(const std::string& name);
    // The description line of a level list item: the level's title and author.
    void updateLevelDescription(brix::OgreMenuItem* item);
    // The shared-level filter from the page "filter".
    void applyShareFilter();
    // The page "preview" for one row of the shared-level page.
    void showSharedLevel(unsigned int row);

    brix::Configuration& getConfiguration() { return mConfiguration; }
    brix::OgreMenu* getMenu() const { return mMenu; }
    MenuFrame* getMenuFrame() const { return mMenuFrame; }
    EventDispatcher* getEventDispatcher() const { return mEventDispatcher; }
    EntityManager* getEntityManager() const { return mEntityManager; }
    Level* getLevel() const { return mLevel; }
    brix::InputManager* getInputManager() const { return mInputManager; }
    unsigned int getGameMode() const { return mGameMode; }
    bool isPaused() const { return mPaused; }
    bool isRunning() const { return mRunning; }
    bool isHostRequested() const { return mHostRequested; }
    bool isUpdateCheckRunning() const { return mUpdateChecker != nullptr; }
    // Null for an index of LOCAL_PLAYERS or more, and before set-up.
    Camera* getCamera(unsigned int index) const { return index < LOCAL_PLAYERS ? mCameras[index] : nullptr; }
    // The controller local player index's client sends input from; null for none.
    Controller* getController(unsigned int index) const;
    MusicPlayer* getMusicPlayer() const { return mMusicPlayer; }
    brix::LabelManager* getLabelManager() const { return mLabelManager; }
    Ogre::SceneManager* getSceneManager() const { return mSceneManager; }
    bool isNewVersionAvailable() const { return mNewVersionAvailable; }
    float getPrediction() const { return mPrediction; }
    PlayerManager* getPlayerManager() const { return mPlayerManager; }
    Server* getServer() const { return mServer; }
    // Index 0 or 1; null for any other.
    Client* getClient(unsigned int index) const
    {
        return index < mClients.size() ? mClients[index] : nullptr;
    }
    FileShareBrowser* getFileShareBrowser() const { return mFileShareBrowser; }
    MatchBrowser* getMatchBrowser() const { return mMatchBrowser; }
    brix::HighScoreManager* getHighScoreManager() const { return mHighScoreManager; }
    brix::MessageDisplay* getMessageDisplay() const { return mMessageDisplay; }

    void onParameterChange(const std::string& name) override;
    void onMenuEvent(brix::OgreMenuItem* item, EventType type) override;
    bool validateCharacter(brix::OgreMenuTextItem* item, int& character) override;
    bool isFull(const brix::OgreMenuTextItem* item) override;
    Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                          Ogre::Material* originalMaterial, unsigned short lodIndex,
                                          const Ogre::Renderable* renderable) override;
    void onEvent(unsigned int id, int a, int b, const std::string& text) override;
    void onHighScoresUpdate(const std::string& level, bool online,
                            brix::HighScoreManager::Status status) override;
    void onHighScoreUpload(const std::string& level, brix::HighScoreManager::Post result,
                           const std::string& cause) override;
    void onLocalHighScoresKeptAside(const std::string& message) override;
    void onPageUpdate(unsigned int browserId, int state) override;
    void onUploadComplete(const std::string& file) override;
    void onDownloadComplete(const std::string& file) override;

protected:
    void preload() override;
    void setup(int argc, const char** argv) override;
    bool update(unsigned int ticks, float elapsedSeconds, float sinceTickSeconds) override;
    void cleanup() override;
    // The window's close button is a way out of the game like F12: in the editor with unsaved
    // work the game asks first and the window stays.
    bool acceptCloseRequest() override;
    // Adds every page of the game's menu tree with all their items to the menu, reading the
    // configuration for the initial values; every page reports to this Application.
    void buildMenus(brix::OgreMenu* menu);
    // Fills the level lists of the pages "host", "restart", "sp" and "levels" of the game's menu
    // from a fresh scan of the level folders.
    void updateLevelLists() { updateLevelLists(mMenu); }

private:
    // Runs one step of the tear-down, so that a failing step leaves the later ones to run.
    static void tearDownStep(const char* what, const std::function<void()>& step);
    template <typename T> static void destroy(T*& object, const char* what)
    {
        tearDownStep(what, [&object]() { delete object; });
        object = nullptr;
    }

    void declareParameters();
    // Loads "configuration.xml"; one that does not read whole is kept beside it under a time
    // stamp, with the player's share password taken over from it, and the player is told. One
    // that cannot be opened is left alone: this run uses the defaults and never saves them.
    void loadConfiguration();
    // Saves the configuration; a failure is shown to the player with its reason.
    bool saveConfiguration();
    void updateLevelLists(brix::OgreMenu* menu);
    // The host page's level becomes the one preferred when it is listed and can be hosted; else it
    // stays as chosen when that can be hosted, else the first of names (the page's list) that can.
    static void chooseHostLevel(brix::OgreMenu* menu, const std::string& preferred,
                                const std::vector<std::string>& names);
    void ensureSharePassword();
    void showVersionBanner();
    void startVersionCheck();
    void updateVersionCheck();
    void showVersionMessages();
    void onMenuCommand(int key);
    // The one way out of the game for "Exit", F12, F4 and the window's close button: in the
    // editor with unsaved work the page "leave" asks first. With download the web browser opens the
    // new version's address as the game ends.
    void exitGame(bool download);
    // Ends the game once the high scores are saved here, waiting at most EXIT_POST_WAIT_SECONDS for
    // the posts on their way, with the game drawing; a level finished meanwhile has its score filed
    // and its post waited for too. Each new high-score that did not reach both tables is told for
    // EXIT_NOTICE_SECONDS before the game ends. The way out taken again meanwhile leaves
    // at once; a score that could not be saved here is told and the game stays, and the next way
    // out leaves without it.
    void endRun();
    // A wait that ends by itself takes the way out again, which asks first what the player began
    // meanwhile (work in the editor); the question ends the wait, and the answer is the next way
    // out. A wait that followed the editor's question ends the game without asking again only
    // while the level is as it was when the player answered.
    void updateExitWait(float elapsedSeconds);
    // Tells what became of each high-score the way out filed or waited for that did not reach
    // both tables, and that the game is leaving; false when there is nothing to tell.
    bool tellExitScore();
    // A game the player starts while a way out waits is his answer: the game stays.
    void callOffExit();
    // A way out that opens the new version's address starts the web browser's handler, and the
    // game runs on until it answers; any other ends the game.
    void leaveRun();
    // While a score waits for its name, its page's name is the one it is filed under; leaving the
    // page for another tells so.
    void keepNewScoreName(const std::string& nextPage);
    // Called every frame while the handler is pending: ends the game once the page is open; one
    // that could not open it is told, with where to get the new version, and the game stays.
    void updateDownloadLaunch();
    // A score waiting for its name is filed under the name its page shows (or would show), and
    // removals whose save failed are written again. False, with the failure shown and the score
    // on its page, when that fails: the game stays, and the next way out leaves without them.
    bool saveHighScoresBeforeExit();
    // The new version's address when it is a web address whose host the player was shown;
    // empty, with the cause logged, otherwise.
    std::string getDownloadAddress() const;
    void takeScreenshot();
    // F5: frame rate, triangles, batches and texture memory of the first player's view.
    void showRenderStatistics();
    void showNetworkStatistics();
    void toggleControllerInfo(unsigned int bit);
    void updateLevel();
    // The players' views: the cameras (each the view of the local client of its index) and the
    // music, made after the world, updated per frame and deleted after the clients.
    void setupPlayerViews();
    void updatePlayerViews(float frameSeconds);
    void cleanupPlayerViews();
    void onViewParameterChange(const std::string& name);
    void setCamerasPaused(bool paused);
    // A local player who plays with a gamepad that is not there is told so once a match of his
    // starts, and again with each new controller.
    void tellMissingGamepads();
    // Viewport modes of the first and the second local player's camera.
    void setViewports(int first, int second);
    // Music for the events that start and end matches; mode 4 keeps silent.
    void playMenuMusic();
    // Throws Ogre::ItemIdentityException for an item the menu tree does not have.
    brix::OgreMenuItem* getMenuItem(const std::string& page, const std::string& item) const;
    void setMenuItemState(const std::string& page, const std::string& item, int state);
    brix::OgreMenuActionItem* getActionItem(const std::string& page, const std::string& item) const;

    // The players, the console and the browsers: made, given their services, polled and
    // deleted in their own steps of set-up, update and tear-down.
    void createPlayers();
    void createBrowsers();
    void initializePlayers();
    void updateBrowsers();
    void deletePlayersAndBrowsers();
    void createServerAndClients();
    void updateClients();
    void tickServerAndClients(uint16_t tick);
    void deleteServerAndClients();
    void setAuthoritative(bool authoritative);
    void sendChatMessage(const std::string& text);
    // The first client's input advance in ticks.
    unsigned int getInputAdvance() const;
    unsigned int getSlotCount() const;
    // The first client's connection to a remote host has ended; one still being made has not.
    bool isJoinedConnectionOver() const;
    // A joined game whose connection ended goes back to the menu as "End game" does, with the
    // messages that told of the end still shown; one that never reached its host goes back to
    // the page "join".
    void leaveEndedJoin();
    // A failure's text as a message line shows it: paths in the user data folder are given from
    // that folder on, so that the cause at the end of the line stays on the screen.
    std::string forScreen(const std::string& failure) const;
    // A level whose file was found not to read is read into the cache again and leaves the lists.
    void dropUnplayableLevel(const std::string& level);
    // True, with why and how told, when the level may not be sent to other players ("shared",
    // "hosted"): its name is one the player gave his file that Level::checkLevelName refuses.
    bool refuseLevelToSend(const std::string& level, const char* use);
    // A page's Ready refused before anything was ended: the line says why and stays until the
    // player acts, and the page's cursor goes to the item to mend.
    void refuseAtPage(const char* page, const char* item, const std::string& line);
    void startRequestedHost();

    // "End game" and "Restart match" are offered only while there is such a game.
    void updateGameItems();
    // The menu actions, by page.
    void onPageShown(brix::OgreMenuPage* page);
    // Files the new score under the page's name; shows the table, or stays and says why not.
    void fileNewHighScore(brix::OgreMenuPage* page);
    // The page "newscore" says why its score could not be saved.
    void showUnsavedHighScore();
    void onLevelsAction(const std::string& item);
    void storePlayerSettings(const std::string& page);
    void storeSystemSettings();
    void sendChat(brix::OgreMenuItem* item);
    // True for a console command (its first character other than a blank is "/"), and for a
    // chat message of at most CHAT_LINE_LENGTH characters, blanks included, that a host takes
    // whole.
    static bool fitsChatLine(const std::string& line);
    void openSharedLevelBrowser();
    void editLevel();
    void takeMatchIntoJoinPage(brix::OgreMenuItem* item);
    void uploadSharedLevel();
    // The row of a browser page an item shows; false for an item past the page's entries.
    bool getBrowserRow(brix::OgreMenuItem* item, const char* firstRow, const ListBrowser* browser,
                       unsigned int& row) const;
    void onMatchComplete(int winner, int placing);
    void onScoreboardKey();
    bool isScoreboardShown() const;
    // The "|"-separated texts of a row, each made to fit its column of format as the menu draws
    // it: a number too wide is written in thousands (k), millions (M) or billions (G), any other
    // text is cut and ends in "..". Unchanged without a menu that draws.
    std::string fitColumns(const std::string& format, const std::string& title) const;
    void fillHighScoreRow(brix::OgreMenuActionItem* row, unsigned int rank, const brix::HighScore* entry);
    void fillScoreboardRow(brix::OgreMenuActionItem* row, unsigned int rank, Player* player);

    brix::Configuration mConfiguration;
    float mPrediction = 1.0f;
    bool mRunning = false;
    bool mPaused = false;
    bool mHostRequested = false;
    bool mDeveloperMode = false;
    bool mVideoChanged = false;
    bool mAudioChanged = false;
    bool mNewVersionAvailable = false;
    // Leaving the editor from the page "leave" ends the game rather than going to the menus.
    bool mLeaveQuits = false;
    // The way out of the game under way opens the new version's address (F4).
    bool mExitOpensDownload = false;
    // The new version's page on its way to the browser; the game runs on meanwhile.
    brix::WebBrowserLaunch mDownloadLaunch;
    // The joined game's connection to its host was made.
    bool mJoinReachedHost = false;
    // A way out found high scores it could not save and said so: the next way out leaves without
    // them, unless a new score or removal comes first.
    bool mExitUnsavedTold = false;
    // Where a way out is: waiting for a post, or telling what became of the new high-score.
    enum ExitStage
    {
        EXIT_NONE,
        EXIT_POSTING,
        EXIT_TELLING
    };
    ExitStage mExitStage = EXIT_NONE;
    // The way out under way is the player's answer to the editor's question: it asks no more
    // while the level is as it was then (its checksum as a save would write it).
    bool mExitAnswered = false;
    unsigned mExitAnsweredChecksum = 0;
    float mExitSeconds = 0.0f;
    // The high-scores (by their ids in the high-score manager) that a way out filed or waits
    // for: it tells what became of each.
    std::vector<unsigned int> mExitScores;
    // A way out told what became of the scores up to this id: the next neither waits for their
    // posts nor tells them again.
    unsigned int mExitToldScore = 0;
    // The player stepped the target time on the Level Properties page since the editor opened: a
    // time the page cannot show (beyond its range, a fraction) is taken over only then.
    bool mTargetTimeChosen = false;
    // The configuration file did not read whole and was kept aside: set-up saves a new one.
    bool mConfigurationKeptAside = false;
    // What the start has to tell the player on the first menu page; empty for nothing.
    std::string mStartNotice;
    // The page the next Escape opens; empty for the default page.
    std::string mNextMenuPage;
    // What the high-score page shows.
    std::string mHighScoreName;
    bool mHighScoreOnline = false;
    bool mHighScoreContinue = false;
    // The shared-level file the preview shows or the upload page offers.
    std::string mSharedLevelFile;
    // The level the delete page asks about, whatever the lists show by the answer.
    std::string mLevelToDelete;
    // The level cache's revision the level lists were filled from.
    unsigned int mListedLevelRevision = 0;
    // The browser page's cursor when it last showed a ready list.
    unsigned int mBrowserItemIndex = 0;
    int mBrowserState = ListBrowser::STATE_READY;
    unsigned int mGameMode = MODE_MENUS;
    unsigned int mControllerInfo = 0;

    Ogre::SceneManager* mSceneManager = nullptr;
    brix::OgreOverlayLoadScreen* mLoadScreen = nullptr;
    brix::InputManager* mInputManager = nullptr;
    brix::AudioManager* mAudioManager = nullptr;
    brix::Simulator* mSimulator = nullptr;
    Level* mLevel = nullptr;
    Ogre::Camera* mCamera = nullptr;
    EventDispatcher* mEventDispatcher = nullptr;
    brix::OgreParticlePool* mParticlePool = nullptr;
    brix::DecalManager* mDecalManager = nullptr;
    brix::LabelManager* mLabelManager = nullptr;
    ShadowManager* mShadowManager = nullptr;
    brix::HighScoreManager* mHighScoreManager = nullptr;
    brix::MessageDisplay* mMessageDisplay = nullptr;
    PlayerManager* mPlayerManager = nullptr;
    CommandProcessor* mCommandProcessor = nullptr;
    FileShareBrowser* mFileShareBrowser = nullptr;
    MatchBrowser* mMatchBrowser = nullptr;
    Server* mServer = nullptr;
    std::vector<Client*> mClients;
    Ogre::SceneNode* mMenuNode = nullptr;
    brix::OgreMenu* mMenu = nullptr;
    brix::OgreImageArray* mMenuImages = nullptr;
    MenuFrame* mMenuFrame = nullptr;
    MenuController* mMenuController = nullptr;
    EntityManager* mEntityManager = nullptr;
    brix::UpdateChecker* mUpdateChecker = nullptr;
    LevelEditor* mLevelEditor = nullptr;
    EditorCameraView* mEditorView = nullptr;
    Camera* mCameras[LOCAL_PLAYERS] = {};
    // The cameras' shared glow picture; it outlives them.
    GlowPicture* mGlowPicture = nullptr;
    MusicPlayer* mMusicPlayer = nullptr;
    PlayerManager* mViewedPlayers = nullptr;
    // Each local player was told, since his controller was made or he last entered a match, that
    // his gamepad is not there.
    bool mMissingGamepadTold[LOCAL_PLAYERS] = {};
};
} // namespace game
