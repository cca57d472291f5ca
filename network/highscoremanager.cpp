#include "network/highscoremanager.h"

#include "network/httpclient.h"
#include "network/httpmessage.h"
#include "network/httpquerystring.h"
#include "toolkit/file.h"
#include "toolkit/filelock.h"
#include "toolkit/log.h"
#include "toolkit/md5.h"
#include "toolkit/peertext.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

#include <algorithm>
#include <ctime>

namespace brix
{
namespace
{
// Why a request failed, as the player is told.
const char* const NO_ANSWER = "no answer from the service";
const char* const QUEUE_FULL = "too many requests waiting";
const char* const UNREADABLE_REPLY = "the service's reply does not read";

// One "highscore" element, as both the local file and the service's replies hold it.
HighScore readHighScore(const XMLElement& element)
{
    HighScore score;
    score.level = element.getValue("level", "");
    score.name = element.getValue("name", "");
    score.custom = element.getValue("custom", "");
    score.score = element.getValueAsInteger("score", 0);
    score.timestamp = StringUtil::stringToUInt(element.getValue("timestamp", ""));
    return score;
}

// The level of a table key "<level>@<revision>": the revision follows the last "@", since a level
// an earlier version listed may hold one in its name.
std::string levelOfKey(const std::string& key)
{
    return key.substr(0, key.rfind('@'));
}

int64_t now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Percent-encodes a level name for a request path; "@" of a revision stays readable.
std::string encodePathSegment(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (;;)
    {
        std::size_t at = text.find('@', start);
        out += HTTPQueryString::urlEncode(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        out += '@';
        start = at + 1;
    }
}
} // namespace

HighScoreManager::HighScoreManager(const std::string& localFile, const std::string& serverUrl,
                                   unsigned int gameId, unsigned int maxPerLevel, const std::string& key,
                                   unsigned int version)
    : mLocalFile(localFile), mServerUrl(serverUrl), mGameId(gameId), mMaxPerLevel(maxPerLevel), mKey(key),
      mVersion(version), mHasPending(false), mPendingUpload(false), mListener(nullptr), mUploadEnabled(true)
{
    if (!mServerUrl.empty() && mServerUrl.back() != '/')
        mServerUrl += '/';
    if (!mLocalFile.empty())
        loadLocal();
}

HighScoreManager::~HighScoreManager() = default;

bool HighScoreManager::add(const HighScore& score, bool upload)
{
    if (mHasPending)
    {
        // The player left the waiting score's page: it is filed as it stands before this one
        // takes its place, and kept for the next save when that fails.
        Log::info("High-score %d for level '%s' filed under '%s' as the next one comes", mPendingScore.score,
                  mPendingScore.level.c_str(), mPendingScore.name.c_str());
        if (!finalize(std::string()) && mHasPending)
        {
            Log::error("High-score %d for level '%s' kept for the next save", mPendingScore.score,
                       mPendingScore.level.c_str());
            mUnsaved.push_back(mPendingScore);
        }
    }
    mPendingScore = score;
    mPendingUpload = upload;
    mHasPending = true;
    return true;
}

void HighScoreManager::setPendingName(const std::string& name)
{
    if (mHasPending && !name.empty())
        mPendingScore.name = name;
}

bool HighScoreManager::isUploading() const
{
    const auto isUpload = [](const OnlineRequest& request) { return request.type == OnlineRequest::UPLOAD; };
    return (mReply && isUpload(mRequest)) || std::any_of(mQueue.begin(), mQueue.end(), isUpload) ||
           std::any_of(mFinished.begin(), mFinished.end(), isUpload);
}

bool HighScoreManager::finalize(const std::string& name)
{
    if (!mHasPending)
    {
        Log::debug("No pending high-score to finalize");
        return true;
    }
    if (!name.empty())
        mPendingScore.name = name;
    else if (mPendingScore.name.empty())
    {
        mLastError = "No name given";
        return false;
    }
    const std::string level = mPendingScore.level;

    bool kept = true;
    // A score that does not make the table as this game knows it is not saved; a removal or a
    // score still waiting for its save goes with the next score that is.
    const bool qualifies = testLocalHighScore(level, mPendingScore.score) > 0;
    if (!mLocalFile.empty() && (qualifies || !mRemovedLevels.empty() || !mUnsaved.empty()))
    {
        bool entered = false;
        kept = saveLocal(qualifies ? &mPendingScore : nullptr, entered);
        if (kept && entered && mListener)
            mListener->onHighScoresUpdate(level, false, STATUS_AVAILABLE);
    }
    if (!mServerUrl.empty() && mUploadEnabled && mPendingUpload)
    {
        OnlineRequest request;
        request.type = OnlineRequest::UPLOAD;
        request.level = level;
        request.score = mPendingScore;
        // A score that cannot go is reported as a failed upload, never dropped in silence; so is
        // one that the online table, not read, cannot tell to go.
        auto it = mOnlineTable.find(level);
        if (it == mOnlineTable.end() || it->second.time == 0)
            request.cause = "online table not read: " + getOnlineHighScoresFailure(level);
        else if ((it->second.count < mMaxPerLevel ||
                  (!it->second.scores.empty() && mPendingScore.score > it->second.scores.back().score)) &&
                 !addOnlineRequest(request))
            request.cause = QUEUE_FULL;
        if (!request.cause.empty())
        {
            request.result = STATUS_FAILED;
            mFinished.push_back(request);
        }
    }
    mPendingUpload = false;
    if (!kept)
    {
        Log::error("High-score %d for level '%s' not saved, kept pending: %s", mPendingScore.score,
                   level.c_str(), mLastError.c_str());
        return false;
    }
    mPendingScore = HighScore();
    mHasPending = false;
    return true;
}

void HighScoreManager::insertScore(LevelEntry& entry, const HighScore& score) const
{
    auto it = entry.scores.begin();
    while (it != entry.scores.end() && it->score >= score.score)
        ++it;
    entry.scores.insert(it, score);
    while (entry.scores.size() > mMaxPerLevel)
        entry.scores.pop_back();
    entry.count = static_cast<unsigned int>(entry.scores.size());
}

void HighScoreManager::sortAndCut(std::list<HighScore>& list) const
{
    list.sort([](const HighScore& a, const HighScore& b) { return a.score > b.score; });
    while (list.size() > mMaxPerLevel)
        list.pop_back();
}

int HighScoreManager::testHighScore(const TTable& table, const std::string& level, int score,
                                    bool allowMissing) const
{
    if (score == 0)
        return 0;
    auto it = table.find(level);
    if (it == table.end() || it->second.time == 0)
    {
        if (allowMissing)
            return 1;
        Log::error("High-scores not available for level '%s', new score ignored", level.c_str());
        return 0;
    }
    const LevelEntry& entry = it->second;
    if (entry.count >= mMaxPerLevel && (entry.scores.empty() || score <= entry.scores.back().score))
        return 0;
    int rank = 1;
    for (const HighScore& existing : entry.scores)
    {
        if (existing.score < score)
            break;
        ++rank;
    }
    return rank;
}

int HighScoreManager::testLocalHighScore(const std::string& level, int score)
{
    return mLocalFile.empty() ? 0 : testHighScore(mLocalTable, level, score, true);
}

int HighScoreManager::testOnlineHighScore(const std::string& level, int score)
{
    if (mServerUrl.empty() || !mUploadEnabled)
        return 0;
    return testHighScore(mOnlineTable, level, score, false);
}

HighScoreManager::Status HighScoreManager::getLocalHighScores(const std::string& level,
                                                              std::list<HighScore>& list)
{
    auto it = mLocalTable.find(level);
    if (it != mLocalTable.end())
        list = it->second.scores;
    return STATUS_AVAILABLE;
}

HighScoreManager::Status HighScoreManager::getOnlineHighScores(const std::string& level,
                                                               std::list<HighScore>& list)
{
    Status status = STATUS_NONE;
    auto it = mOnlineTable.find(level);
    if (it != mOnlineTable.end())
    {
        list = it->second.scores;
        status = it->second.status;
    }
    return status;
}

std::string HighScoreManager::getOnlineHighScoresFailure(const std::string& level) const
{
    if (mServerUrl.empty())
        return "no online high-score service is set";
    auto it = mOnlineTable.find(level);
    if (it == mOnlineTable.end() || it->second.status == STATUS_NONE)
        return "not fetched";
    if (it->second.status == STATUS_PENDING)
        return "still being fetched";
    return it->second.cause;
}

unsigned int HighScoreManager::getOnlineHighScoresAge(const std::string& level)
{
    int64_t time = 0;
    auto it = mOnlineTable.find(level);
    if (it != mOnlineTable.end())
        time = it->second.time;
    return static_cast<unsigned int>(now() - time);
}

void HighScoreManager::refresh(const std::string& level)
{
    if (mServerUrl.empty())
        return;
    OnlineRequest request;
    request.type = OnlineRequest::DOWNLOAD;
    request.level = level;
    // A refused download changes nothing: the listener hears the table's status as it stands.
    Status status = STATUS_NONE;
    if (addOnlineRequest(request))
        status = mOnlineTable[level].status = STATUS_PENDING;
    else
    {
        auto it = mOnlineTable.find(level);
        if (it != mOnlineTable.end())
            status = it->second.status;
    }
    if (mListener)
        mListener->onHighScoresUpdate(level, true, status);
}

bool HighScoreManager::removeLocalHighScores(const std::string& level)
{
    int removed = 0;
    for (auto it = mLocalTable.begin(); it != mLocalTable.end();)
    {
        if (levelOfKey(it->first) == level)
        {
            removed += static_cast<int>(it->second.count);
            it = mLocalTable.erase(it);
        }
        else
            ++it;
    }
    for (auto it = mUnsaved.begin(); it != mUnsaved.end();)
    {
        if (levelOfKey(it->level) == level)
        {
            ++removed;
            it = mUnsaved.erase(it);
        }
        else
            ++it;
    }
    Log::info("Removed %d high-scores for level '%s' (all revisions)", removed, level.c_str());
    if (mLocalFile.empty())
        return true;
    // Another game may have saved scores of the level since this one read the file.
    mRemovedLevels.insert(level);
    return saveUnsaved();
}

bool HighScoreManager::saveUnsaved()
{
    bool entered = false;
    return (mRemovedLevels.empty() && mUnsaved.empty()) || mLocalFile.empty() || saveLocal(nullptr, entered);
}

void HighScoreManager::update()
{
    std::list<OnlineRequest> finished;
    if (mReply && !mJob.isRunning())
    {
        OnlineRequest request = mRequest;
        request.result = mReply->result;
        request.cause = mReply->cause;
        if (request.type == OnlineRequest::DOWNLOAD)
        {
            LevelEntry& entry = mOnlineTable[request.level];
            entry.status = request.result;
            entry.cause = request.cause;
            if (request.result == STATUS_AVAILABLE)
            {
                sortAndCut(mReply->scores);
                entry.scores.swap(mReply->scores);
                entry.count = static_cast<unsigned int>(entry.scores.size());
                entry.time = now();
            }
        }
        mFinished.push_back(request);
        mReply.reset();
        startNextRequest();
    }
    finished.swap(mFinished);
    if (!mListener)
        return;
    for (const OnlineRequest& request : finished)
    {
        if (request.type == OnlineRequest::UPLOAD)
            mListener->onHighScoreUpload(request.level, request.result == STATUS_AVAILABLE, request.cause);
        else
            mListener->onHighScoresUpdate(request.level, true, request.result);
    }
}

bool HighScoreManager::addOnlineRequest(const OnlineRequest& request)
{
    Log::debug("Queuing an online high-score request (%d, '%s')", request.type, request.level.c_str());
    const auto isDownload = [](const OnlineRequest& queued)
    { return queued.type == OnlineRequest::DOWNLOAD; };
    // Uploads wait ahead of the downloads, so the downloads are the queue's tail.
    auto downloads = std::find_if(mQueue.begin(), mQueue.end(), isDownload);
    if (request.type == OnlineRequest::DOWNLOAD)
    {
        // One download of a level brings its latest table: a second one waiting adds nothing.
        for (auto it = downloads; it != mQueue.end(); ++it)
            if (it->level == request.level)
                return true;
    }
    else if (mQueue.size() >= MAX_QUEUED_REQUESTS && downloads != mQueue.end())
    {
        // A score can be posted only now, a table can be fetched again: the last download waiting
        // makes room, and is reported as failed.
        OnlineRequest dropped = mQueue.back();
        mQueue.pop_back();
        Log::error("Too many online high-score requests in queue, download for level '%s' dropped",
                   dropped.level.c_str());
        dropped.result = STATUS_FAILED;
        dropped.cause = QUEUE_FULL;
        mOnlineTable[dropped.level].status = STATUS_FAILED;
        mOnlineTable[dropped.level].cause = QUEUE_FULL;
        mFinished.push_back(dropped);
        downloads = std::find_if(mQueue.begin(), mQueue.end(), isDownload);
    }
    if (mQueue.size() >= MAX_QUEUED_REQUESTS)
    {
        Log::error("Too many online high-score requests in queue, request rejected");
        return false;
    }
    mQueue.insert(request.type == OnlineRequest::UPLOAD ? downloads : mQueue.end(), request);
    startNextRequest();
    return true;
}

std::string HighScoreManager::signScore(const std::string& gameId, const std::string& version,
                                        const HighScore& score, const std::string& key)
{
    MD5 md5;
    md5.add(gameId);
    md5.add(version);
    md5.add(score.level);
    md5.add(score.name);
    md5.add(StringUtil::toString(score.score));
    md5.add(score.custom);
    md5.add(key);
    md5.finalize();
    return md5.getChecksumHex();
}

void HighScoreManager::createUploadRequest(std::string& url, HTTPMessage& request,
                                           const HighScore& score) const
{
    const std::string gameId = StringUtil::toString(mGameId);
    const std::string version = StringUtil::versionNumberToString(mVersion);
    XMLElement root("highscore");
    root.createChild("gameid")->setValue(gameId);
    root.createChild("version")->setValue(version);
    root.createChild("level")->setValue(score.level);
    root.createChild("name")->setValue(score.name);
    root.createChild("score")->setValue(score.score);
    root.createChild("custom")->setValue(score.custom);
    // The service checks the texts as they stand in the document, where leading and trailing
    // blanks are gone; sign those, not the texts as the game gave them.
    HighScore written = score;
    written.level = root.getValue("level", "");
    written.name = root.getValue("name", "");
    written.custom = root.getValue("custom", "");
    root.createChild("checksum")->setValue(signScore(gameId, version, written, mKey));
    url = mServerUrl;
    request = HTTPMessage(root.toString());
    request.setHeader("Content-type", "application/xml");
}

void HighScoreManager::createDownloadRequest(std::string& url, HTTPMessage& request,
                                             const std::string& level) const
{
    HTTPQueryString query;
    query.setParameter("limit", static_cast<int>(mMaxPerLevel));
    url = mServerUrl + StringUtil::toString(mGameId) + "/" + encodePathSegment(level) + "?" + query.encode();
    request = HTTPMessage();
}

bool HighScoreManager::parseDownloadResponse(const HTTPMessage& reply, std::list<HighScore>& list)
{
    const std::string type = reply.getHeader("Content-type");
    const std::string expected = "application/xml";
    if (reply.hasHeader("Content-type") &&
        !HTTPMessage::equalsIgnoreCase(type.substr(0, expected.size()), expected))
    {
        Log::error("Unsupported high-score download response content type '%s'",
                   PeerText::forLog(type).c_str());
        return false;
    }
    XMLElement root("");
    if (root.parse(reply.getBody()) < 0 || root.getName() != "highscores")
    {
        Log::error("Failed to parse high-score download response: %s",
                   root.getName() == "highscores" || root.getName().empty()
                       ? PeerText::forLog(XMLElement::getLastError()).c_str()
                       : "root is not 'highscores'");
        return false;
    }
    for (const XMLElement* child = root.getChild("highscore"); child;
         child = root.getNextChild(child, "highscore"))
    {
        HighScore score = readHighScore(*child);
        list.push_back(score);
    }
    return true;
}

void HighScoreManager::startNextRequest()
{
    if (mReply || mQueue.empty())
        return;
    OnlineRequest request = mQueue.front();
    mQueue.pop_front();
    std::string url;
    HTTPMessage message;
    if (request.type == OnlineRequest::DOWNLOAD)
        createDownloadRequest(url, message, request.level);
    else
        createUploadRequest(url, message, request.score);
    std::shared_ptr<Reply> reply = std::make_shared<Reply>();
    mRequest = request;
    mReply = reply;
    // Without a thread the request fails, and is reported so at the next update.
    mJob.start([request, url, message, reply](NetworkJob::Control& control)
               { perform(request, url, message, control, *reply); },
               REQUEST_DEADLINE);
}

void HighScoreManager::perform(const OnlineRequest& request, const std::string& url,
                               const HTTPMessage& message, NetworkJob::Control& control, Reply& reply)
{
    Log::debug("High-score manager thread processing request (%d, '%s')", request.type,
               request.level.c_str());
    const bool download = request.type == OnlineRequest::DOWNLOAD;
    const char* const what = download ? "download" : "upload";
    HTTPClient client;
    HTTPMessage answer =
        client.send(url, download ? HTTPClient::GET : HTTPClient::POST, message, MAX_RESPONSE_SIZE, &control);
    if (answer.getStatus() == 0)
    {
        reply.cause = NO_ANSWER;
        Log::error("High-score %s for level '%s' failed: %s", what, request.level.c_str(), NO_ANSWER);
    }
    else if (answer.getStatus() < 200 || answer.getStatus() > 299)
    {
        reply.cause = "HTTP error " + std::to_string(answer.getStatus());
        Log::error("High-score %s for level '%s' failed with HTTP error %d ('%s')", what,
                   request.level.c_str(), answer.getStatus(), PeerText::forLog(answer.getBody()).c_str());
    }
    else if (!download)
    {
        reply.result = STATUS_AVAILABLE;
        Log::info("Uploaded new high-score %d for level '%s'", request.score.score, request.level.c_str());
    }
    else if (parseDownloadResponse(answer, reply.scores))
    {
        reply.result = STATUS_AVAILABLE;
        Log::debug("Downloaded %d high-scores for level '%s'", static_cast<int>(reply.scores.size()),
                   request.level.c_str());
    }
    else
        reply.cause = UNREADABLE_REPLY;
    // A cancelled request counts as failed, whatever came before.
    if (control.isCancelled())
    {
        reply.result = STATUS_FAILED;
        if (reply.cause.empty())
            reply.cause = NO_ANSWER;
    }
}

bool HighScoreManager::saveLocal(const HighScore* score, bool& entered)
{
    entered = false;
    if (mLocalFile.empty())
        return false;
    if (mLocalLocked)
    {
        mLastError = "High-score file '" + mLocalFile + "' could not be read and is not written over";
        Log::error(mLastError);
        return false;
    }
    // Held from the read to the rename, so that no other game's save falls in between.
    FileLock lock(mLocalFile);
    if (!lock.isLocked())
    {
        mLastError = "High-score file '" + mLocalFile + "' not written: " + lock.getError();
        Log::error(mLastError);
        return false;
    }
    TTable table;
    std::string cause;
    bool keptAside = false;
    switch (readLocal(table, cause))
    {
    case LOCAL_READ:
        break;
    case LOCAL_REFUSED:
        mLastError =
            "High-score file '" + mLocalFile + "' could not be read (" + cause + ") and is not written over";
        Log::error(mLastError);
        return false;
    case LOCAL_BROKEN:
        Log::error("High-score file '%s' unreadable at save: %s", mLocalFile.c_str(), cause.c_str());
        keepLocalAside(cause);
        if (mLocalLocked)
            return false;
        // The folder is never left without a table: the one this game knows takes its place.
        table = mLocalTable;
        keptAside = true;
        break;
    case LOCAL_MISSING:
        // Gone since this game read it (or never there): what this game knows is all there is.
        table = mLocalTable;
        break;
    }

    bool changed = keptAside;
    for (auto it = table.begin(); it != table.end();)
    {
        if (mRemovedLevels.count(levelOfKey(it->first)) != 0)
        {
            it = table.erase(it);
            changed = true;
        }
        else
            ++it;
    }
    const auto fileInto = [this, &table](const HighScore& filed)
    {
        LevelEntry& entry = table[filed.level];
        if (entry.count < mMaxPerLevel || (!entry.scores.empty() && filed.score > entry.scores.back().score))
        {
            insertScore(entry, filed);
            entry.status = STATUS_AVAILABLE;
            entry.time = now();
            return true;
        }
        if (entry.scores.empty())
            table.erase(filed.level);
        return false;
    };
    std::set<std::string> unsavedLevels;
    for (const HighScore& unsaved : mUnsaved)
        if (fileInto(unsaved))
        {
            unsavedLevels.insert(unsaved.level);
            changed = true;
        }
    if (score && fileInto(*score))
        entered = changed = true;

    if (changed)
    {
        XMLElement root("highscores");
        MD5 md5;
        for (const auto& level : table)
        {
            for (const HighScore& entry : level.second.scores)
            {
                XMLElement* element = root.createChild("highscore");
                element->createChild("level")->setValue(entry.level);
                element->createChild("name")->setValue(entry.name);
                element->createChild("score")->setValue(entry.score);
                element->createChild("custom")->setValue(entry.custom);
                element->createChild("timestamp")->setValue(StringUtil::toString(entry.timestamp));
                element->calculateChecksum(md5);
            }
        }
        md5.finalize();
        root.createChild("checksum")->setValue(md5.getChecksumHex());
        if (root.save(mLocalFile, true) < 0)
        {
            entered = false;
            mLastError = XMLElement::getLastError();
            Log::error("Error saving high-score file '%s': %s", mLocalFile.c_str(), mLastError.c_str());
            return false;
        }
    }
    mRemovedLevels.clear();
    mUnsaved.clear();
    mLocalTable.swap(table);
    if (mListener)
        for (const std::string& level : unsavedLevels)
            mListener->onHighScoresUpdate(level, false, STATUS_AVAILABLE);
    if (keptAside && mListener)
        mListener->onLocalHighScoresKeptAside(mLastError);
    return true;
}

HighScoreManager::LocalRead HighScoreManager::readLocal(TTable& table, std::string& cause) const
{
    cause = File::openFailure(mLocalFile);
    if (!cause.empty())
    {
        Log::error("High-score file '%s' cannot be opened: %s", mLocalFile.c_str(), cause.c_str());
        return LOCAL_REFUSED;
    }
    if (!File::fileExists(mLocalFile))
    {
        Log::debug("No high-score file '%s' yet", mLocalFile.c_str());
        return LOCAL_MISSING;
    }
    XMLElement root("");
    if (root.load(mLocalFile) < 0)
    {
        Log::error("Error loading high-score file '%s': %s", mLocalFile.c_str(),
                   XMLElement::getLastError().c_str());
        cause = "it does not read";
        return LOCAL_BROKEN;
    }
    MD5 md5;
    const int64_t loaded = now();
    for (const XMLElement* child = root.getChild("highscore"); child;
         child = root.getNextChild(child, "highscore"))
    {
        HighScore score = readHighScore(*child);
        LevelEntry& entry = table[score.level];
        entry.scores.push_back(score);
        entry.status = STATUS_AVAILABLE;
        entry.time = loaded;
        child->calculateChecksum(md5);
    }
    md5.finalize();
    if (md5.getChecksumHex() != root.getValue("checksum", ""))
    {
        Log::error("High-score file '%s' checksum mismatch", mLocalFile.c_str());
        table.clear();
        cause = "its checksum does not match";
        return LOCAL_BROKEN;
    }
    // A file written by hand may hold more or unsorted entries; the table keeps its rules.
    for (auto& level : table)
    {
        sortAndCut(level.second.scores);
        level.second.count = static_cast<unsigned int>(level.second.scores.size());
    }
    return LOCAL_READ;
}

bool HighScoreManager::loadLocal()
{
    std::string cause;
    switch (readLocal(mLocalTable, cause))
    {
    case LOCAL_READ:
        return true;
    case LOCAL_MISSING:
        return false;
    case LOCAL_REFUSED:
        mLocalLocked = true;
        mLastError = "High-scores could not be read (" + cause + ") and will not be saved in this run";
        return false;
    case LOCAL_BROKEN:
        keepLocalAside(cause);
        return false;
    }
    return false;
}

void HighScoreManager::keepLocalAside(const std::string& reason)
{
    const std::string kept = File::keepAside(mLocalFile);
    if (kept.empty())
    {
        mLocalLocked = true;
        mLastError = "High-scores unreadable (" + reason + ") and will not be saved in this run";
        return;
    }
    mLastError = "High-scores unreadable (" + reason + "), kept as '" + kept + "'";
}
} // namespace brix
