/*
 * Builds the whole menu tree from constant tables and routes what the player does in it. Each page
 * is a TMenuPage naming an array of TMenuItem records made by constexpr builders; buildMenus walks
 * PAGES in order, creates each item through the matching add call, and takes its first value or
 * index from the configuration parameter its key names. onMenuEvent then dispatches on page and
 * item name to the handlers below, which store settings, start games, manage levels and file
 * high-scores. openMenu and closeMenu show and hide the menu, pausing cameras and the
 * single-player game around it, and both let keepNewScoreName keep a high-score name typed on the
 * "newscore" page. validateCharacter and isFull filter what may be typed into the items built with
 * a validator.
 */
#include "game/application/application.h"

#include "engine/core/gamepadlayout.h"
#include "engine/core/inputmanager.h"
#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogreimagearray.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "engine/presentation/ogremenuimageitem.h"
#include "engine/presentation/ogremenulistitem.h"
#include "engine/presentation/ogremenupage.h"
#include "engine/presentation/ogremenutextitem.h"
#include "engine/presentation/ogremenuvalueitem.h"
#include "engine/presentation/ogreparticlepool.h"
#include "game/application/keyboardcontroller.h"
#include "game/application/matchbrowser.h"
#include "game/application/menuframe.h"
#include "game/editor/leveleditor.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "game/multiplayer/commandprocessor.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/server.h"
#include "game/world/controller.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/stringutil.h"
#include "toolkit/utf8.h"

