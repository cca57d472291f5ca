/*
 * Pages through a remote level share and runs its listing, uploads and downloads one at a time on
 * a single brix::FileShare, after initialize has created it. refresh, upload and download start an
 * operation, making the running one give way first. update polls until the share is idle, and then
 * finish reports the result. A listing fills mEntries with the indices of the listed files that
 * pass the filter, and getEntryIndex maps page rows onto those indices. A downloaded file is
 * checked as a playable level before it replaces the local one, and failures go to the log and the
 * message display.
 */
#include "game/application/filesharebrowser.h"

#include "engine/presentation/messagedisplay.h"
#include "game/level/level.h"
#include "game/level/levelcache.h"
#include "toolkit/peertext.h"
#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

#include <OgreString.h>

namespace game
{
const char* const FileShareBrowser::REMOTE_DIRECTORY = "/korvane/levels";

namespace
{
// Type flag bits of a listed file; a file may carry both.
const unsigned int FLAG_SINGLE_PLAYER = 1;
const unsigned int FLAG_MULTIPLAYER = 2;
} // namespace

FileShareBrowser::FileShareBrowser(unsigned int browserId, unsigned int itemsPerPage, unsigned int reserved)
    : ListBrowser(browserId, itemsPerPage, reserved)
{
}

FileShareBrowser::~FileShareBrowser() = default;

void FileShareBrowser::initialize(const std::string& server, const std::string& localDirectory,
                                  brix::MessageDisplay* display, const Level& level)
{
    // One share object serves every operation. mServer is kept for error texts.
    mFileShare.reset(new brix::FileShare(server, REMOTE_DIRECTORY, localDirectory));
    mServer = server;
    mLevel = &level;
    // A level the game would refuse is not fetched.
    mFileShare->setMaxFileSize(Level::MAX_FILE_SIZE);
    mFileShare->setMaxTextSize(Level::MAX_TITLE_SIZE);
    mDisplay = display;
}

void FileShareBrowser::setPage(unsigned int page)
{
    // After the base class moves the page, the count and list state are reported again.
    ListBrowser::setPage(page);
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}

const brix::FileShare::FileInfo& FileShareBrowser::getEntry(unsigned int row) const
{
    // row becomes an index into mEntries and then into the listing. at() throws for a row past
    // either one.
    return mListing->files.at(mEntries.at(getEntryIndex(row)));
}

std::string FileShareBrowser::getItemTitle(unsigned int row)
{
    const brix::FileShare::FileInfo& entry = getEntry(row);
    Ogre::String base, extension;
    Ogre::StringUtil::splitBaseFilename(entry.name, base, extension);
    // Three columns, matching the share page's format: the base name, the title, then "S", "M",
    // "SM" or nothing for the type flags.
    std::string title = brix::PeerText::forColumn(base, brix::FileShare::MAX_NAME_LENGTH) + "|" +
                        brix::PeerText::forColumn(entry.title, Level::MAX_TITLE_SIZE) + "|";
    if (entry.flags & FLAG_SINGLE_PLAYER)
        title += "S";
    if (entry.flags & FLAG_MULTIPLAYER)
        title += "M";
    return title;
}

std::string FileShareBrowser::getItemDescription(unsigned int row)
{
    const brix::FileShare::FileInfo& entry = getEntry(row);
    const std::string updated = brix::StringUtil::timeStampToString(static_cast<int64_t>(entry.time), true);
    // A level of no named author says nothing of one.
    std::string description = entry.author.find_first_not_of(' ') == std::string::npos
                                  ? "Updated " + updated
                                  : "By '" + entry.author + "', updated " + updated;
    if (entry.flags & FLAG_SINGLE_PLAYER)
        description += ", single player";
    if (entry.flags & FLAG_MULTIPLAYER)
        description += ", multiplayer";
    return description;
}

void FileShareBrowser::refresh()
{
    if (!mFileShare)
        return;
    // A running upload or download is not cancelled for a listing. Instead the listing is marked
    // wanted and update starts it once the transfer ends, while the page shows refreshing.
    if ((mOperation == OPERATION_UPLOAD || mOperation == OPERATION_DOWNLOAD) && mFileShare->isBusy())
    {
        // The player's transfer goes on; the listing follows it.
        mListingWanted = true;
        mListState = STATE_REFRESHING;
        setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
        return;
    }
    // Any earlier listing is cancelled, or a finished operation reported, before the new listing
    // starts.
    giveWay(OPERATION_LISTING);
    startListing();
}

void FileShareBrowser::startListing()
{
    mListingWanted = false;
    // If the share does not start a listing, the list state is left as it was.
    if (!mFileShare->refresh())
        return;
    mOperation = OPERATION_LISTING;
    mOperationFile.clear();
    mListState = STATE_REFRESHING;
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}

bool FileShareBrowser::upload(const std::string& file, const std::string& password)
{
    const std::string extension = Level::FILE_EXTENSION;
    std::string reason;
    // When the extension check fails, checkLevelName is never called and reason stays empty, so
    // the message names the extension rule instead.
    if (!Ogre::StringUtil::endsWith(file, extension, false) ||
        !Level::checkLevelName(file.substr(0, file.size() - extension.size()), reason))
    {
        message("File '" + file + "' upload refused (" +
                (reason.empty() ? "a level's file name ends in '" + extension + "'" : reason) + ")");
        return false;
    }
    // A name or password the share rejects gives false with no message from here.
    if (!mFileShare || !brix::FileShare::isUploadName(file, password))
        return false;
    giveWay(OPERATION_UPLOAD);
    if (!mFileShare->upload(file, password))
        return false;
    mOperation = OPERATION_UPLOAD;
    mOperationFile = file;
    return true;
}

bool FileShareBrowser::download(const std::string& file)
{
    // Names the listing had to alter are refused, because the name on the share is not the one
    // shown.
    if (mListing && mListing->alteredNames.count(file))
    {
        message("File '" + file + "' download refused (its name on the share is not plain text)");
        return false;
    }
    const std::string extension = Level::FILE_EXTENSION;
    // A name made of only the extension has no level name and is refused too. This name is cleaned
    // before it is shown because it came from the share.
    if (file.size() <= extension.size() || !Ogre::StringUtil::endsWith(file, extension, false))
    {
        message("File '" + brix::PeerText::clean(file, brix::FileShare::MAX_NAME_LENGTH) +
                "' download refused (a level's file name ends in '" + extension + "')");
        return false;
    }
    // A level is listed, played and scored under its file's name.
    const std::string name = file.substr(0, file.size() - extension.size());
    std::string reason;
    if (!Level::checkLevelName(name, reason))
    {
        message("File '" + file + "' download refused (" + reason + ")");
        return false;
    }
    // The shipped level of that name would hide the download: it would never be listed, played
    // or deleted.
    if (mLevel && (mLevel->getLevelCache()->getFlags(name) & LevelCache::FLAG_BUILTIN))
    {
        message("File '" + file + "' download refused (a level that comes with the game has that name)");
        return false;
    }
    // A file the lists leave out (a hand edit broke it, it names a block this version lacks) is
    // the player's all the same: never replaced, but named for the player to mend or remove.
    if (mLevel && mLevel->hasUnlistedUserFile(name))
    {
        message("File '" + file + "' download refused (level file '" + mLevel->getUserLevelFile(name) +
                "' is not listed, mend or remove it)");
        return false;
    }
    if (!mFileShare || !brix::FileShare::isDownloadName(file))
        return false;
    giveWay(OPERATION_DOWNLOAD);
    if (!mFileShare->download(file))
        return false;
    mOperation = OPERATION_DOWNLOAD;
    mOperationFile = file;
    return true;
}

void FileShareBrowser::update()
{
    // A finished operation is reported first, so a listing held back by a transfer starts only
    // once nothing is running.
    if (mOperation != OPERATION_NONE && !mFileShare->isBusy())
        finish();
    if (mOperation == OPERATION_NONE && mListingWanted)
        startListing();
}

void FileShareBrowser::giveWay(Operation next)
{
    // Clears the way for next. A busy share is cancelled; a cancelled listing is dropped without a
    // report and asked for again when next is a transfer, so the list is not left stale. A
    // transfer, whether cancelled or already done, goes through finish so its result is reported.
    if (mOperation == OPERATION_NONE)
        return;
    if (mFileShare->isBusy())
    {
        mFileShare->cancel();
        if (mOperation == OPERATION_LISTING)
        {
            mListingWanted = next != OPERATION_LISTING;
            mOperation = OPERATION_NONE;
            return;
        }
    }
    finish();
}

void FileShareBrowser::finish()
{
    const brix::FileShare::Result result = mFileShare->getResult();
    const Operation operation = mOperation;
    // The operation is cleared before the result is handled, so a listener that starts a new
    // operation from its callback does not meet this one in giveWay.
    mOperation = OPERATION_NONE;
    const bool success = result == brix::FileShare::RESULT_SUCCESS;
    switch (operation)
    {
    case OPERATION_LISTING:
        // A failed listing empties the page but keeps the last listing, which a later setFilter
        // still reads.
        mEntries.clear();
        if (success)
        {
            mListing = mFileShare->getListing();
            fillList();
            mListState = STATE_READY;
            if (mListing && mListing->cut)
                // The index may be cut for its bytes long before its entries.
                message("The file share lists more levels than the " +
                        std::to_string(mListing->files.size()) + " shown");
        }
        else
        {
            message("Shared file listing failed (" + describe(result) + ")");
            mListState = STATE_FAILED;
        }
        setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
        break;
    case OPERATION_UPLOAD:
        if (!success)
            message("File '" + mOperationFile + "' upload failed (" + describe(result) + ")");
        else if (mTransferListener)
            mTransferListener->onUploadComplete(mOperationFile);
        break;
    case OPERATION_DOWNLOAD:
        finishDownload(result);
        break;
    case OPERATION_NONE:
        break;
    }
}

void FileShareBrowser::finishDownload(brix::FileShare::Result result)
{
    // The file arrives at a download path separate from the level's local path. It is moved there
    // only after it loads as a playable level, so a refused file never replaces the local one.
    const std::string downloaded = mFileShare->getDownloadPath(mOperationFile);
    std::string failure;
    const std::string local = mFileShare->getLocalPath(mOperationFile);
    if (result != brix::FileShare::RESULT_SUCCESS)
        failure = describe(result);
    else
    {
        brix::XMLElement root("");
        std::string error;
        bool overLimit = false;
        if (!mLevel->loadPlayableTree(downloaded, root, error, &overLimit))
        {
            brix::Log::error("Shared level '%s' refused: %s", mOperationFile.c_str(),
                             brix::PeerText::forLog(error).c_str());
            // The full error goes to the log in its log form. The screen gets a cleaned cause
            // limited by MAX_CAUSE_SIZE, worded as too large when the load stopped over a limit.
            const std::string cause = brix::PeerText::clean(error, MAX_CAUSE_SIZE);
            failure = overLimit ? "level too large for the game: " + cause
                                : "not a level the game can play: " + cause;
        }
        else if (!brix::File::renameFile(downloaded, local))
            failure = "the level could not be stored";
    }
    if (failure.empty())
    {
        Level::deleteMapFiles(local);
        // Listeners hear of the download only after the file is stored under its local path.
        if (mTransferListener)
            mTransferListener->onDownloadComplete(mOperationFile);
        return;
    }
    // On any failure, whatever was fetched is removed, and the local level file is left untouched.
    if (brix::File::fileExists(downloaded))
        brix::File::deleteFile(downloaded);
    message("File '" + mOperationFile + "' download failed (" + failure + ")");
}

void FileShareBrowser::setFilter(const std::string& title, const std::string& author, unsigned int value,
                                 unsigned int mask)
{
    // Applies the filter to the listing already held; no new listing is fetched.
    mFilterTitle = title;
    mFilterAuthor = author;
    mFilterValue = value;
    mFilterMask = mask;
    mEntries.clear();
    fillList();
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}

void FileShareBrowser::fillList()
{
    // Appends only, so callers clear mEntries first. Without a listing, the entries stay empty.
    if (!mListing)
        return;
    const std::vector<brix::FileShare::FileInfo>& files = mListing->files;
    for (unsigned int index = 0; index < files.size(); ++index)
        if (brix::FileShare::matches(files[index], "", mFilterTitle, mFilterAuthor, mFilterValue,
                                     mFilterMask))
            mEntries.push_back(index);
}

std::string FileShareBrowser::describe(brix::FileShare::Result result) const
{
    const std::string text = getResultText(result);
    const std::string refusal = mFileShare->getRefusal();
    // Connection failures name the server and give a timeout, no answer, or the share's refusal
    // cleaned for the screen.
    if (result == brix::FileShare::RESULT_CONNECTION_FAILED)
    {
        if (mFileShare->getFailure() == brix::NetworkJob::FAILURE_TIMED_OUT)
            return text + ": the file share at " + mServer + " timed out";
        if (refusal.empty())
            return text + ": no file share answered at " + mServer;
        return text + ": the file share at " + mServer +
               " refused: " + brix::PeerText::clean(refusal, MAX_CAUSE_SIZE);
    }
    // A file that is too large names the level size limit instead of the generic text.
    if (result == brix::FileShare::RESULT_FILE_TOO_LARGE)
        return "larger than the " + std::to_string(Level::MAX_FILE_SIZE) + " bytes a level may have";
    // Results other than a failed transfer use their plain text.
    if (result != brix::FileShare::RESULT_TRANSFER_FAILED)
        return text;
    // A failed transfer adds the share's refusal, or else the network failure's description when
    // there is one.
    if (!refusal.empty())
        return text + ": the file share refused: " + brix::PeerText::clean(refusal, MAX_CAUSE_SIZE);
    const std::string cause = brix::NetworkJob::describe(mFileShare->getFailure());
    return cause.empty() ? text : text + ": " + cause;
}

std::string FileShareBrowser::getResultText(brix::FileShare::Result result)
{
    // Results are matched by their numbers, and any number not listed reads "Unknown error".
    switch (static_cast<int>(result))
    {
    case 1:
        return "Operation successful";
    case 2:
        return "Server connection error";
    case 3:
        return "File operation error";
    case 4:
        return "File index error";
    case 5:
        return "File operation cancelled";
    case 6:
        return "File too large";
    default:
        return "Unknown error";
    }
}

void FileShareBrowser::message(const std::string& text)
{
    // Every message is logged, and it reaches the screen only when a display was given.
    brix::Log::info("%s", text.c_str());
    if (mDisplay)
        mDisplay->writeMessage(text, true);
}
} // namespace game
