/*
 * Keeps a local high-score table and per-level copies of online tables, with at most one pending
 * score waiting for a player's name. add makes a score pending; finalize saves it locally through
 * fileHere and saveLocal and may queue an upload through post, recording the outcome in mFiled
 * under the score's id. Online requests wait in mQueue, uploads ahead of downloads, and run one at
 * a time in mJob. perform fills a Reply shared with the job, and update collects it, refreshes
 * mOnlineTable and starts the next request. Listener notices for finished requests, including
 * failures recorded in mFinished, are sent only from update, so the owner must call it repeatedly.
 */
#include "network/highscoremanager.h"

#include "network/httpclient.h"
#include "network/httpmessage.h"
#include "network/httpquerystring.h"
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
const char* const UNREACHED = "the service could not be reached";
// Given both to uploads refused by a full queue and to downloads dropped to make room.
const char* const QUEUE_FULL = "too many requests waiting";
const char* const UNREADABLE_REPLY = "the service's reply does not read";

// Seconds since the epoch; a table's fetch time of 0 means it was never fetched.
int64_t now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Percent-encodes a level name for a request path; "@" of a revision stays readable.
std::string encodePathSegment(const std::string& text)
{
    // Text between '@' signs is encoded piece by piece: "my level@2" becomes the encoding of "my
    // level", then '@', then the encoding of "2".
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
    : mLocal(localFile, maxPerLevel), mServerUrl(serverUrl), mGameId(gameId), mMaxPerLevel(maxPerLevel),
      mKey(key), mVersion(version), mHasPending(false), mPendingUpload(false),
      mLastError(mLocal.getLastError()), mListener(nullptr), mUploadEnabled(true)
{
    if (!mServerUrl.empty() && mServerUrl.back() != '/')
        mServerUrl += '/';
}

HighScoreManager::~HighScoreManager() = default;

// Always returns true. An earlier pending score is first finalized under whatever name it already
// has; without a name, finalize fails and the score goes to the local table's unsaved list instead
// of being lost.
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
            mLocal.keepUnsaved(mPendingScore);
        }
    }
    mPendingScore = score;
    mPendingUpload = upload;
    mPendingTried = false;
    // The id links the pending score to its mFiled entry and to its upload request.
    mPendingId = mNextId++;
    mHasPending = true;
    return true;
}

// Empty names are ignored, so the score keeps any name it already had.
void HighScoreManager::setPendingName(const std::string& name)
{
    if (mHasPending && !name.empty())
        mPendingScore.name = name;
}

// True while an upload is running (mReply is set and the current request is an upload) or any
// upload is queued.
bool HighScoreManager::isPosting() const
{
    const auto isUpload = [](const OnlineRequest& request) { return request.type == OnlineRequest::UPLOAD; };
    return (mReply && isUpload(mRequest)) || std::any_of(mQueue.begin(), mQueue.end(), isUpload);
}

// A non-empty name replaces the stored one; otherwise the name from add or setPendingName is used.
// With nothing pending this succeeds without doing anything.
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
    // A score tried again after a failed save keeps what became of its post.
    if (!mPendingTried)
    {
        // The oldest scores go, unless their post is still to be told.
        for (auto it = mFiled.begin(); mFiled.size() >= MAX_FILED_SCORES && it != mFiled.end();)
            it = it->post == POST_ON_ITS_WAY || it->post == POST_QUEUED ? std::next(it) : mFiled.erase(it);
        mFiled.emplace_back();
        mFiled.back().id = mPendingId;
    }
    mPendingTried = true;
    TFiledScore& filed = mFiled.back();
    filed.score = mPendingScore;
    const bool kept = fileHere(filed);
    // The post goes ahead even when the local save failed. post clears mPendingUpload, so a later
    // retry never queues the score twice.
    post(filed);
    if (!kept)
    {
        Log::error("High-score %d for level '%s' not saved, kept pending: %s", mPendingScore.score,
                   mPendingScore.level.c_str(), mLastError.c_str());
        return false;
    }
    mPendingScore = HighScore();
    mHasPending = false;
    return true;
}