#include <OgreException.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace game
{
namespace
{
// Read by buildMenus through brix::GamepadLayout; the layout names it yields follow "[Automatic]"
// in the gamepad list.
const char* const GAMEPAD_LAYOUT_FILE = "gamepads.xml";
// The controller item's usual help line, put back by describeSharedControls whenever the two
// chosen controllers share no key.
const char* const CONTROLLER_DESCRIPTION = "Type of player controller";
// The Share item's usual help line, put back by onLevelsAction whenever the chosen level may be
// shared under its name.
const char* const SHARE_DESCRIPTION = "Share selected level online";
// An online table fetched this many seconds ago is shown without a new download.
const unsigned int ONLINE_HIGH_SCORES_MAX_AGE = 20;

// The help line of both player pages' controller items: the keys that one press drives both
// players with, when the two chosen controllers share keys.
void describeSharedControls(brix::OgreMenu* menu)
{
    // During buildMenus "player1" is built before "player2", so the call made for the first page
    // finds the second missing and returns; the call for "player2" then fills in both pages.
    brix::OgreMenuPage* pages[] = {menu->getPage("player1"), menu->getPage("player2")};
    if (!pages[0] || !pages[1])
        return;
    // The list's index is one below the controller type: "Keyboard" is type 1.
    auto type = [](brix::OgreMenuPage* page)
    { return static_cast<int>(page->getItem("controller")->getIndex()) + 1; };
    // Both pages are handed the same list; an empty one means each key drives only one player.
    const std::vector<std::string> shared =
        KeyboardController::getSharedControls(type(pages[0]), type(pages[1]));
    for (int player = 0; player < 2; ++player)
    {
        // Starts from the usual line, so a page that showed shared keys returns to it once they
        // are no longer shared.
        std::string description = CONTROLLER_DESCRIPTION;
        if (!shared.empty())
        {
            // The page at index 0 ("player1") names player 2 and the page at index 1 names player
            // 1, so each page tells of the other player.
            description = "Keys that also drive player " + std::to_string(2 - player) + ": ";
            // Joins the key names with ", ", e.g. {"A", "D"} gives "Keys that also drive player 2:
            // A, D".
            for (size_t i = 0; i < shared.size(); ++i)
                description += (i > 0 ? ", " : "") + shared[i];
        }
        // The cast holds because PLAYER_ITEMS builds "controller" as a LIST item.
        static_cast<brix::OgreMenuListItem*>(pages[player]->getItem("controller"))
            ->setDescription(description);
    }
}

// ---- The menu tree -------------------------------------------------------------------------

enum ItemKind
{
    // Each kind selects one add call in buildMenus; ACTION also carries the inactive lines, table
    // headers and table rows.
    ACTION,
    TEXT,
    VALUE,
    LIST,
    IMAGE
};

// Lists made once for the build.
enum ListKind
{
    // Items that are not lists; its slot in the lists vector stays empty.
    LIST_NONE,
    LIST_ON_OFF,
    LIST_VIDEO_MODES,
    LIST_AUDIO_QUALITY,
    LIST_LEVEL_TYPES,
    LIST_CONTROLLERS,
    LIST_GAMEPAD_LAYOUTS,
    // Left empty by buildMenus; updateLevelLists fills every "level" list from the level cache.
    LIST_LEVELS,
    // Sizes the lists vector in buildMenus, so it has to stay the last entry.
    LIST_COUNT
};

// Tells buildMenus to leave the state the page gave the new item; any other value is cast to
// brix::OgreMenuItem::State and applied.
const int KEEP_STATE = -1;

// One item of a page, or a run of rows named name0, name1, ... A key names the configuration
// parameter that gives the initial value or index; a key without a section is read from the
// section named like the page ("player1/name" on the page "player1").
struct TMenuItem
{
    // With rows set, a row number is added to it, so a table's rows are "match0", "match1" and so
    // on.
    const char* name = "";
    ItemKind kind = ACTION;
    const char* title = "";
    const char* description = "";
    // Action items: the page shown on activation.
    const char* target = "";
    // Null means no parameter is read and the item starts from text or value; parameterName turns
    // it into a full parameter name.
    const char* key = nullptr;
    // Text items: the initial value when no key gives it.
    const char* text = "";
    // Value items: the range, the step and the initial value; text items: the length in
    // maximum; image items: the size in value.
    float minimum = 0.0f;
    // For a TEXT item this holds the length limit as a float; buildMenus casts it back to unsigned
    // int.
    float maximum = 0.0f;
    float step = 0.0f;
    // For a VALUE item the start used when key is null; for an IMAGE item its size.
    float value = 0.0f;
    // Picks which prepared string list a LIST item shows; LIST_NONE for every other kind.
    ListKind list = LIST_NONE;
    // A brix::OgreMenuItem::State value, or KEEP_STATE.
    int state = KEEP_STATE;
    // Used only for ACTION items; header() sets it to the column layout of a table.
    const char* titleFormat = nullptr;
    // Used only for TEXT items: buildMenus then makes the Application their validator, so
    // validateCharacter and isFull decide what may be typed.
    bool validated = false;
    // 0 builds one item under name; n builds n items named name0 to name(n-1).
    unsigned rows = 0;

    // Returns a changed copy so the constant tables can chain it onto a builder call at compile
    // time.
    constexpr TMenuItem withState(int newState) const
    {
        TMenuItem item = *this;
        item.state = newState;
        return item;
    }
    // Copy-and-set like withState, for the TEXT items whose typing is checked.
    constexpr TMenuItem withValidator() const
    {
        TMenuItem item = *this;
        item.validated = true;
        return item;
    }
};

// The common start of every builder; the others fill in only the fields their kind uses.
constexpr TMenuItem item(const char* name, ItemKind kind, const char* title, const char* description)
{
    TMenuItem item;
    item.name = name;
    item.kind = kind;
    item.title = title;
    item.description = description;
    return item;
}
// An empty target keeps the current page on activation, leaving the move to onMenuEvent.
constexpr TMenuItem action(const char* name, const char* title, const char* description = "",
                           const char* target = "")
{
    TMenuItem action = item(name, ACTION, title, description);
    action.target = target;
    return action;
}
// A line that only shows (a blank spacer, or a text filled in later).
constexpr TMenuItem line(const char* name)
{
    // An ACTION with no title, made inactive so the cursor passes over it; a handler may set its
    // title later (the high-score line, the delete question).
    return action(name, "").withState(brix::OgreMenuItem::STATE_INACTIVE);
}
// The column titles above the rows of a table page.
constexpr TMenuItem header(const char* title, const char* format)
{
    // Every table page gets its header under the one name "header".
    TMenuItem header = line("header");
    header.title = title;
    header.titleFormat = format;
    return header;
}
// A run of action rows titled alike, to be filled in by the browser or table that owns them.
constexpr TMenuItem rows(const char* name, unsigned count, const char* title)
{
    TMenuItem rows = action(name, title);
    rows.rows = count;
    return rows;
}
// The length limit goes into maximum, where buildMenus reads it for text items.
constexpr TMenuItem text(const char* name, const char* title, const char* description, unsigned maxLength,
                         const char* value = "", const char* key = nullptr)
{
    TMenuItem text = item(name, TEXT, title, description);
    text.maximum = float(maxLength);
    text.text = value;
    text.key = key;
    return text;
}
// initial is used only when key is null; otherwise the stored integer replaces it.
constexpr TMenuItem value(const char* name, const char* title, const char* description, float minimum,
                          float maximum, float step, float initial, const char* key = nullptr)
{
    TMenuItem value = item(name, VALUE, title, description);
    value.minimum = minimum;
    value.maximum = maximum;
    value.step = step;
    value.value = initial;
    value.key = key;
    return value;
}
// The start index is chosen in buildMenus: from the parameter, from the video mode match, or 0.
constexpr TMenuItem list(const char* name, const char* title, const char* description, ListKind kind,
                         const char* key = nullptr)
{
    TMenuItem list = item(name, LIST, title, description);
    list.list = kind;
    list.key = key;
    return list;
}
// key is required, since buildMenus reads the skin index from it without checking for null.
constexpr TMenuItem image(const char* name, const char* title, const char* description, float size,
                          const char* key)
{
    TMenuItem image = item(name, IMAGE, title, description);
    image.value = size;
    image.key = key;
    return image;
}

// Every Back item targets its parent page, so the move needs no code in onMenuEvent.
const char* const BACK = "Back";
// Ready's description on the join and host pages over a game in play.
const char* const JOIN_ENDS_GAME = "Ends the game in play, then asks the host to join";
// Set on the host page's Ready by updateGameItems while a game is in play.
const char* const HOST_ENDS_GAME = "Ends the game in play, then starts the match";
const char* const READY = "Ready";
// No help line.
const char* const NONE = "";

// buildMenus hides the first item of this page ("sp") as soon as the page is built.
const TMenuItem MAIN_ITEMS[] = {
    action("sp", "Single player", "Play single player levels", "sp"),
    action("mp", "Multiplayer", "Host or join multiplayer matches", "mp"),
    action("abort", "End game", "End currently active game session"),
    action("levels", "Manage levels", "Create, edit and share custom levels", "levels"),
    action("settings", "Settings", "Change player and system settings", "settings"),
    action("exit", "Exit", "Exit game and return to desktop"),
};
// The host page and the restart page offer the same score limits.
const TMenuItem SCORE_LIMIT =
    value("scorelimit", "Score limit", "Score required to win the match", 5000, 50000, 5000, 10000);

// Ready has no target: onMenuEvent starts the level and closes the menu only when the start
// succeeds.
const TMenuItem SP_ITEMS[] = {
    list("level", "Level", NONE, LIST_LEVELS),
    action("score", "High-scores", NONE, "highscore"),
    action("ready", READY),
    action("back", BACK, NONE, "main"),
};
// updateGameItems enables Restart only while hosting.
const TMenuItem MP_ITEMS[] = {
    action("host", "Host match", "Host a new local or network multiplayer match", "host"),
    action("join", "Join match", "Join a match hosted by someone else", "join"),
    action("restart", "Restart match", "Start another match with current players", "restart"),
    action("back", BACK, NONE, "main"),
};
// The keys "splitscreen" and "port" carry no section and are read as "host/splitscreen" and
// "host/port"; players and score limit have no key and start at 4 and 10000 every time the menus
// are built.
const TMenuItem HOST_ITEMS[] = {
    list("level", "Level", NONE, LIST_LEVELS),
    list("splitscreen", "Split screen", "Split screen for two local players", LIST_ON_OFF, "splitscreen"),
    value("players", "Number of players",
          "Maximum number of players allowed in match including local players", 2, 8, 1, 4),
    SCORE_LIMIT,
    text("port", "Port", "Server UDP port number that clients connect to", 5, "", "port").withValidator(),
    text("name", "Online name", "Enter a match name here to make it visible to others online", 15),
    text("password", "Password", "Password required for others to join this match.", 12),
    action("ready", READY),
    action("back", BACK, NONE, "mp"),
};
// No item here has a key, so the address and port start from these texts and whatever a browsed
// match puts in.
const TMenuItem JOIN_ITEMS[] = {
    action("browse", "Browse online matches", "Browse multiplayer matches hosted by other players", "browse"),
    text("address", "Server address", "Public IP address of computer to connect to", 31, "127.0.0.1"),
    text("port", "Server port", "Public port number to connect to", 5, "26001").withValidator(),
    text("password", "Password", "Enter password here if one is required", 12),
    action("ready", READY),
    action("back", BACK, NONE, "mp"),
};
// The level list is filled by updateLevelLists like the host page's, but only the host list is
// steered by chooseHostLevel.
const TMenuItem RESTART_ITEMS[] = {
    list("level", "Level", NONE, LIST_LEVELS),
    SCORE_LIMIT,
    action("ready", READY),
    action("back", BACK, NONE, "mp"),
};
// Plain navigation: each item only moves to its target page.
const TMenuItem SETTINGS_ITEMS[] = {
    action("player1", "Player 1 settings", "Primary player and controller settings", "player1"),
    action("player2", "Player 2 settings", "Second (split screen) player and controller settings", "player2"),
    action("system", "System settings", "Graphics, audio and network settigns", "system"),
    action("back", BACK, NONE, "main"),
};
// Shared by "player1" and "player2"; the keys without a section resolve per page, e.g. "name"
// becomes "player1/name" or "player2/name".
const TMenuItem PLAYER_ITEMS[] = {
    text("name", "Name", "Player name visible to others in multiplayer matches", 15, "", "name"),
    image("skin", "Multiplayer skin", "Player skin visible to others in multiplayer matches", 0.28f, "skin"),
    list("controller", "Controller", CONTROLLER_DESCRIPTION, LIST_CONTROLLERS, "controller"),
    list("gamepadlayout", "Gamepad type", NONE, LIST_GAMEPAD_LAYOUTS, "gamepadlayout"),
    action("ready", READY, NONE, "main"),
    action("back", BACK, NONE, "settings"),
};
// The video mode list has no key: buildMenus picks its index from the stored width and height, and
// storeSystemSettings writes them back split from the chosen "WxH" text.
const TMenuItem SYSTEM_ITEMS[] = {
    list("mode", "Video mode", "Full screen video mode or window size", LIST_VIDEO_MODES),
    list("fullscreen", "Full screen", "Enables full screen video mode", LIST_ON_OFF, "video/fullscreen"),
    value("fsaa", "Anti-aliasing", "Preferred anti-aliasing (FSAA) quality", 0, 8, 4, 0, "video/fsaa"),
    list("vfilters", "Video filters", "Enables video post-processing filters (glow, grayscale, etc.)",
         LIST_ON_OFF, "video/filters"),
    list("music", "Music", "Enables background music and ambient sounds", LIST_ON_OFF, "audio/music"),
    list("afilters", "Audio filters", "Enables audio post-processing filters", LIST_ON_OFF, "audio/filters"),
    list("audio", "Audio quality", NONE, LIST_AUDIO_QUALITY, "audio/quality"),
    action("ready", READY, NONE, "main"),
    action("back", BACK, NONE, "settings"),
};
// The length given here is replaced in buildMenus, which sets the maximum from the longest command
// and shows CHAT_LINE_LENGTH characters.
const TMenuItem CHAT_ITEMS[] = {
    text("message", "Message", NONE, Application::CHAT_LINE_LENGTH).withValidator(),
};
// Eight rows "match0" to "match7"; getBrowserRow turns a chosen row back into an entry of the
// match browser, and paging starts disabled.
const TMenuItem BROWSE_ITEMS[] = {
    header("Name|Level|Players", "0.35l_|0.35l_|0.2r_"),
    rows("match", 8, "-"),
    line("spacer"),
    action("previous", "Previous page").withState(brix::OgreMenuItem::STATE_DISABLED),
    action("next", "Next page").withState(brix::OgreMenuItem::STATE_DISABLED),
    action("back", BACK, NONE, "join"),
};
// Eight rows "player0" to "player7"; the scoreboard has no Back, and onScoreboardKey closes it.
const TMenuItem SCOREBOARD_ITEMS[] = {
    header("#|Name|Score", "0.05l_|0.5l_|0.15r_"),
    rows("player", 8, ""),
};
// Ready shows the table only once the score is saved (fileNewHighScore).
const TMenuItem NEWSCORE_ITEMS[] = {
    line("score"),
    text("name", "Name", "Name stored to high-scores", 15),
    action("ready", READY),
};
// Five rows "score0" to "score4"; Switch toggles local and online, Replay starts the level again.
const TMenuItem HIGHSCORE_ITEMS[] = {
    header("#|Name|Score", "0.05l_|0.5l_|0.15r_"),
    rows("score", 5, ""),
    line("spacer"),
    action("switch", "Switch"),
    action("replay", "Replay"),
    action("back", BACK, NONE, "sp"),
};
// Delete and Share start disabled; onLevelsAction enables them once an existing level, not the
// create-new entry, is chosen.
const TMenuItem LEVELS_ITEMS[] = {
    action("download", "Browse shared levels",
           "Browse levels that other players have created and shared online", "download"),
    line("spacer"),
    list("level", "Level", NONE, LIST_LEVELS),
    text("new", "New level name", "File name for new level to create", 15).withValidator(),
    action("edit", "Edit", "Open built-in level editor to edit selected level"),
    action("delete", "Delete", "Delete selected level from this computer", "delete")
        .withState(brix::OgreMenuItem::STATE_DISABLED),
    action("upload", "Share", SHARE_DESCRIPTION, "upload").withState(brix::OgreMenuItem::STATE_DISABLED),
    action("back", BACK, NONE, "main"),
};
// Both answers lead back to "levels"; only Yes deletes the level named in mLevelToDelete.
const TMenuItem DELETE_ITEMS[] = {
    line("text"),
    action("yes", "Yes", NONE, "levels"),
    action("no", "No", NONE, "levels"),
};
// The key has a section and is read directly; uploadSharedLevel stores the typed password back
// when it differs.
const TMenuItem UPLOAD_ITEMS[] = {
    text("password", "Password", "Level password required to later update or delete the shared level.", 15,
         "", "misc/sharepassword")
        .withValidator(),
    action("upload", "Upload", "Upload level online. Level will be shortly available for other to download.",
           "levels"),
    action("back", BACK, NONE, "levels"),
};
// Eight rows "level0" to "level7", mapped to shared levels on the page by getBrowserRow.
const TMenuItem DOWNLOAD_ITEMS[] = {
    header("Name|Title|Type", "0.35l_|0.6l_|0.15r_"),
    rows("level", 8, ""),
    line("spacer"),
    action("previous", "Previous page").withState(brix::OgreMenuItem::STATE_DISABLED),
    action("next", "Next page").withState(brix::OgreMenuItem::STATE_DISABLED),
    action("filter", "Filter", "Set up filter to only show certain type of levels", "filter"),
    action("back", BACK, NONE, "levels"),
};
// Ready leads back to "download"; onMenuEvent applies the filter as it goes.
const TMenuItem FILTER_ITEMS[] = {
    list("type", "Type", "Show only levels of this type", LIST_LEVEL_TYPES),
    text("title", "Title", "Show only levels whose title contains this text", 31),
    text("author", "Author", "Show only levels whose author name contains this text", 31),
    action("ready", READY, NONE, "download"),
    action("back", BACK, NONE, "download"),
};
// The details of one shared level, each a read-only line.
const TMenuItem PREVIEW_ITEMS[] = {
    text("title", "Title", NONE, 31).withState(brix::OgreMenuItem::STATE_INACTIVE),
    text("filename", "File name", NONE, 19).withState(brix::OgreMenuItem::STATE_INACTIVE),
    text("type", "Type", NONE, 63).withState(brix::OgreMenuItem::STATE_INACTIVE),
    text("author", "Author", NONE, 31).withState(brix::OgreMenuItem::STATE_INACTIVE),
    text("date", "Last updated", NONE, 31).withState(brix::OgreMenuItem::STATE_INACTIVE),
    line("spacer"),
    action("download", "Download", NONE, "download"),
    action("back", BACK, NONE, "download"),
};
// Save and Exit are handled by onMenuEvent; Level Properties only moves to the "level" page.
const TMenuItem EDITOR_ITEMS[] = {
    action("save", "Save level"),
    action("properties", "Level Properties", NONE, "level"),
    action("exit", "Exit editor"),
};
// Asked before leaving an editor with unsaved changes.
const TMenuItem LEAVE_ITEMS[] = {
    line("text"),
    action("save", "Save and exit"),
    action("discard", "Exit without saving"),
    action("back", BACK, NONE, "editor"),
};
// The target time runs 0 to 600 in steps of 10 and starts at 120; onMenuEvent writes it to the
// level only once the player has changed it.
const TMenuItem LEVEL_ITEMS[] = {
    text("title", "Title", "Title of level", Level::MAX_TITLE_LENGTH),
    text("author", "Author", "Name of level's creator", Level::MAX_TITLE_LENGTH),
    value("time", "Target time (s)", "Level completion time below which extra score is rewarded", 0, 600, 10,
          120),
    text("next", "Next level", "Name of the level intended to be played next", Level::MAX_LISTED_NAME_LENGTH),
    action("ready", READY, NONE, "editor"),
    action("back", BACK, NONE, "editor"),
};

// One page of the tree; count is the length of items, filled in by the PAGE macro.
struct TMenuPage
{
    const char* name;
    const char* title;
    const TMenuItem* items;
    size_t count;
};

// sizeof gives the element count only for a real array, so items must name one of the arrays above
// and not a pointer.
#define PAGE(name, title, items)                                                                             \
    {                                                                                                        \
        name, title, items, sizeof(items) / sizeof(items[0])                                                 \
    }
// The order is the build order, and "player1" has to come before "player2" for
// describeSharedControls; onMenuEvent and the handlers find pages by these names.
const TMenuPage PAGES[] = {
    PAGE("main", "Main menu", MAIN_ITEMS),
    PAGE("sp", "Single player", SP_ITEMS),
    PAGE("mp", "Multiplayer", MP_ITEMS),
    PAGE("host", "Host match", HOST_ITEMS),
    PAGE("join", "Join match", JOIN_ITEMS),
    PAGE("restart", "Restart match", RESTART_ITEMS),
    PAGE("settings", "Settings", SETTINGS_ITEMS),
    PAGE("player1", "Player 1 settings", PLAYER_ITEMS),
    PAGE("player2", "Player 2 settings", PLAYER_ITEMS),
    PAGE("system", "System settings", SYSTEM_ITEMS),
    PAGE("chat", "Send chat message", CHAT_ITEMS),
    PAGE("browse", "Browse online matches", BROWSE_ITEMS),
    PAGE("scoreboard", "Scoreboard", SCOREBOARD_ITEMS),
    PAGE("newscore", "New high-score!", NEWSCORE_ITEMS),
    PAGE("highscore", "High-scores", HIGHSCORE_ITEMS),
    PAGE("levels", "Manage levels", LEVELS_ITEMS),
    PAGE("delete", "Delete level", DELETE_ITEMS),
    PAGE("upload", "Share level online", UPLOAD_ITEMS),
    PAGE("download", "Browse shared levels", DOWNLOAD_ITEMS),
    PAGE("filter", "Filter shared levels", FILTER_ITEMS),
    PAGE("preview", "Download shared level", PREVIEW_ITEMS),
    PAGE("editor", "Level editor", EDITOR_ITEMS),
    PAGE("level", "Level properties", LEVEL_ITEMS),
    PAGE("leave", "Exit editor", LEAVE_ITEMS),
};
#undef PAGE

// The parameter a page's item reads: keys without a section belong to the page's own.
std::string parameterName(const std::string& page, const char* key)
{
    // E.g. key "port" on page "host" gives "host/port", while "video/fsaa" stays as it is.
    std::string name = key;
    return name.find('/') == std::string::npos ? page + "/" + name : name;
}

// True, with the reason shown, when a new level may not take the name: a level of it is listed,
// or a file of it lies in the player's level folder.
bool refuseTakenLevelName(const Level& level, brix::MessageDisplay& display, const std::string& name)
{
    // A listed level goes straight to the "already exists" refusal.
    if (!level.getLevelCache()->hasLevel(name))
    {
        // A file the lists leave out is the player's all the same, never written over; one the
        // game does not play is named, for the player to mend or remove it, and why in the log.
        bool unplayable = false;
        // Returns false, so the name is free, only when no unlisted file of that name lies in the
        // player's folder.
        if (!level.hasUnlistedUserFile(name, &unplayable))
            return false;
        // The file is there but cannot be played: the message names the file itself so the player
        // can find it.
        if (unplayable)
        {
            display.writeMessage("Level file '" + level.getUserLevelFile(name) +
                                     "' cannot be played, remove it or choose another name",
                                 true);
            return true;
        }
    }
    // Reached for a listed level and for an unlisted file that plays.
    display.writeMessage("Level '" + name + "' already exists, choose another name", true);
    return true;
}
} // namespace

// ---- Menus ---------------------------------------------------------------------------------

brix::OgreMenuActionItem* Application::getActionItem(const std::string& page, const std::string& item) const
{
    // Unchecked cast: callers must name an item built as ACTION.
    return static_cast<brix::OgreMenuActionItem*>(getMenuItem(page, item));
}

brix::OgreMenuItem* Application::getMenuItem(const std::string& page, const std::string& item) const
{
    // A missing page or item throws instead of giving null, so every caller of getMenuItem may use
    // the result straight away.
    brix::OgreMenuPage* menuPage = mMenu->getPage(page);
    brix::OgreMenuItem* menuItem = menuPage ? menuPage->getItem(item) : nullptr;
    if (!menuItem)
        OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Menu item '" + page + "/" + item + "' not found",
                    "Application::getMenuItem");
    return menuItem;
}

