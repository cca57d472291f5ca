/*
 * Fills the menu pages for the level-share and match browsers, the shared-level preview, the
 * high-score table and the scoreboard, and reports transfer and score-post results. Every row
 * title is a '|'-separated list of fields laid out by a column format such as "0.05l|0.5l|0.15r".
 * fitColumns measures each field with the menu's font and shortens any field wider than its
 * column. onPageUpdate runs on each browser state change and keeps the selection across refreshes
 * through mBrowserItemIndex and mBrowserState. showHighScores records which table it shows, so
 * later update and upload callbacks redraw only that table.
 */
#include "game/application/application.h"

#include "engine/presentation/messagedisplay.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenuactionitem.h"
#include "engine/presentation/ogremenupage.h"
#include "engine/presentation/ogreobjectbuilder.h"
#include "game/application/matchbrowser.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "toolkit/peertext.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "toolkit/stringutil.h"
#include "toolkit/utf8.h"

#include <OgreRoot.h>
#include <OgreStringConverter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <list>

namespace game
{
namespace
{
// Rows on the high-score page, starting at item "score0". showHighScores writes every one of them,
// with placeholders past the last score.
const unsigned int HIGH_SCORE_ROWS = 5;
// Rank, name and score columns of the high-score and scoreboard rows.
const char* const SCORE_ROW_FORMAT = "0.05l|0.5l|0.15r";
// A score's custom text as shown: the player manager writes its time, kills and vials in fewer
// bytes; what others posted online may be anything.
const unsigned int MAX_CUSTOM_SIZE = 64;
// Ends a text cut to its column, so that nobody takes it for the whole.
const char* const CUT_MARK = "..";
// A number too wide for its column is written in thousands, millions or billions.
const char* const NUMBER_SUFFIXES[] = {"k", "M", "G"};

// The number a column's text holds; false for any other text, and for digits beyond what a
// number holds (a name or a title of digits from another player).
bool readInteger(const std::string& text, long long& value)
{
    // A leading '-' is skipped for the digit check, so "-" alone and "" fail by their size and
    // "12a" fails by its letter. errno is cleared first so that only an ERANGE from this strtoll
    // call counts.
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}
} // namespace

// Walks the fields of title and the columns of format in step and fits each field to its column's
// width. Fields past the last column get an empty format and a width of zero, so they stay as they
// are. Without a menu, an Ogre root or a render system, the title comes back whole.
std::string Application::fitColumns(const std::string& format, const std::string& title) const
{
    // Only a menu that draws has a font to measure with.
    if (!mMenu || !Ogre::Root::getSingletonPtr() || !Ogre::Root::getSingleton().getRenderSystem())
        return title;
    // The builder only measures text here. It uses the menu's font, aspect ratio and text size, so
    // the measured widths match what the menu draws.
    brix::OgreObjectBuilder builder(nullptr, mMenu->getFontName(), Ogre::Vector2::ZERO, Ogre::Vector2::ZERO,
                                    Ogre::Vector2::ZERO);
    builder.setAspectRatio(mMenu->getAspectRatio());
    const float height = mMenu->getTextSize();
    std::string fitted;
    std::size_t column = 0, field = 0;
    for (;;)
    {
        // Clamping npos to the size makes the last column and the last field run to the end of
        // their strings. A title without '|' is a single field.
        const std::size_t columnEnd = std::min(format.find('|', column), format.size());
        const std::size_t fieldEnd = std::min(title.find('|', field), title.size());
        std::string text = title.substr(field, fieldEnd - field);
        const std::string columnFormat = format.substr(column, columnEnd - column);
        // The width is read from the column's format in the units calculateTextSize returns. A
        // width of zero or less turns fitting off for that field.
        const float width = Ogre::StringConverter::parseReal(columnFormat, 0.0f);
        // Numbers stand in right-aligned columns; a name of digits is a name, cut as text.
        const bool numeric = columnFormat.find('r') != std::string::npos;
        auto fits = [&](const std::string& candidate)
        { return builder.calculateTextSize(candidate, height).x <= width; };
        long long value = 0;
        if (width > 0 && !fits(text))
        {
            // A wide number is divided by 1000 at each step and stays divided. For example,
            // 1234567 becomes "1234k", then "1M" if that is still too wide. If even the "G" form
            // does not fit, it is kept anyway.
            if (numeric && readInteger(text, value))
            {
                for (const char* suffix : NUMBER_SUFFIXES)
                {
                    value /= 1000;
                    text = std::to_string(value) + suffix;
                    if (fits(text))
                        break;
                }
            }
            else
            {
                // Text is cut one whole code point at a time, so a multibyte character is never
                // split. Each pass rebuilds the text and adds the cut mark, which counts toward
                // the width: "Alexander" may end as "Alexa..". If nothing fits, the field becomes
                // just the cut mark.
                std::u32string codePoints = brix::UTF8::decode(text);
                do
                {
                    codePoints.pop_back();
                    text.clear();
                    for (char32_t codePoint : codePoints)
                        brix::UTF8::append(codePoint, text);
                    text += CUT_MARK;
                } while (!codePoints.empty() && !fits(text));
            }
        }
        fitted += text;
        // Every field but the last is followed by '|', so the result has as many fields as the
        // title.
        if (fieldEnd >= title.size())
            return fitted;
        fitted += '|';
        field = fieldEnd + 1;
        // Once the format runs out, column stays at its end, which gives every further field an
        // empty format.
        column = std::min(columnEnd + 1, format.size());
    }
}

// ---- Browsers ------------------------------------------------------------------------------

void Application::onPageUpdate(unsigned int browserId, int state)
{
    // Redraws a browser's page on each change of that browser's state. Ids other than the two
    // browsers are ignored.
    const char* pageName;
    const char* title;
    const char* format;
    const char* firstRowName;
    ListBrowser* browser;
    if (browserId == FILE_SHARE_BROWSER)
    {
        pageName = "download";
        title = "Browse shared levels";
        format = "0.35l|0.6l|0.15r";
        firstRowName = "level0";
        browser = mFileShareBrowser;
    }
    else if (browserId == MATCH_BROWSER)
    {
        pageName = "browse";
        title = "Browse online matches";
        format = "0.35l|0.35l|0.2r";
        firstRowName = "match0";
        browser = mMatchBrowser;
    }
    else
        return;
    brix::OgreMenuPage* page = mMenu->getPage(pageName);
    // mBrowserState still holds the state from before this call. Only a selection made on a ready
    // list is stored, so while a refresh or an error shows, the index from the last ready list is
    // kept.
    if (mBrowserState == ListBrowser::STATE_READY)
        mBrowserItemIndex = page->getCurrentItemIndex();
    const unsigned int firstRow = page->getItemIndex(firstRowName);
    const unsigned int previous = page->getItemIndex("previous");
    const unsigned int next = page->getItemIndex("next");
    const unsigned int back = page->getItemIndex("back");
    auto row = [page, firstRow](unsigned int r)
    { return static_cast<brix::OgreMenuActionItem*>(page->getItem(firstRow + r)); };

    if (state == ListBrowser::STATE_READY)
    {
        const unsigned int pages = browser->getPageCount();
        // The page count appears only when there is more than one page: on the second of three
        // pages the title is followed by "(page 2/3)".
        page->setTitle(pages > 1 ? std::string(title) + "(page " + std::to_string(browser->getPage() + 1) +
                                       "/" + std::to_string(pages) + ")"
                                 : std::string(title));
        const unsigned int shown = browser->getItemCountOnPage();
        // All BROWSER_ROWS rows are rewritten. Rows past the entries on this page are blanked and
        // disabled, so no stale entry can be chosen.
        for (unsigned int r = 0; r < BROWSER_ROWS; ++r)
        {
            brix::OgreMenuActionItem* item = row(r);
            item->setTitleFormat(format);
            item->setTitle(r < shown ? fitColumns(format, browser->getItemTitle(r)) : std::string());
            item->setDescription(r < shown ? browser->getItemDescription(r) : std::string());
            item->setState(r < shown ? brix::OgreMenuItem::STATE_NORMAL : brix::OgreMenuItem::STATE_DISABLED);
        }
        const bool hasNext = browser->getPage() + 1 < pages;
        const bool hasPrevious = browser->getPage() > 0;
        page->getItem(next)->setState(hasNext ? brix::OgreMenuItem::STATE_NORMAL
                                              : brix::OgreMenuItem::STATE_DISABLED);
        page->getItem(previous)->setState(hasPrevious ? brix::OgreMenuItem::STATE_NORMAL
                                                      : brix::OgreMenuItem::STATE_DISABLED);

        // The selection falls back to the first row, then moves to the remembered item if that
        // item is still enabled. The check treats previous to back as one run of item indices,
        // with next among them.
        page->setCurrentItem(firstRow);
        const unsigned int remembered = mBrowserItemIndex;
        auto selectable = [page](unsigned int index)
        { return page->getItem(index)->getState() == brix::OgreMenuItem::STATE_NORMAL; };
        if (remembered >= firstRow && remembered < firstRow + BROWSER_ROWS)
        {
            if (selectable(remembered))
                page->setCurrentItem(remembered);
        }
        else if (remembered >= previous && remembered <= back)
        {
            // A disabled next or previous hands the selection to the other one. For example, on
            // the last page a remembered next moves to previous.
            if (selectable(remembered))
                page->setCurrentItem(remembered);
            else if (remembered == next)
                page->setCurrentItem(previous);
            else if (remembered == previous)
                page->setCurrentItem(next);
        }
    }
    else
    {
        // While refreshing or failed, the first row shows the state in one unformatted column and
        // the other rows show "-". All rows are disabled, and so is paging.
        page->setTitle(title);
        for (unsigned int r = 0; r < BROWSER_ROWS; ++r)
        {
            brix::OgreMenuActionItem* item = row(r);
            item->setTitleFormat(r == 0 ? std::string() : std::string(format));
            item->setTitle(r > 0 ? "-" : state == ListBrowser::STATE_REFRESHING ? "Updating.." : "Error");
            item->setDescription(std::string());
            item->setState(brix::OgreMenuItem::STATE_DISABLED);
        }
        page->getItem(next)->setState(brix::OgreMenuItem::STATE_DISABLED);
        page->getItem(previous)->setState(brix::OgreMenuItem::STATE_DISABLED);
    }
    // Stored last, because the next call reads it as the previous state.
    mBrowserState = state;
}

void Application::applyShareFilter()
{
    // All, multiplayer, single player: the flags value and mask of each.
    static const unsigned int VALUES[] = {0, 2, 1};
    static const unsigned int MASKS[] = {0, 3, 3};
    // A type index past the three choices is treated as the last choice.
    const unsigned int type = std::min(getMenuItem("filter", "type")->getIndex(), 2u);
    mFileShareBrowser->setFilter(getMenuItem("filter", "title")->getValue(),
                                 getMenuItem("filter", "author")->getValue(), VALUES[type], MASKS[type]);
}

void Application::showSharedLevel(unsigned int row)
{
    // Fills the preview page for a row on the current share page. The type reads "Single player",
    // "Multiplayer" or both joined, and stays empty when neither flag is set.
    const brix::FileShare::FileInfo& entry = mFileShareBrowser->getEntry(row);
    Ogre::String base, extension;
    Ogre::StringUtil::splitBaseFilename(entry.name, base, extension);
    std::string type = (entry.flags & LevelCache::FLAG_SINGLE_PLAYER) ? "Single player" : "";
    if (entry.flags & LevelCache::FLAG_MULTIPLAYER)
        type = type.empty() ? std::string("Multiplayer") : type + ", multiplayer";
    getMenuItem("preview", "title")->setValue(entry.title);
    getMenuItem("preview", "filename")->setValue(entry.name);
    getMenuItem("preview", "type")->setValue(type);
    getMenuItem("preview", "author")->setValue(entry.author);
    getMenuItem("preview", "date")
        ->setValue(brix::StringUtil::timeStampToString(static_cast<int64_t>(entry.time), true));
    brix::OgreMenuActionItem* download = getActionItem("preview", "download");
    const LevelCache* cache = mLevel->getLevelCache();
    // The cache is keyed by the file name without its extension. A level already present may be
    // overwritten, except a built-in one, whose download stays disabled.
    if (cache->hasLevel(base))
    {
        download->setTitle("Download (overwrite existing)");
        download->setState((cache->getFlags(base) & LevelCache::FLAG_BUILTIN)
                               ? brix::OgreMenuItem::STATE_DISABLED
                               : brix::OgreMenuItem::STATE_NORMAL);
    }
    else
    {
        download->setTitle("Download");
        download->setState(brix::OgreMenuItem::STATE_NORMAL);
    }
    mSharedLevelFile = entry.name;
}

void Application::onUploadComplete(const std::string& file)
{
    mMessageDisplay->writeMessage("Level '" + file + "' upload complete", true);
}

void Application::onDownloadComplete(const std::string& file)
{
    // The level lists are updated before the message, so the new level can be picked at once.
    updateLevelLists();
    mMessageDisplay->writeMessage("Level '" + file + "' download complete", true);
}

// ---- High scores and the scoreboard --------------------------------------------------------

void Application::showHighScores(const std::string& highScoreName, bool online, bool continueMode)
{
    // The level's cached title heads the page. A level without a title is shown by its level name.
    const std::string level = Level::getLevelNameOfHighScoreName(highScoreName);
    std::string title = mLevel->getLevelCache()->getTitle(level);
    if (title.empty())
        title = level;
    brix::OgreMenuPage* page = mMenu->getPage("highscore");
    page->setTitle(std::string(online ? "Online" : "Local") + " high-scores: " + title);
    getActionItem("highscore", "back")->setTitle(continueMode ? "Continue" : "Back");
    // The results of an editor's preview lead back to the editor, where the level may be
    // played again with its changes; those of a game lead on to the single-player page.
    const bool preview = mGameMode == MODE_EDITOR;
    getActionItem("highscore", "back")->setTargetPage(preview ? "editor" : "sp");
    setMenuItemState("highscore", "replay",
                     preview ? brix::OgreMenuItem::STATE_DISABLED : brix::OgreMenuItem::STATE_NORMAL);
    getActionItem("highscore", "switch")->setTitle(online ? "Show local" : "Show online");

    // Online and local scores come from the same manager. Only the returned status tells whether
    // the list can be shown.
    std::list<brix::HighScore> scores;
    const brix::HighScoreManager::Status status =
        online ? mHighScoreManager->getOnlineHighScores(highScoreName, scores)
               : mHighScoreManager->getLocalHighScores(highScoreName, scores);
    const unsigned int first = page->getItemIndex("score0");
    auto entry = scores.begin();
    // When scores are available, each row gets the next score or, once they run out, a placeholder
    // with only its rank. Otherwise the first row shows "Updating.." while pending or the error
    // text, and the other rows are blank.
    for (unsigned int i = 0; i < HIGH_SCORE_ROWS; ++i)
    {
        brix::OgreMenuActionItem* row = static_cast<brix::OgreMenuActionItem*>(page->getItem(first + i));
        if (status == brix::HighScoreManager::STATUS_AVAILABLE)
        {
            fillHighScoreRow(row, i + 1, entry != scores.end() ? &*entry : nullptr);
            if (entry != scores.end())
                ++entry;
            continue;
        }
        row->setTitleFormat(std::string());
        row->setDescription(std::string());
        row->setState(brix::OgreMenuItem::STATE_DISABLED);
        if (i == 0)
            row->setTitle(status == brix::HighScoreManager::STATUS_PENDING
                              ? "Updating.."
                              : "Error (" + mHighScoreManager->getOnlineHighScoresFailure(highScoreName) +
                                    ")");
        else
            row->setTitle(std::string());
    }
    // The shown table is recorded so that onHighScoresUpdate and onHighScoreUpload can tell
    // whether a change concerns it.
    mHighScoreOnline = online;
    mHighScoreName = highScoreName;
    mHighScoreContinue = continueMode;
}

void Application::fillHighScoreRow(brix::OgreMenuActionItem* row, unsigned int rank,
                                   const brix::HighScore* entry)
{
    row->setTitleFormat(SCORE_ROW_FORMAT);
    // A missing score shows its rank with "-" for name and score, and is disabled so it cannot be
    // picked.
    if (!entry)
    {
        row->setTitle(std::to_string(rank) + "|-|-");
        row->setDescription(std::string());
        row->setState(brix::OgreMenuItem::STATE_DISABLED);
        return;
    }
    // Local and online tables alike: online names and runs were typed by other players, and
    // a damaged local file holds anything.
    row->setTitle(
        fitColumns(SCORE_ROW_FORMAT, std::to_string(rank) + "|" +
                                         brix::PeerText::forColumn(entry->name, Player::MAX_NAME_SIZE) + "|" +
                                         std::to_string(entry->score)));
    // The run's time, kills and vials, as the player manager writes them.
    const std::vector<std::string> parts =
        Ogre::StringUtil::tokenise(brix::PeerText::clean(entry->custom, MAX_CUSTOM_SIZE), "|", "\"");
    // Only a custom text of exactly three parts becomes a description; any other count gives none.
    // For example, "61.5|12|3" reads "Completion time 61.5s, kills 12, vials 3".
    row->setDescription(parts.size() == 3
                            ? "Completion time " + parts[0] + "s, kills " + parts[1] + ", vials " + parts[2]
                            : std::string());
    // Filled rows are read-only, while placeholders are disabled.
    row->setState(brix::OgreMenuItem::STATE_READ_ONLY);
}

void Application::onHighScoresUpdate(const std::string& highScoreName, bool online,
                                     brix::HighScoreManager::Status)
{
    // The status passed in is not used: showHighScores asks the manager again, and only for the
    // table on screen.
    if (highScoreName == mHighScoreName && online == mHighScoreOnline)
        showHighScores(highScoreName, online, mHighScoreContinue);
}

void Application::onHighScoreUpload(const std::string& level, brix::HighScoreManager::Post result,
                                    const std::string& cause)
{
    // A cause, when one is given, follows the message in parentheses.
    const std::string why = cause.empty() ? std::string() : " (" + cause + ")";
    if (result == brix::HighScoreManager::POST_DONE)
    {
        mMessageDisplay->writeMessage("New high-score posted online", true);
        // The level's scores are refreshed after a successful post so that the new score can
        // appear.
        mHighScoreManager->refresh(level);
        return;
    }
    // The service may have taken what it never answered.
    mMessageDisplay->writeMessage(result == brix::HighScoreManager::POST_UNCONFIRMED
                                      ? "Online high-score post not confirmed" + why
                                      : "Online high-score posting failed" + why,
                                  true);
    // The online table shown lacks the score: the local one holds it.
    if (mHighScoreOnline && mHighScoreName == level)
        showHighScores(level, false, mHighScoreContinue);
}

void Application::onLocalHighScoresKeptAside(const std::string& message)
{
    mMessageDisplay->writeMessage(forScreen(message), true);
    mMessageDisplay->setHeld(true);
}

void Application::updateScoreboard()
{
    std::vector<Player*> players;
    mPlayerManager->getPlayers(players);
    // Highest score first. stable_sort keeps players with equal scores in the order getPlayers
    // gave them.
    std::stable_sort(players.begin(), players.end(),
                     [](const Player* a, const Player* b) { return a->getScore() > b->getScore(); });
    brix::OgreMenuPage* page = mMenu->getPage("scoreboard");
    const unsigned int first = page->getItemIndex("player0");
    const unsigned int slots = getSlotCount();
    // Rows past the players show a placeholder rank only up to the slot count and are blank after
    // that. With 3 players and 4 slots, rows 1 to 3 hold players, row 4 reads "4|-|-", and later
    // rows are empty.
    for (unsigned int i = 0; i < PlayerManager::MAX_PLAYERS; ++i)
    {
        brix::OgreMenuActionItem* row = static_cast<brix::OgreMenuActionItem*>(page->getItem(first + i));
        if (i < players.size())
            fillScoreboardRow(row, i + 1, players[i]);
        else
            fillScoreboardRow(row, i < slots ? i + 1 : 0, nullptr);
    }
}

void Application::fillScoreboardRow(brix::OgreMenuActionItem* row, unsigned int rank, Player* player)
{
    row->setTitleFormat(SCORE_ROW_FORMAT);
    if (!player)
    {
        // Rank 0 marks a row past the slots and leaves its title empty.
        row->setTitle(rank != 0 ? std::to_string(rank) + "|-|-" : std::string());
        row->setDescription(std::string());
        row->setState(brix::OgreMenuItem::STATE_DISABLED);
        return;
    }
    // The name is limited by PeerText before fitting, as in the high-score rows.
    row->setTitle(
        fitColumns(SCORE_ROW_FORMAT, std::to_string(rank) + "|" +
                                         brix::PeerText::forColumn(player->getName(), Player::MAX_NAME_SIZE) +
                                         "|" + std::to_string(player->getScore())));
    row->setDescription("Kills " + std::to_string(player->getKills()) + ", vials " +
                        std::to_string(player->getVials()));
    row->setState(brix::OgreMenuItem::STATE_READ_ONLY);
}

} // namespace game