// Returns true without writing when the score does not qualify and nothing is unsaved; otherwise
// it writes the file, with the score only if it qualifies.
bool HighScoreManager::fileHere(TFiledScore& filed)
{
    filed.savedHere = false;
    filed.keptOut = false;
    // A score that does not make the table as this game knows it is not saved; a removal or a
    // score still waiting for its save goes with the next score that is.
    const bool qualifies = mLocal.test(mPendingScore.level, mPendingScore.score) > 0;
    filed.forHere = qualifies;
    if (!qualifies && !mLocal.hasUnsaved())
        return true;
    if (!saveLocal(qualifies ? &mPendingScore : nullptr, filed.savedHere))
        return false;
    // The table as the file held it when saved may be full of better scores.
    filed.keptOut = qualifies && !filed.savedHere;
    return true;
}

// A null score saves only unsaved changes. The listener hears of each level whose scores were
// filed, of entries kept aside, and of the score's own level.
bool HighScoreManager::saveLocal(const HighScore* score, bool& entered)
{
    entered = false;
    LocalHighScoreTable::TSaved saved;
    if (!mLocal.save(score, saved))
    {
        mLastError = mLocal.getLastError();
        return false;
    }
    entered = saved.entered;
    if (!mListener)
        return true;
    for (const std::string& level : saved.filedLevels)
        mListener->onHighScoresUpdate(level, false, STATUS_AVAILABLE);
    if (!saved.keptAside.empty())
        mListener->onLocalHighScoresKeptAside(saved.keptAside);
    // The level's table was read again: it changed even when the score did not enter it.
    if (score)
        mListener->onHighScoresUpdate(score->level, false, STATUS_AVAILABLE);
    return true;
}

void HighScoreManager::post(TFiledScore& filed)
{
    // Nothing is posted without a service URL, with uploads disabled, or when this score was not
    // asked to go or has already been posted.
    if (mServerUrl.empty() || !mUploadEnabled || !mPendingUpload)
        return;
    // The post is queued only once, however often the score is filed again.
    mPendingUpload = false;
    OnlineRequest request;
    request.type = OnlineRequest::UPLOAD;
    request.level = mPendingScore.level;
    request.score = mPendingScore;
    request.id = filed.id;
    // A score that cannot go is reported as a failed upload, never dropped in silence; so is one
    // that the online table, not read, cannot tell to go.
    auto it = mOnlineTable.find(request.level);
    if (it == mOnlineTable.end() || it->second.time == 0)
        request.cause = "online table not read: " + getOnlineHighScoresFailure(request.level);
    else if (!LocalHighScoreTable::enters(it->second.scores, mMaxPerLevel, mPendingScore.score))
        return;
    else
    {
        // Queued, it goes on its way as soon as it is the request in progress.
        filed.post = POST_QUEUED;
        if (!addOnlineRequest(request))
            request.cause = QUEUE_FULL;
    }
    filed.cause = request.cause;
    if (request.cause.empty())
        return;
    // Added to mFinished, the failure reaches the listener at the next update just like a finished
    // upload.
    filed.post = POST_FAILED;
    request.result = STATUS_FAILED;
    mFinished.push_back(request);
}

const HighScoreManager::TFiledScore& HighScoreManager::getLastScore() const
{
    // With no filed scores, a default-constructed entry is returned.
    static const TFiledScore none;
    return mFiled.empty() ? none : mFiled.back();
}

const HighScoreManager::TFiledScore* HighScoreManager::getFiledScore(unsigned int id) const
{
    for (const TFiledScore& filed : mFiled)
        if (filed.id == id)
            return &filed;
    return nullptr;
}

HighScoreManager::TFiledScore* HighScoreManager::findFiled(unsigned int id)
{
    // Casting away const is allowed because this overload is called only on a non-const object.
    return const_cast<TFiledScore*>(getFiledScore(id));
}

std::vector<unsigned int> HighScoreManager::getPostingScores() const
{
    std::vector<unsigned int> ids;
    for (const TFiledScore& filed : mFiled)
        if (filed.post == POST_QUEUED || filed.post == POST_ON_ITS_WAY)
            ids.push_back(filed.id);
    return ids;
}