void Application::setMenuItemState(const std::string& page, const std::string& item, int state)
{
    // The int comes from the State constants, passed as int so callers can pick one with a
    // conditional.
    getMenuItem(page, item)->setState(static_cast<brix::OgreMenuItem::State>(state));
}

void Application::buildMenus(brix::OgreMenu* menu)
{
    // One string list per ListKind, indexed by the enum values.
    std::vector<Ogre::StringVector> lists(LIST_COUNT);
    lists[LIST_ON_OFF] = {"Off", "On"};
    // The stored window or screen size, matched against the modes the screen reports.
    const VideoMode stored = {mConfiguration.getInteger("video/width"),
                              mConfiguration.getInteger("video/height")};
    std::vector<VideoMode> modes = getVideoModes();
    auto isStored = [&stored](const VideoMode& mode)
    { return mode.width == stored.width && mode.height == stored.height; };
    // A window size the screen does not list (set by hand, or on another screen) is offered in
    // its place by size, so that storing the page keeps it.
    if (std::none_of(modes.begin(), modes.end(), isStored))
        modes.insert(std::find_if(modes.begin(), modes.end(),
                                  [&stored](const VideoMode& mode) {
                                      // The insertion point keeps the list ordered by width, then
                                      // height: with 800x600 and 1024x768 listed, a stored
                                      // 1000x700 goes between them; a size larger than all goes to
                                      // the end.
                                      return mode.width > stored.width ||
                                             (mode.width == stored.width && mode.height > stored.height);
                                  }),
                     stored);
    // The stored size is always in the list after the insertion above, so the loop always finds
    // it.
    unsigned int videoModeIndex = 0;
    for (const VideoMode& mode : modes)
    {
        if (isStored(mode))
            videoModeIndex = static_cast<unsigned int>(lists[LIST_VIDEO_MODES].size());
        // Written as "WxH", the form storeSystemSettings splits on "x".
        lists[LIST_VIDEO_MODES].push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height));
    }
    lists[LIST_AUDIO_QUALITY] = {"Normal", "High"};
    lists[LIST_LEVEL_TYPES] = {"All", "Multiplayer", "Single player"};
    lists[LIST_CONTROLLERS] = {"Keyboard", "Keyboard+mouse", "Gamepad 1", "Gamepad 2"};
    // Index 0 is "[Automatic]"; the names from the layout file follow.
    lists[LIST_GAMEPAD_LAYOUTS] = {"[Automatic]"};
    {
        // A local layout set, used only to read the layout names here.
        brix::GamepadLayout layouts;
        layouts.loadLayouts(GAMEPAD_LAYOUT_FILE);
        std::vector<std::string> names;
        layouts.getLayoutNames(names);
        lists[LIST_GAMEPAD_LAYOUTS].insert(lists[LIST_GAMEPAD_LAYOUTS].end(), names.begin(), names.end());
    }
    // Made once and reused when the menus are built again; every skin image item draws from it.
    if (!mMenuImages)
        mMenuImages = new brix::OgreImageArray("skins", 2, 2);

    for (const TMenuPage& pageDefinition : PAGES)
    {
        const std::string pageName = pageDefinition.name;
        brix::OgreMenuPage* page = menu->addPage(pageName, pageDefinition.title, this);
        // The first item of the main page is hidden here.
        if (pageName == "main")
            page->getItem(0u)->setState(brix::OgreMenuItem::STATE_HIDDEN);
        for (size_t i = 0; i < pageDefinition.count; ++i)
        {
            const TMenuItem& item = pageDefinition.items[i];
            // Resolved once per definition, so every row of a run reads the same parameter.
            const std::string key = item.key ? parameterName(pageName, item.key) : std::string();
            // max with 1 gives a single item one pass when rows is 0.
            for (unsigned row = 0; row < std::max(item.rows, 1u); ++row)
            {
                // Rows get their number added, e.g. "score0".
                const std::string name = item.rows ? item.name + std::to_string(row) : std::string(item.name);
                brix::OgreMenuItem* added = nullptr;
                switch (item.kind)
                {
                case ACTION:
                {
                    brix::OgreMenuActionItem* actionItem =
                        page->addActionItem(name, item.title, item.description, item.target);
                    if (item.titleFormat)
                        actionItem->setTitleFormat(item.titleFormat);
                    added = actionItem;
                    break;
                }
                case TEXT:
                {
                    // The stored parameter text replaces the table text whenever the item has a
                    // key.
                    brix::OgreMenuTextItem* textItem = page->addTextItem(
                        name, item.title, item.description, static_cast<unsigned int>(item.maximum),
                        key.empty() ? std::string(item.text) : mConfiguration.get(key));
                    if (item.validated)
                        textItem->setValidator(this);
                    added = textItem;
                    break;
                }
                case VALUE:
                    // The stored integer is cast to float to fit the value range.
                    added = page->addValueItem(
                        name, item.title, item.description, item.minimum, item.maximum, item.step,
                        key.empty() ? item.value : float(mConfiguration.getInteger(key)));
                    break;
                case LIST:
                {
                    // Video modes take the matched index; gamepad layouts are chosen by name after
                    // the item exists; any other keyed list parses the stored text, with a
                    // negative number clamped to 0. Lists without a key, such as the level lists,
                    // start at 0.
                    unsigned int index = 0;
                    if (item.list == LIST_VIDEO_MODES)
                        index = videoModeIndex;
                    else if (!key.empty() && item.list != LIST_GAMEPAD_LAYOUTS)
                        index = static_cast<unsigned int>(
                            std::max(0, brix::StringUtil::stringToInt(mConfiguration.get(key))));
                    added = page->addListItem(name, item.title, item.description, lists[item.list], index);
                    // Chosen by layout name, so a layout file that adds or drops entries does not
                    // shift the choice.
                    if (item.list == LIST_GAMEPAD_LAYOUTS)
                        added->setValue(mConfiguration.getString(key));
                    break;
                }
                case IMAGE:
                {
                    brix::OgreMenuImageItem* imageItem = page->addImageItem(
                        name, item.title, item.description, item.value, mMenuImages,
                        static_cast<unsigned int>(std::max(0, mConfiguration.getInteger(key))));
                    // Skin indexes run 0 to 3, matching the stored skin number.
                    imageItem->setIndexLimits(0, 3);
                    added = imageItem;
                    break;
                }
                }
                // Applied after the item exists, e.g. Delete and Share start disabled.
                if (item.state != KEEP_STATE)
                    added->setState(static_cast<brix::OgreMenuItem::State>(item.state));
            }
        }
        // The controller choice decides whether the gamepad layout can be chosen.
        if (pageName == "player1" || pageName == "player2")
            onMenuEvent(page->getItem("controller"), EVENT_VALUE_CHANGED);
    }
    // The chat line shows as much as a chat message holds, and takes the longest command.
    auto* chatLine = static_cast<brix::OgreMenuTextItem*>(menu->getPage("chat")->getItem("message"));
    // One longer than the longest command, so a line that fills the item is longer than any
    // command and sendChat refuses it.
    chatLine->setMaxLength(getLongestCommandLength() + 1);
    // The visible width stays one chat line, however long a command may run.
    chatLine->setShownLength(CHAT_LINE_LENGTH);
    chatLine->setFullNote(LINE_FULL_NOTE);
}

