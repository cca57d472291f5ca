#pragma once
#include "network/ftpclient.h"
#include "network/networkjob.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brix
{
// The shared-level browser's connection to the FTP level share: one job at a time (refresh the
// list from the server's "index", download a level, upload a level into "upload/") on a
// thread of its own. Nothing here waits for the network: a new job cancels the running one, and
// the caller polls isBusy once per update, then reads the result. A level is downloaded beside
// the local one, never over it: the caller checks it and puts it in place. The index is read
// into memory and parsed and cleaned on the job's thread; it never lands in the local folder.
//
// Index file: one shared file per line, five tokens separated by single blanks: file name,
// title, author, flags (bit 0 single player, bit 1 multiplayer) and upload time. A token may
// be quoted, with "" standing for one quote inside; an unquoted token may hold "" too, but no
// single quote.
class FileShare
{
public:
    struct FileInfo
    {
        std::string name;
        std::string title;
        std::string author;
        unsigned int flags = 0;
        unsigned int time = 0;
    };

    // A listing as the game shows it: names, titles and authors cleaned (PeerText).
    struct Listing
    {
        std::vector<FileInfo> files;
        // Shown names that stand for another name on the share and for none as they are.
        std::set<std::string> alteredNames;
        // True when the share lists more than the files kept.
        bool cut = false;
    };

    enum Result
    {
        RESULT_NONE = 0,
        RESULT_SUCCESS = 1,
        RESULT_CONNECTION_FAILED = 2,
        RESULT_TRANSFER_FAILED = 3,
        RESULT_INDEX_FAILED = 4,
        // A new job took the running one's place, or the caller cancelled it.
        RESULT_CANCELLED = 5,
        // A shared file larger than the set maximum (setMaxFileSize); nothing of it is written.
        RESULT_FILE_TOO_LARGE = 6
    };

    static constexpr const char* INDEX_FILE = "index";
    static constexpr const char* UPLOAD_DIRECTORY = "upload/";
    // File names longer than this, from the index or the caller, are refused.
    static constexpr unsigned int MAX_NAME_LENGTH = 128;
    // What a player can browse: the bytes of the index read, and the entries kept of it.
    static constexpr unsigned int MAX_INDEX_SIZE = 1024 * 1024;
    static constexpr unsigned int MAX_LISTED_FILES = 4096;
    // One deadline for a whole job, in milliseconds, however its replies trickle in.
    static constexpr unsigned int LISTING_DEADLINE = 30000;
    static constexpr unsigned int TRANSFER_DEADLINE = 60000;
    // A download of any file but the index is written under its local path with this suffix
    // added, a name no listing of the local files by their own suffix takes.
    static constexpr const char* DOWNLOAD_SUFFIX = ".download";

    // server is "host:port"; localDirectory is where downloads land and uploads are read.
    FileShare(const std::string& server, const std::string& remoteDirectory,
              const std::string& localDirectory);
    // Cancels a running job; never waits for it.
    ~FileShare();
    FileShare(const FileShare&) = delete;
    FileShare& operator=(const FileShare&) = delete;

    // Each cancels a running job and starts at once; false when the job could not start (also
    // for a name that is not a plain file name).
    bool refresh();
    bool download(const std::string& name);
    // Stored on the server as "upload/<name>#<suffix>" (without "#" for an empty suffix); a
    // name holding '#' is refused.
    bool upload(const std::string& name, const std::string& suffix);
    // Ends the running job at once with RESULT_CANCELLED; nothing when none runs.
    void cancel();

    // Shared files (not the index) larger than this many bytes are refused and not written
    // (RESULT_FILE_TOO_LARGE); FTPClient::MAX_DOWNLOAD_SIZE until set. Set it between jobs.
    void setMaxFileSize(unsigned int bytes) { mMaxFileSize = bytes; }
    // Titles and authors of a listing are cut to this many bytes; MAX_NAME_LENGTH until set.
    void setMaxTextSize(unsigned int bytes) { mMaxTextSize = bytes; }

    // Where the file of that name lives locally (uploads read it), and where a download of it
    // is written; the caller renames the download over the file or deletes it.
    std::string getLocalPath(const std::string& name) const { return mLocalDirectory + "/" + name; }
    std::string getDownloadPath(const std::string& name) const
    {
        return getLocalPath(name) + DOWNLOAD_SUFFIX;
    }

    bool isBusy();
    // RESULT_NONE while the job runs. None of these waits.
    Result getResult();
    // The reply with which the share turned down the last job's connection, login or transfer
    // (code and text, as the server sent them); empty when it did not or no share answered.
    std::string getRefusal();
    // Why the last job's network work failed, when the sockets could tell.
    NetworkJob::Failure getFailure();
    // The last listing fetched whole; null before the first. Shared, never copied.
    std::shared_ptr<const Listing> getListing();
    void getFileList(std::vector<FileInfo>& files);
    // Appends the entries that match the filter (see matches).
    void getFileList(const std::string& name, const std::string& title, const std::string& author,
                     unsigned int value, unsigned int mask, std::vector<FileInfo>& files);
    // True when the entry's flags AND mask equal value and its name, title and author contain the
    // given texts, ignoring case; an empty text matches everything.
    static bool matches(const FileInfo& info, const std::string& name, const std::string& title,
                        const std::string& author, unsigned int value, unsigned int mask);

    // True for a name that may be used as a local file name: no path separators, no "..",
    // no control characters, not empty and not too long.
    static bool isPlainFileName(const std::string& name);
    // Whether download and upload would take the name (and suffix); a refusal is logged. A
    // caller checks before it lets a running job go for a new one.
    static bool isDownloadName(const std::string& name);
    static bool isUploadName(const std::string& name, const std::string& suffix);
    // Reads index text; entries whose file name is not plain, and the index itself, are left
    // out, and at most MAX_LISTED_FILES kept (cut, when given, tells whether more were listed).
    // False (and files untouched) on a fault; name is used in the log lines.
    static bool parseIndex(const std::string& text, const std::string& name, std::vector<FileInfo>& files,
                           bool* cut = nullptr);

private:
    enum Job
    {
        JOB_IDLE = 0,
        JOB_DOWNLOAD = 1,
        JOB_UPLOAD = 2
    };
    struct Settings;
    struct Outcome;

    bool startJob(Job job, const std::string& fileName, const std::string& remoteName);
    // Takes the outcome of a job that has ended.
    void collect();
    // Runs on the job's thread; touches only what it is given.
    static void work(const Settings& settings, NetworkJob::Control& control, Outcome& outcome);
    static void clean(std::vector<FileInfo>& files, unsigned int maxTextSize, Listing& listing);
    static bool containsIgnoringCase(const std::string& text, const std::string& part);

    std::string mServer;
    std::string mRemoteDirectory;
    std::string mLocalDirectory;
    NetworkJob mJob;
    // The running job's outcome, until collect takes it.
    std::shared_ptr<Outcome> mOutcome;
    Result mResult = RESULT_NONE;
    std::string mRefusal;
    NetworkJob::Failure mFailure = NetworkJob::FAILURE_NONE;
    std::shared_ptr<const Listing> mListing;
    unsigned int mMaxFileSize = FTPClient::MAX_DOWNLOAD_SIZE;
    unsigned int mMaxTextSize = MAX_NAME_LENGTH;
};
} // namespace brix