int HighScoreManager::testLocalHighScore(const std::string& level, int score)
{
    return mLocal.test(level, score);
}

// Returns 0 without a service, with uploads disabled, for a zero score, or when the level's table
// was never fetched successfully (time 0). Otherwise it returns the score's rank in the cached
// online table.
int HighScoreManager::testOnlineHighScore(const std::string& level, int score)
{
    if (mServerUrl.empty() || !mUploadEnabled || score == 0)
        return 0;
    auto it = mOnlineTable.find(level);
    if (it == mOnlineTable.end() || it->second.time == 0)
    {
        Log::error("High-scores not available for level '%s', new score ignored", level.c_str());
        return 0;
    }
    return LocalHighScoreTable::rank(it->second.scores, mMaxPerLevel, score);
}

HighScoreManager::Status HighScoreManager::getLocalHighScores(const std::string& level,
                                                              std::list<HighScore>& list)
{
    mLocal.get(level, list);
    return STATUS_AVAILABLE;
}

// An unknown level leaves list untouched and gives STATUS_NONE. A known level gives the scores of
// its last successful fetch, even while the status is pending or failed.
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
    // For a failed fetch this is the reply's cause, or QUEUE_FULL when the download was dropped.
    return it->second.cause;
}

unsigned int HighScoreManager::getOnlineHighScoresAge(const std::string& level)
{
    int64_t time = 0;
    auto it = mOnlineTable.find(level);
    if (it != mOnlineTable.end())
        time = it->second.time;
    // For a level never fetched, time is 0, so the age is the whole epoch time, a huge value.
    return static_cast<unsigned int>(now() - time);
}

// The listener is told in every case. A download already waiting counts as queued, so the status
// still becomes pending.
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
    const int removed = mLocal.remove(level);
    Log::info("Removed %d high-scores for level '%s' (all revisions)", removed, level.c_str());
    return saveUnsaved();
}

// Writes only when something is unsaved and the table is kept; otherwise it succeeds without
// writing.
bool HighScoreManager::saveUnsaved()
{
    bool entered = false;
    return !mLocal.hasUnsaved() || !mLocal.isKept() || saveLocal(nullptr, entered);
}

void HighScoreManager::update()
{
    std::list<OnlineRequest> finished;
    // mReply stays set from the start of a request until its job stops, so this is where a
    // finished request is collected.
    if (mReply && !mJob.isRunning())
    {
        OnlineRequest request = mRequest;
        request.result = mReply->result;
        request.unanswered = mReply->unanswered;
        request.cause = mReply->cause;
        if (request.type == OnlineRequest::DOWNLOAD)
        {
            // A failed download updates only the status and cause; the old scores and their time
            // remain.
            LevelEntry& entry = mOnlineTable[request.level];
            entry.status = request.result;
            entry.cause = request.cause;
            if (request.result == STATUS_AVAILABLE)
            {
                // Sorted, cut to mMaxPerLevel and time-stamped, the reply replaces the table only
                // on success.
                LocalHighScoreTable::sortAndCut(mReply->scores, mMaxPerLevel);
                entry.scores.swap(mReply->scores);
                entry.time = now();
            }
        }
        mFinished.push_back(request);
        mReply.reset();
        // The next request starts before the listener is told, so the queue keeps moving whatever
        // the callbacks do.
        startNextRequest();
    }
    // Swapped out first, so callbacks that queue requests, and failures added during the loop, go
    // into a fresh mFinished and are reported at the next update.
    finished.swap(mFinished);
    for (const OnlineRequest& request : finished)
    {
        if (request.type != OnlineRequest::UPLOAD)
        {
            if (mListener)
                mListener->onHighScoresUpdate(request.level, true, request.result);
            continue;
        }
        // Success gives POST_DONE; an upload sent without an answer may still have arrived and
        // gives POST_UNCONFIRMED; anything else gives POST_FAILED.
        const Post result = request.result == STATUS_AVAILABLE ? POST_DONE
                            : request.unanswered               ? POST_UNCONFIRMED
                                                               : POST_FAILED;
        if (TFiledScore* filed = findFiled(request.id))
        {
            filed->post = result;
            filed->cause = request.cause;
        }
        if (mListener)
            mListener->onHighScoreUpload(request.level, result, request.cause);
    }
}