void Application::updateLevelLists(brix::OgreMenu* menu)
{
    // The cache is refreshed first so the lists include levels added or removed since the last
    // look.
    mLevel->updateLevelCache();
    const LevelCache* cache = mLevel->getLevelCache();
    // Recorded so that a later revision of the cache can be told apart from the one these lists
    // show.
    mListedLevelRevision = cache->getRevision();
    // Flag bits of a cached level: a single-player start, a multiplayer start, built in.
    Ogre::StringVector singlePlayer, multiplayer, editable;
    cache->getLevelNames(singlePlayer, 1, 1);
    cache->getLevelNames(multiplayer, 2, 2);
    // In developer mode the last argument is 0 in place of the built-in bit 4, so this list is
    // then not limited by that bit.
    cache->getLevelNames(editable, 0, mDeveloperMode ? 0 : 4);
    // Each list is sorted by name before it is shown.
    for (Ogre::StringVector* names : {&singlePlayer, &multiplayer, &editable})
        std::sort(names->begin(), names->end());
    // The create-new entry always sits at index 0; onLevelsAction, editLevel and
    // updateLevelDescription treat index 0 as that entry.
    editable.insert(editable.begin(), CREATE_NEW_LEVEL);
    // Filled anew while a page may show them (a level arrived): each stays on the level chosen
    // while it is listed.
    auto fill = [menu](const char* page, const Ogre::StringVector& names)
    {
        // Every page this is used for has a LIST item named "level".
        auto* list = static_cast<brix::OgreMenuListItem*>(menu->getPage(page)->getItem("level"));
        // The choice is read before the values are replaced and set again after, so a level still
        // listed stays chosen.
        const std::string chosen = list->getValue();
        list->setValues(names);
        list->setValue(chosen);
        return list;
    };
    // The host list is filled and then checked, since it may only start a level whose name
    // checkLevelName accepts.
    fill("host", multiplayer);
    chooseHostLevel(menu, std::string(), multiplayer);
    fill("restart", multiplayer);
    fill("sp", singlePlayer);
    // The event makes onLevelsAction set the description and the enabled states for whatever is
    // now chosen.
    onMenuEvent(fill("levels", editable), EVENT_VALUE_CHANGED);
}

