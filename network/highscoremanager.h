#pragma once
#include "network/highscore.h"
#include "network/localhighscoretable.h"
#include "network/networkjob.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brix
{
class HTTPMessage;

// The best scores of every level in two tables: the local one (LocalHighScoreTable) and an online
// one, downloaded from the high-score web service. A score is added while playing (add) and filed
// when the player's name is known (finalize); one that makes the online table is posted, signed
// with an MD5 over its fields and the key. What became of the scores filed, here and online, is
// kept for whoever must tell the player (getFiledScore), each under the id add gave it.
// Downloads and uploads run one at a time as network jobs, each started when the one before it
// is taken; their results reach the online table and the listener from update(), which the game
// calls once per frame on its main thread. Nothing here waits for a request.
//
// Service: GET <serverUrl><gameId>/<level>?limit=<maxPerLevel> answers "highscores" with
// "highscore" children (level, name, score, custom, timestamp); POST <serverUrl> takes
// "highscore" with gameid, version, level, name, score, custom and checksum.
class HighScoreManager
{
public:
    enum Status
    {
        STATUS_NONE = 0,
        STATUS_PENDING = 1,
        STATUS_AVAILABLE = 2,
        STATUS_FAILED = 3
    };

    // What became of a score's post to the service.
    enum Post
    {
        // Not to go online: no service, posts disabled, or not good enough for the online table.
        POST_NONE = 0,
        // Sent, or being sent, and not answered yet.
        POST_ON_ITS_WAY = 1,
        POST_DONE = 2,
        // It did not go (or did not reach the service whole), or the service refused it.
        POST_FAILED = 3,
        // Sent whole and never answered: the service may hold it or not.
        POST_UNCONFIRMED = 4,
        // Waiting in the queue behind another request: it has not left this game.
        POST_QUEUED = 5
    };

    // A score finalize took, whether it is in the local table, and what became of its post.
    struct TFiledScore
    {
        // The id add gave the score; never 0.
        unsigned int id = 0;
        HighScore score;
        // It makes the local table, and is to be saved there.
        bool forHere = false;
        bool savedHere = false;
        // The file, read again to save it, held better scores (another game's) that fill the
        // table: saved without it.
        bool keptOut = false;
        Post post = POST_NONE;
        // Why the post failed or is not confirmed.
        std::string cause;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onHighScoresUpdate(const std::string& level, bool online, Status status) = 0;
        // result is POST_DONE, POST_FAILED or POST_UNCONFIRMED; cause says in a few words why it
        // did not go, empty when it went.
        virtual void onHighScoreUpload(const std::string& level, Post result, const std::string& cause) {}
        // A save found the local file unreadable and kept it aside; the table this game knows
        // was written in its place. message says so, and where the old file went.
        virtual void onLocalHighScoresKeptAside(const std::string& message) {}
    };

    // One level of the online table.
    struct LevelEntry
    {
        std::list<HighScore> scores;
        Status status = STATUS_NONE;
        // Seconds since 1970 when the table was downloaded; 0 = never.
        int64_t time = 0;
        // Why the last download failed.
        std::string cause;
    };

    struct OnlineRequest
    {
        enum Type
        {
            DOWNLOAD = 0,
            UPLOAD = 1
        };
        Type type = DOWNLOAD;
        // Tells one upload from another.
        unsigned int id = 0;
        std::string level;
        HighScore score;
        Status result = STATUS_NONE;
        // A failed upload was sent whole and not answered.
        bool unanswered = false;
        // Why a failed request failed.
        std::string cause;
    };

    // Requests waiting for the thread. Uploads wait ahead of downloads, and a download waits
    // once per level; an upload finding the queue full takes the place of the last download.
    static constexpr unsigned int MAX_QUEUED_REQUESTS = 4;
    // Largest reply taken from the service.
    static constexpr unsigned int MAX_RESPONSE_SIZE = 4096;
    // Milliseconds one whole request may take.
    static constexpr unsigned int REQUEST_DEADLINE = 15000;
    // Filed scores kept for getFiledScore besides those whose post is queued or on its way.
    static constexpr unsigned int MAX_FILED_SCORES = 8;

    // An empty localFile keeps no local table, an empty serverUrl no online one. The local
    // file is read at once: one that does not read or verify is kept aside beside it and the
    // table starts empty; one that cannot be opened at all is never written over by this
    // manager. getLastError then says what happened.
    HighScoreManager(const std::string& localFile, const std::string& serverUrl, unsigned int gameId,
                     unsigned int maxPerLevel, const std::string& key, unsigned int version);
    // Cancels a request in progress; never waits for it.
    ~HighScoreManager();
    HighScoreManager(const HighScoreManager&) = delete;
    HighScoreManager& operator=(const HighScoreManager&) = delete;

    // Remembers the score until finalize; upload says whether it may go online. A score still
    // waiting is filed first under its name; one whose save fails then is kept unsaved and
    // written with the next save that succeeds. Always true.
    bool add(const HighScore& score, bool upload);
    // The name the waiting score is filed under when no other is given; an empty name changes
    // nothing.
    void setPendingName(const std::string& name);
    // Files the pending score under name (an empty name keeps the name given to add). False
    // when the local table could not be saved (getLastError says why): the table stays as it
    // was and the score stays pending for the next finalize. The upload is queued only once;
    // one that cannot be queued, or cannot be tested against an online table that was not
    // read, is reported as failed from the next update.
    bool finalize(const std::string& name);
    // A score was added and not yet filed.
    bool hasPendingScore() const { return mHasPending; }
    // The name the waiting score is filed under when no other is given.
    const std::string& getPendingName() const { return mPendingScore.name; }
    // The waiting score, and the id it is filed under (getFiledScore); 0 without one.
    const HighScore& getPendingScore() const { return mPendingScore; }
    unsigned int getPendingId() const { return mHasPending ? mPendingId : 0; }
    // A post is queued or on its way; its result comes from a later update.
    bool isPosting() const;
    // The last score finalize took, and what became of it so far.
    const TFiledScore& getLastScore() const;
    // The score filed under id, and what became of it so far; null for one not filed, or filed
    // before the last MAX_FILED_SCORES and not posting any more.
    const TFiledScore* getFiledScore(unsigned int id) const;
    // The ids of the filed scores whose post is queued or on its way, oldest first.
    std::vector<unsigned int> getPostingScores() const;
    // The 1-based rank the score would take; 0 when it would not enter the table.
    int testLocalHighScore(const std::string& level, int score);
    int testOnlineHighScore(const std::string& level, int score);
    // Replaces list with the level's local entries; always STATUS_AVAILABLE.
    Status getLocalHighScores(const std::string& level, std::list<HighScore>& list);
    // Replaces list with the level's online entries; STATUS_NONE (list untouched) for a level
    // never asked for.
    Status getOnlineHighScores(const std::string& level, std::list<HighScore>& list);
    // Why the level's online table is not available, in a few words for the player.
    std::string getOnlineHighScoresFailure(const std::string& level) const;
    // Seconds since the level's online table was fetched; the current time for one never fetched.
    unsigned int getOnlineHighScoresAge(const std::string& level);
    // Queues a download of the level's online table and tells the listener it is pending; a
    // download refused by a full queue is told with the table's status as it stands.
    void refresh(const std::string& level);
    // Removes the local tables of the level in all its revisions ("<level>@<revision>", the
    // revision after the last "@"). False when the file could not be saved (getLastError says
    // why); the next save that succeeds writes the table without them, or saveUnsaved.
    bool removeLocalHighScores(const std::string& level);
    // Writes the removals and the filed scores whose save failed. False when there are such and
    // the file could not be saved again (getLastError says why).
    bool saveUnsaved();
    // Why the local file was not read at start, or the last save failed, in words for the player.
    const std::string& getLastError() const { return mLastError; }
    // Takes the finished online request, starts the next and reports finished requests to the
    // listener. Main thread only.
    void update();
    void setListener(Listener* listener) { mListener = listener; }
    void setUploadEnabled(bool enabled) { mUploadEnabled = enabled; }

    // The request for one upload or download.
    void createUploadRequest(std::string& url, HTTPMessage& request, const HighScore& score) const;
    void createDownloadRequest(std::string& url, HTTPMessage& request, const std::string& level) const;
    // The entries of a download reply in reply order.
    static bool parseDownloadResponse(const HTTPMessage& reply, std::list<HighScore>& list);
    // The upload signature: MD5 hex of gameid, version, level, name, score, custom and key.
    static std::string signScore(const std::string& gameId, const std::string& version,
                                 const HighScore& score, const std::string& key);

private:
    typedef std::map<std::string, LevelEntry> TTable;

    // What a request hands back, read once its job has ended.
    struct Reply
    {
        Status result = STATUS_FAILED;
        bool unanswered = false;
        std::list<HighScore> scores;
        // Why the request failed; told to the player for an upload.
        std::string cause;
    };

    // Starts the first queued request when none is in progress.
    void startNextRequest();
    // Runs on the request's job thread; touches only what it is given.
    static void perform(const OnlineRequest& request, const std::string& url, const HTTPMessage& message,
                        NetworkJob::Control& control, Reply& reply);
    // Files the pending score into the local table (or only what waits there, when it does not
    // make it) and tells the listener what changed. False when the save failed.
    bool fileHere(TFiledScore& filed);
    // Saves what waits in the local table; tells the listener what changed.
    bool saveLocal(const HighScore* score, bool& entered);
    // Queues the pending score's post when it makes the online table as this game read it, or
    // reports it as failed when it cannot go.
    void post(TFiledScore& filed);
    TFiledScore* findFiled(unsigned int id);
    bool addOnlineRequest(const OnlineRequest& request);

    LocalHighScoreTable mLocal;
    std::string mServerUrl;
    unsigned int mGameId;
    unsigned int mMaxPerLevel;
    std::string mKey;
    unsigned int mVersion;
    HighScore mPendingScore;
    bool mHasPending;
    bool mPendingUpload;
    // finalize has taken the pending score before: its post stays as it was.
    bool mPendingTried = false;
    unsigned int mPendingId = 0;
    unsigned int mNextId = 1;
    // The scores filed, oldest first: the last MAX_FILED_SCORES, and every one still posting.
    std::list<TFiledScore> mFiled;
    std::string mLastError;
    TTable mOnlineTable;
    std::list<OnlineRequest> mQueue;
    std::list<OnlineRequest> mFinished;
    NetworkJob mJob;
    // The request in progress and what it hands back; null when none is.
    std::shared_ptr<Reply> mReply;
    OnlineRequest mRequest;
    Listener* mListener;
    bool mUploadEnabled;
};
} // namespace brix