// Returns true when the request is queued or a download of the same level is already waiting, and
// false when the queue stays full. A queued request may start at once.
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
        // The level's table now reports the drop through getOnlineHighScoresFailure.
        mOnlineTable[dropped.level].status = STATUS_FAILED;
        mOnlineTable[dropped.level].cause = QUEUE_FULL;
        mFinished.push_back(dropped);
        downloads = std::find_if(mQueue.begin(), mQueue.end(), isDownload);
    }
    // A download into a full queue, or an upload into a queue full of uploads, is refused.
    if (mQueue.size() >= MAX_QUEUED_REQUESTS)
    {
        Log::error("Too many online high-score requests in queue, request rejected");
        return false;
    }
    // An upload goes in before the first download and after any earlier uploads, so uploads keep
    // their order.
    mQueue.insert(request.type == OnlineRequest::UPLOAD ? downloads : mQueue.end(), request);
    startNextRequest();
    return true;
}

// An MD5 over the fields and the key, in this fixed order; changing the order or any field changes
// every checksum.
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

// The XML document is posted to the base URL itself, signed over the values the document holds.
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

// A reply without Content-type is accepted; one with it must start with application/xml in any
// case, so "application/xml; charset=utf-8" passes. Only highscore children of a highscores root
// are read, and they are appended to list.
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
        // The parser's error is shown only when the root was not recognised at all; a wrong root
        // name is reported as such.
        Log::error("Failed to parse high-score download response: %s",
                   root.getName() == "highscores" || root.getName().empty()
                       ? PeerText::forLog(XMLElement::getLastError()).c_str()
                       : "root is not 'highscores'");
        return false;
    }
    for (const XMLElement* child = root.getChild("highscore"); child;
         child = root.getNextChild(child, "highscore"))
    {
        HighScore score = LocalHighScoreTable::readEntry(*child);
        list.push_back(score);
    }
    return true;
}

void HighScoreManager::startNextRequest()
{
    // Only one request runs at a time; the next starts when update has collected the reply.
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
    if (request.type == OnlineRequest::UPLOAD)
        if (TFiledScore* filed = findFiled(request.id))
            filed->post = POST_ON_ITS_WAY;
    // Without a thread the request fails, and is reported so at the next update.
    mJob.start([request, url, message, reply](NetworkJob::Control& control)
               { perform(request, url, message, control, *reply); },
               REQUEST_DEADLINE);
}

// Runs on the job's thread and touches only its arguments. It turns the HTTP outcome into the
// reply's result, cause and unanswered flag; result is set only on success.
void HighScoreManager::perform(const OnlineRequest& request, const std::string& url,
                               const HTTPMessage& message, NetworkJob::Control& control, Reply& reply)
{
    Log::debug("High-score manager thread processing request (%d, '%s')", request.type,
               request.level.c_str());
    const bool download = request.type == OnlineRequest::DOWNLOAD;
    const char* const what = download ? "download" : "upload";
    HTTPClient client;
    bool sent = false;
    HTTPMessage answer = client.send(url, download ? HTTPClient::GET : HTTPClient::POST, message,
                                     MAX_RESPONSE_SIZE, &control, &sent);
    // Status 0 on an upload that was never sent means the service surely lacks it, so this is a
    // plain failure, not an unconfirmed one.
    if (answer.getStatus() == 0 && !download && !sent)
    {
        // The service never had the post: it failed, whatever the service would have said.
        reply.cause = UNREACHED;
        Log::error("High-score %s for level '%s' failed: %s", what, request.level.c_str(), UNREACHED);
    }
    else if (answer.getStatus() == 0)
    {
        reply.cause = NO_ANSWER;
        // An upload that was sent but not answered may have arrived, so it is flagged unanswered.
        reply.unanswered = !download;
        Log::error(download ? "High-score %s for level '%s' failed: %s"
                            : "High-score %s for level '%s' not confirmed: %s",
                   what, request.level.c_str(), NO_ANSWER);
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
        {
            reply.cause = NO_ANSWER;
            reply.unanswered = !download && sent;
        }
    }
}

} // namespace brix