void Application::chooseHostLevel(brix::OgreMenu* menu, const std::string& preferred,
                                  const std::vector<std::string>& names)
{
    // Tries in order: the preferred name, the current choice, then the first of names that passes
    // checkLevelName; if none passes, the list is left as it was.
    auto* list = static_cast<brix::OgreMenuListItem*>(menu->getPage("host")->getItem("level"));
    std::string reason;
    const std::string chosen = list->getValue();
    if (!preferred.empty())
    {
        // The preferred name counts only if the list really took it (it is listed) and its name
        // passes the check; otherwise the earlier choice is put back.
        list->setValue(preferred);
        if (list->getValue() == preferred && Level::checkLevelName(preferred, reason))
            return;
        list->setValue(chosen);
    }
    if (Level::checkLevelName(list->getValue(), reason))
        return;
    // E.g. names {"a b", "arena"}, with the current choice refused and "a b" refused too, makes
    // "arena" the choice.
    for (const std::string& name : names)
        if (Level::checkLevelName(name, reason))
        {
            list->setValue(name);
            return;
        }
}

void Application::onMenuEvent(brix::OgreMenuItem* item, EventType type)
{
    brix::OgreMenuPage* menuPage = item->getPage();
    // Page shown events carry a page, not an item action, and go only to onPageShown.
    if (type == EVENT_PAGE_SHOWN)
    {
        onPageShown(menuPage);
        return;
    }
    // The player acts: what was held for reading may go.
    if (type == EVENT_ITEM_ACTIVATED)
        mMessageDisplay->setHeld(false);
    // Items are told apart by page name and item name, the names given in the tables above.
    const std::string& page = menuPage->getName();
    const std::string name = item->getName();
    // Used for table rows, whose names end in a row number.
    auto startsWith = [&name](const char* prefix)
    { return name.compare(0, std::strlen(prefix), prefix) == 0; };
    // The editor's pages are handled only while an editor exists; every other item on them does
    // nothing.
    if (page == "editor" && mLevelEditor)
    {
        if (name == "save")
        {
            mLevelEditor->saveLevel();
            closeMenu(false);
        }
        else if (name == "exit")
            leaveLevelEditor(false);
        return;
    }
    // saveLevel runs inside the condition, so a save that succeeds falls into the next branch and
    // leaves the editor, like Discard does.
    if (page == "leave" && mLevelEditor)
    {
        // A save that failed keeps the editor, its cause shown over the level.
        if (name == "save" && !mLevelEditor->saveLevel())
            closeMenu(false);
        else if (name == "save" || name == "discard")
            leaveLevelEditor(mLeaveQuits, false);
        return;
    }
    if (page == "level" && mLevelEditor)
    {
        // Only a change made by the player marks the time as chosen, and only then does Ready
        // write it into the level.
        if (name == "time" && type == EVENT_VALUE_CHANGED)
            mTargetTimeChosen = true;
        if (name == "ready")
        {
            mLevel->setTitle(menuPage->getItem("title")->getValue());
            mLevel->setAuthor(menuPage->getItem("author")->getValue());
            if (mTargetTimeChosen)
                mLevel->setTargetTime(static_cast<float>(menuPage->getItem("time")->getValueAsInteger()));
            mLevel->setNext(menuPage->getItem("next")->getValue());
        }
        return;
    }
    // Abort ends the game first, then closes the menu.
    if (page == "main")
    {
        if (name == "abort")
        {
            endGame();
            closeMenu(false);
        }
        else if (name == "exit")
            exitGame(false);
    }
    else if (page == "sp")
    {
        // Opens the local table of the chosen level; the table page's Back leads back here.
        if (name == "score")
            showHighScores(mLevel->getHighScoreName(menuPage->getItem("level")->getValue()), false, false);
        else if (name == "level")
            updateLevelDescription(item);
        else if (name == "ready" && startSinglePlayer(false))
            closeMenu(false);
    }
    else if (page == "highscore")
    {
        // The menu closes when the match has started.
        if (name == "replay")
            startSinglePlayer(true);
        else if (name == "switch")
        {
            // A download is asked for only when switching to online and the held online table is
            // 20 seconds old or more.
            if (!mHighScoreOnline &&
                mHighScoreManager->getOnlineHighScoresAge(mHighScoreName) >= ONLINE_HIGH_SCORES_MAX_AGE)
                mHighScoreManager->refresh(mHighScoreName);
            // Toggles between the local and the online table, keeping whether the table follows a
            // finished game.
            showHighScores(mHighScoreName, !mHighScoreOnline, mHighScoreContinue);
        }
    }
    else if (page == "newscore")
    {
        // Saving may fail, in which case the page stays and fileNewHighScore tells why.
        if (name == "ready")
            fileNewHighScore(menuPage);
    }
    else if (page == "host" || page == "restart")
    {
        if (name == "level")
            updateLevelDescription(item);
        else if (name == "ready" && page == "host")
        {
            // The menu closes only when the match was set up.
            if (hostMatch())
                closeMenu(false);
        }
        else if (name == "ready")
        {
            // Restart always closes the menu.
            restartMatch();
            closeMenu(false);
        }
    }
    else if (page == "join")
    {
        if (name == "browse")
        {
            // Browsing always starts at the first page of matches, with the cursor on the first
            // row.
            mMatchBrowser->setPage(0);
            mMatchBrowser->refresh();
            mBrowserItemIndex = 0;
        }
        else if (name == "ready")
            joinMatch();
    }
    else if (page == "player1" || page == "player2")
    {
        // A new controller can enable or disable the gamepad layout and change the keys shared by
        // the two players.
        if (name == "controller")
        {
            updateGamepadItems(menuPage);
            describeSharedControls(menuPage->getMenu());
        }
        else if (name == "ready")
            storePlayerSettings(page);
    }
    else if (page == "system")
    {
        if (name == "ready")
            storeSystemSettings();
    }
    else if (page == "chat")
    {
        // Only Enter sends; typing also gives value-changed events, which are ignored here.
        if (name == "message" && type == EVENT_ITEM_ACTIVATED)
            sendChat(item);
    }
    else if (page == "levels")
        onLevelsAction(name);
    else if (page == "browse")
    {
        // getBrowserRow checks that the row holds an entry before it is used.
        if (startsWith("match"))
            takeMatchIntoJoinPage(item);
        else if (name == "previous")
            mMatchBrowser->previousPage();
        else if (name == "next")
            mMatchBrowser->nextPage();
    }
    else if (page == "upload")
    {
        if (name == "upload")
            uploadSharedLevel();
    }
    else if (page == "delete")
    {
        if (name == "yes")
            deleteLevel(mLevelToDelete);
    }
    else if (page == "download")
    {
        // A row past the entries on the page is ignored.
        unsigned int row = 0;
        if (startsWith("level") && getBrowserRow(item, "level0", mFileShareBrowser, row))
        {
            showSharedLevel(row);
            mMenu->show("preview");
        }
        else if (name == "previous")
            mFileShareBrowser->previousPage();
        else if (name == "next")
            mFileShareBrowser->nextPage();
    }
    else if (page == "filter")
    {
        if (name == "ready")
            applyShareFilter();
    }
    else if (page == "preview")
    {
        if (name == "download")
        {
            // The download goes through the share browser; the message is shown before it starts.
            mMessageDisplay->writeMessage("Downloading level '" + mSharedLevelFile + "'..", true);
            mFileShareBrowser->download(mSharedLevelFile);
        }
    }
}

// Ready on the "newscore" page: finalize files the pending score under the typed name.
void Application::fileNewHighScore(brix::OgreMenuPage* page)
{
    brix::OgreMenuActionItem* ready = getActionItem("newscore", "ready");
    if (mHighScoreManager->finalize(page->getItem("name")->getValue()))
    {
        // The record of the score just filed, read for what became of it.
        const brix::HighScoreManager::TFiledScore& filed = mHighScoreManager->getLastScore();
        // After a Ready that failed, the player hears that this one saved, in place of the
        // failure; a score the table does not hold is never said to be saved.
        if (filed.keptOut)
            mMessageDisplay->writeMessage(
                "The new high-score is not saved here: another game's better scores fill the table", true);
        else if (!ready->getDescription().empty() && filed.savedHere)
            mMessageDisplay->writeMessage("High-score saved", true);
        // Cleared so a later visit starts with no failure on record.
        ready->setDescription(std::string());
        mMenu->show("highscore");
        return;
    }
    // The score stays pending and the page stays open for another try.
    showUnsavedHighScore();
}

void Application::showUnsavedHighScore()
{
    // The score stays pending and the page stays open: Ready tries again, once there is room.
    // The line is provisional, so that the Ready that saves replaces it.
    const std::string text = "High-score could not be saved: " + forScreen(mHighScoreManager->getLastError());
    // The description doubles as the record of a failed Ready, which fileNewHighScore reads when a
    // later Ready succeeds.
    getActionItem("newscore", "ready")->setDescription(text);
    // Passed false, which the comment above calls provisional, so the next message replaces it.
    mMessageDisplay->writeMessage(text, false);
}

void Application::onPageShown(brix::OgreMenuPage* page)
{
    const std::string& name = page->getName();
    // These pages open with the cursor on Ready.
    if (name == "sp" || name == "host")
        page->setCurrentItem("ready");
    else if (name == "newscore")
    {
        // The name starts as player 1's stored name, and any failure shown from an earlier visit
        // is cleared.
        page->getItem("name")->setValue(mConfiguration.getString("player1/name"));
        getActionItem("newscore", "ready")->setDescription(std::string());
        page->setCurrentItem("ready");
    }
    else if (name == "highscore")
        page->setCurrentItem("back");
    else if (name == "player1" || name == "player2")
        updateGamepadItems(page);
    else if (name == "delete")
        page->setCurrentItem("no");
}

// The "levels" page: item is the name of the item that was used.
void Application::onLevelsAction(const std::string& item)
{
    brix::OgreMenuItem* level = getMenuItem("levels", "level");
    if (item == "download")
        openSharedLevelBrowser();
    else if (item == "delete")
    {
        // Kept until Yes is chosen on the "delete" page, where deleteLevel takes it.
        mLevelToDelete = level->getValue();
        getActionItem("delete", "text")->setTitle("Really delete level '" + mLevelToDelete + "'?");
    }
    else if (item == "level")
    {
        updateLevelDescription(level);
        // Index 0 is the create-new entry: only then may a new name be typed, and Delete and Share
        // need an existing level.
        const bool createNew = level->getIndex() == 0;
        const int existing =
            createNew ? brix::OgreMenuItem::STATE_DISABLED : brix::OgreMenuItem::STATE_NORMAL;
        setMenuItemState("levels", "new",
                         createNew ? brix::OgreMenuItem::STATE_NORMAL : brix::OgreMenuItem::STATE_DISABLED);
        setMenuItemState("levels", "delete", existing);
        setMenuItemState("levels", "upload", existing);
        // A level the player named as no shared level may be named stays on this page, which
        // tells why.
        std::string reason;
        // A name checkLevelName refuses empties the Share target, so the page stays and the
        // description gives the reason.
        const bool sendable = createNew || Level::checkLevelName(level->getValue(), reason);
        brix::OgreMenuActionItem* share = getActionItem("levels", "upload");
        share->setTargetPage(sendable ? "upload" : "");
        share->setDescription(sendable ? SHARE_DESCRIPTION : "Not shared under this name (" + reason + ")");
    }
    else if (item == "edit")
        editLevel();
    else if (item == "upload")
    {
        // A level that cannot be sent stays here with the refusal shown.
        if (refuseLevelToSend(level->getValue(), "shared"))
            return;
        mMenu->getPage("upload")->setTitle("Share level: " + level->getValue());
        // The shared file is the level name plus ".xml", the form refuseLevelToSend's message asks
        // for.
        mSharedLevelFile = level->getValue() + ".xml";
    }
}

void Application::storePlayerSettings(const std::string& page)
{
    // Each setting goes under the page's own section, e.g. "player2/skin".
    mConfiguration.setString(page + "/name", getMenuItem(page, "name")->getValue());
    mConfiguration.setInteger(page + "/skin", static_cast<int>(getMenuItem(page, "skin")->getIndex()));
    // The list index is stored as it is; describeSharedControls adds 1 to it to get the controller
    // type.
    mConfiguration.setInteger(page + "/controller",
                              static_cast<int>(getMenuItem(page, "controller")->getIndex()));
    // The layout is stored by name, matching how buildMenus chooses it.
    mConfiguration.setString(page + "/gamepadlayout", getMenuItem(page, "gamepadlayout")->getValue());
    // onEvent answers by setting up every client's controller device again and handing player 1's
    // to the menu controller.
    mEventDispatcher->post(EventDispatcher::ControllersChanged, 0, 0, "");
    saveConfiguration();
}

void Application::storeSystemSettings()
{
    int width = 0, height = 0;
    // "1024x768" splits into width 1024 and height 768; any other text stores 0 for both.
    const std::vector<std::string> size =
        Ogre::StringUtil::split(getMenuItem("system", "mode")->getValue(), "x");
    if (size.size() == 2)
    {
        width = brix::StringUtil::stringToInt(size[0]);
        height = brix::StringUtil::stringToInt(size[1]);
    }
    // Both flags are cleared before the values are stored and are read only after the save below.
    mVideoChanged = false;
    mAudioChanged = false;
    // A list index other than 0 means "On" for the on/off lists.
    auto chosen = [this](const char* item) { return getMenuItem("system", item)->getIndex() != 0; };
    mConfiguration.setInteger("video/width", width);
    mConfiguration.setInteger("video/height", height);
    mConfiguration.setBoolean("video/fullscreen", chosen("fullscreen"));
    mConfiguration.setInteger("video/fsaa", getMenuItem("system", "fsaa")->getValueAsInteger());
    mConfiguration.setBoolean("video/filters", chosen("vfilters"));
    mConfiguration.setBoolean("audio/music", chosen("music"));
    mConfiguration.setBoolean("audio/filters", chosen("afilters"));
    mConfiguration.setInteger("audio/quality", static_cast<int>(getMenuItem("system", "audio")->getIndex()));
    // Settings that were not saved take no effect at the next start either.
    const bool saved = saveConfiguration();
    if (saved && mVideoChanged)
        mMessageDisplay->writeMessage(
            "Changes to video mode settings will take effect next time you start this game", true);
    if (saved && mAudioChanged)
        mMessageDisplay->writeMessage(
            "Changes to audio quality settings will take effect next time you start this game", true);
    // An empty page name leads back to "main", or to "editor" while in the editor.
    openMenu("");
}

void Application::sendChat(brix::OgreMenuItem* item)
{
    // An empty line sends nothing but still clears the item and closes the menu.
    const std::string text = item->getValue();
    if (!text.empty())
    {
        // A line refused stays, with the menu, for the player to shorten.
        if (text[0] == '/' && static_cast<brix::OgreMenuTextItem*>(item)->isFull())
        {
            mMessageDisplay->writeMessage("Error: command too long, at most " +
                                              std::to_string(getLongestCommandLength()) + " characters",
                                          true);
            return;
        }
        // Refused and kept in the item, with the menu left open.
        if (!fitsChatLine(text))
        {
            mMessageDisplay->writeMessage("Chat message too long, at most " +
                                              std::to_string(CHAT_LINE_LENGTH) + " characters: not sent",
                                          true);
            return;
        }
        // A line starting with '/' is run as a command and never sent as chat.
        if (text[0] == '/')
            mCommandProcessor->execute(text);
        else
            sendChatMessage(text);
    }
    // Forced close, so the menu goes away even in MODE_MENUS.
    item->setValue(std::string());
    closeMenu(true);
}

bool Application::fitsChatLine(const std::string& line)
{
    // Blanks count as typed, so that the line never holds more than it shows.
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '/')
        return true;
    // Both limits hold: at most CHAT_LINE_LENGTH characters as decoded from UTF-8, and at most
    // MAX_CHAT_SIZE bytes, so a line of multi-byte characters can reach the byte limit before the
    // character one.
    return brix::UTF8::decode(line).size() <= CHAT_LINE_LENGTH && line.size() <= EventProxy::MAX_CHAT_SIZE;
}

void Application::openSharedLevelBrowser()
{
    // Opening the browser clears any filter: first page, all types, blank title and author, on the
    // browser and on the filter page alike.
    mFileShareBrowser->setPage(0);
    mFileShareBrowser->setFilter("", "", 0, 0);
    mFileShareBrowser->refresh();
    mBrowserItemIndex = 0;
    getMenuItem("filter", "type")->setIndex(0);
    getMenuItem("filter", "title")->setValue(std::string());
    getMenuItem("filter", "author")->setValue(std::string());
}

void Application::editLevel()
{
    // The typed name counts only with the create-new entry chosen; otherwise the chosen level is
    // opened.
    const std::string name = getMenuItem("levels", "new")->getValue();
    const unsigned int index = getMenuItem("levels", "level")->getIndex();
    // Create-new with no name is refused before any check of the name.
    if (index == 0 && name.empty())
    {
        mMessageDisplay->writeMessage("Please enter a name for the level to create", true);
        return;
    }
    std::string reason;
    if (index == 0 && !Level::checkLevelName(name, reason))
    {
        mMessageDisplay->writeMessage("Level name '" + name + "' refused (" + reason + ")", true);
        return;
    }
    // A name already taken by a level or by a file in the player's folder is refused, with the
    // reason shown by refuseTakenLevelName.
    if (index == 0 && refuseTakenLevelName(*mLevel, *mMessageDisplay, name))
        return;
    if (index == 0)
    {
        openLevelEditor(name, true);
        // The typed name is cleared only on the create path.
        getMenuItem("levels", "new")->setValue(std::string());
    }
    else
        openLevelEditor(getMenuItem("levels", "level")->getValue(), false);
    // A level that could not be opened leaves the menu, and a game paused under it, as they were.
    if (mGameMode == MODE_EDITOR)
        closeMenu(false);
}

// Turns a row item into its row on the browser's current page: index 5 with first row at index 1
// gives row 4, valid only when the page holds at least 5 entries.
bool Application::getBrowserRow(brix::OgreMenuItem* item, const char* firstRow, const ListBrowser* browser,
                                unsigned int& row) const
{
    brix::OgreMenuPage* page = item->getPage();
    const unsigned int index = page->getItemIndex(item->getName());
    const unsigned int first = page->getItemIndex(firstRow);
    // Checking index < first first keeps the unsigned subtraction from wrapping.
    if (index < first || index - first >= browser->getItemCountOnPage())
        return false;
    row = index - first;
    return true;
}

void Application::takeMatchIntoJoinPage(brix::OgreMenuItem* item)
{
    unsigned int row = 0;
    if (!getBrowserRow(item, "match0", mMatchBrowser, row))
        return;
    // The address text is split at ':'; anything other than exactly two parts, such as an address
    // holding more colons, is ignored.
    const std::vector<std::string> address =
        Ogre::StringUtil::split(mMatchBrowser->getEntry(row).address.toString(), ":");
    if (address.size() != 2)
        return;
    getMenuItem("join", "address")->setValue(address[0]);
    getMenuItem("join", "port")->setValue(address[1]);
    // The player lands on the join page with Ready selected, the address and port already filled.
    mMenu->show("join");
    mMenu->getPage("join")->setCurrentItem("ready");
}

void Application::uploadSharedLevel()
{
    // The message is shown before the upload starts, naming the file set by onLevelsAction.
    mMessageDisplay->writeMessage("Uploading level '" + mSharedLevelFile + "'..", true);
    const std::string password = getMenuItem("upload", "password")->getValue();
    mFileShareBrowser->upload(mSharedLevelFile, password);
    // The password is stored only when it changed, so an unchanged one does not save the
    // configuration again.
    if (password != mConfiguration.getString("misc/sharepassword"))
    {
        mConfiguration.setString("misc/sharepassword", password);
        saveConfiguration();
    }
}

void Application::updateLevelDescription(brix::OgreMenuItem* item)
{
    brix::OgreMenuListItem* list = static_cast<brix::OgreMenuListItem*>(item);
    // The create-new entry of the "levels" list has its own description and no cache lookup.
    if (item->getPage()->getName() == "levels" && item->getIndex() == 0)
    {
        list->setDescription("Create a new level with name entered below");
        return;
    }
    const LevelCache* cache = mLevel->getLevelCache();
    const std::string name = item->getValue();
    const std::string author = cache->getAuthor(name);
    // E.g. a title "Caves" with author "Ann" gives "Caves by Ann"; without an author only the
    // title.
    list->setDescription(cache->getTitle(name) + (author.empty() ? std::string() : " by " + author));
}

bool Application::refuseLevelToSend(const std::string& level, const char* use)
{
    std::string reason;
    // A level the cache has no file for, or whose name passes the check, is not refused here.
    const std::string file = mLevel->getLevelCache()->getFileName(level);
    if (file.empty() || Level::checkLevelName(level, reason))
        return false;
    // Other players' games take only such names. The game has no way to rename a level: the
    // player does it to the file, whose name is the level's, and the lists read it at the next start.
    const std::string refusal =
        "Level '" + level + "' cannot be " + use + " (" + reason + "): rename its file '" + file +
        "' to a name that follows this rule, keeping '.xml', and start the game again";
    // The same text goes to the log and to the screen.
    brix::Log::error("%s", refusal.c_str());
    mMessageDisplay->writeMessage(refusal, true);
    return true;
}

void Application::deleteLevel(const std::string& name)
{
    const LevelCache* cache = mLevel->getLevelCache();
    const std::string path = cache->getFileName(name);
    // Built-in levels and names without a file are passed over silently.
    if (path.empty() || (cache->getFlags(name) & LevelCache::FLAG_BUILTIN))
        return;
    if (!brix::File::deleteFile(path))
    {
        // errno is read straight after the failed delete, for the cause.
        mMessageDisplay->writeMessage("Level '" + name + "' deletion failed: " + std::strerror(errno), true);
        return;
    }
    // Map files that go with the level are removed once the level file itself is gone.
    Level::deleteMapFiles(path);
    // Reset so the next way out tries saving the high-scores again instead of passing over them.
    mExitUnsavedTold = false;
    brix::Log::debug("Level file '%s' deleted", path.c_str());
    mMessageDisplay->writeMessage("Level '" + name + "' deleted", true);
    // The lists are refilled so the deleted level disappears from every page.
    updateLevelLists();
    // The level's local scores are removed last; a failure is only told and does not bring the
    // level back.
    if (!mHighScoreManager->removeLocalHighScores(name))
        mMessageDisplay->writeMessage("High-scores of level '" + name + "' could not be removed: " +
                                          forScreen(mHighScoreManager->getLastError()),
                                      true);
}

// ---- Opening and closing the menu ----------------------------------------------------------

void Application::updateGameItems()
{
    // Restart is offered only to the host.
    setMenuItemState("mp", "restart",
                     mGameMode == MODE_HOST ? brix::OgreMenuItem::STATE_NORMAL
                                            : brix::OgreMenuItem::STATE_DISABLED);
    // Relies on the game modes from MODE_SINGLE_PLAYER to MODE_JOINED being declared next to each
    // other.
    const bool inGame = mGameMode >= MODE_SINGLE_PLAYER && mGameMode <= MODE_JOINED;
    setMenuItemState("main", "abort",
                     inGame ? brix::OgreMenuItem::STATE_NORMAL : brix::OgreMenuItem::STATE_DISABLED);
    // Whether the host answers, or the port opens, is known only once the game in play has
    // ended: the player is told before he confirms.
    getActionItem("join", "ready")->setDescription(inGame ? JOIN_ENDS_GAME : "");
    // Ready warns that the game in play ends only while one is in play; otherwise it has no help
    // line.
    getActionItem("host", "ready")->setDescription(inGame ? HOST_ENDS_GAME : "");
}

void Application::keepNewScoreName(const std::string& nextPage)
{
    // Acts only when the menu is on "newscore" and is about to show another page or close.
    brix::OgreMenuPage* page = mMenu->getCurrentPage();
    if (!mMenu->isVisible() || !page || page->getName() != "newscore" || nextPage == "newscore")
        return;
    // The typed name is kept with the pending score, so a later save uses it.
    mHighScoreManager->setPendingName(page->getItem("name")->getValue());
    // Provisional: the next line, a way out's first, takes its place.
    if (mHighScoreManager->hasPendingScore())
        mMessageDisplay->writeMessage("New high-score not saved yet: it is saved as '" +
                                          mHighScoreManager->getPendingName() +
                                          "' with the next one, or when the game ends",
                                      false);
}

void Application::openMenu(const std::string& page)
{
    // An empty page name means "main" here as well.
    keepNewScoreName(page.empty() ? std::string("main") : page);
    std::string name = page;
    if (name.empty())
        name = mGameMode == MODE_EDITOR ? "editor" : "main";
    updateGameItems();
    // The Back item of a player page opened straight by name is disabled; opening any other page
    // enables both again.
    for (const char* player : {"player1", "player2"})
        setMenuItemState(player, "back",
                         name == player ? brix::OgreMenuItem::STATE_DISABLED
                                        : brix::OgreMenuItem::STATE_NORMAL);
    // Cameras pause while the menu is up and resume in closeMenu.
    setCamerasPaused(true);
    mMenu->show(name);
    mMenuFrame->setVisible(true);
    updateInputMask();
    updateControllerInfo();
    // Only a single-player game pauses, and its particles stop with it.
    if (mGameMode == MODE_SINGLE_PLAYER)
    {
        mPaused = true;
        mParticlePool->setSpeedFactor(0.0f);
    }
}

void Application::closeMenu(bool force)
{
    // In the menus mode the menu stays up unless forced; the pause is lifted either way.
    if (mGameMode != MODE_MENUS || force)
    {
        keepNewScoreName(std::string());
        mMenu->hide();
        mMenuFrame->setVisible(false);
        updateInputMask();
        setCamerasPaused(false);
    }
    updateControllerInfo();
    mPaused = false;
    mParticlePool->setSpeedFactor(1.0f);
}

// ---- Typed text and the gamepad items ------------------------------------------------------

const char* const Application::LINE_FULL_NOTE = "Line full";

// Called for each character typed into an item built with a validator; returning false refuses it,
// and the character may be changed in place.
bool Application::validateCharacter(brix::OgreMenuTextItem* item, int& character)
{
    if (item->getPage()->getName() == "chat")
    {
        // The chat line is tried with the new character appended, so the same rule as sendChat
        // decides what fits.
        std::string line = item->getRawValue();
        brix::UTF8::append(static_cast<char32_t>(character), line);
        return fitsChatLine(line);
    }
    // Ports take digits only.
    if (item->getName() == "port")
        return character >= '0' && character <= '9';
    // Everything else (the new level name, the share password) takes ASCII letters, digits, '-'
    // and '_', with letters turned to lower case: 'A' becomes 'a' and a blank is refused.
    if (character > 127)
        return false;
    if (std::isalnum(character) || character == '-' || character == '_')
    {
        character = std::tolower(character);
        return true;
    }
    return false;
}

// Only the chat line has a limit of its own; other items report not full here.
bool Application::isFull(const brix::OgreMenuTextItem* item)
{
    // A chat message is full when not even a plain letter fits.
    return item->getPage()->getName() == "chat" && !fitsChatLine(item->getRawValue() + "x");
}

// The gamepad layout item is enabled only while a gamepad is chosen, and its description then
// names the device found.
void Application::updateGamepadItems(brix::OgreMenuPage* page)
{
    brix::OgreMenuItem* controller = page->getItem("controller");
    auto* layout = static_cast<brix::OgreMenuListItem*>(page->getItem("gamepadlayout"));
    if (!controller || !layout)
        return;
    // The list offers "Keyboard", "Keyboard+mouse", then one entry per gamepad.
    const unsigned int firstGamepad = 2;
    // Both the text and the index must say gamepad: "Gamepad 1" is index 2.
    if (controller->getValue().compare(0, 7, "Gamepad") == 0 && controller->getIndex() >= firstGamepad)
    {
        layout->setState(brix::OgreMenuItem::STATE_NORMAL);
        // Pads plugged in since the last look are found again.
        mInputManager->disableInputDevice(brix::InputManager::JOYSTICK);
        mInputManager->enableInputDevice(brix::InputManager::JOYSTICK);
        // The device index is the list index less 2: "Gamepad 1" asks for device 0; an empty
        // identifier means none is attached.
        const std::string device = mInputManager->getDeviceIdentifier(brix::InputManager::JOYSTICK,
                                                                      controller->getIndex() - firstGamepad);
        layout->setDescription(device.empty() ? "No gamepad device detected"
                                              : "Found device '" + device + "'");
    }
    else
    {
        // Keyboard controllers leave the layout disabled and without a description.
        layout->setState(brix::OgreMenuItem::STATE_DISABLED);
        layout->setDescription(std::string());
    }
}

} // namespace game
