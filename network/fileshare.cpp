/*
 * Runs one FTP job at a time for the level share on a NetworkJob thread, and turns the share's
 * index text into a listing. startJob copies all a job needs into a Settings value and a fresh
 * Outcome shared with the thread; work fills that Outcome and touches nothing else. The caller's
 * side keeps only the pointer. collect copies the Outcome into the m-fields once the job no longer
 * runs, and every getter calls collect first, so polling any getter is what picks up a finished
 * job. cancel drops the pointer, so a thread that ends late writes into an Outcome nobody reads.
 */
#include "network/fileshare.h"

#include "toolkit/log.h"
#include "toolkit/peertext.h"

#include <cctype>
#include <sstream>

namespace brix
{
namespace
{
// Only the first five tokens of a line are read; anything after them is ignored. A line with fewer
// fails the whole index.
const unsigned int INDEX_TOKENS = 5;

// Reads one token at position; false with position at the fault.
bool readToken(const std::string& line, std::size_t& position, std::string& token)
{
    token.clear();
    // A quoted token runs to its closing quote, with "" as one quote: "a ""b""" gives a "b". The
    // closing quote must be followed by a blank or the line's end.
    if (position < line.size() && line[position] == '"')
    {
        for (++position; position < line.size(); ++position)
        {
            if (line[position] != '"')
            {
                token += line[position];
                continue;
            }
            if (position + 1 < line.size() && line[position + 1] == '"')
            {
                token += '"';
                ++position;
                continue;
            }
            ++position;
            return position == line.size() || line[position] == ' ';
        }
        // The line ended inside the quotes.
        return false;
    }
    // An unquoted token stops at a blank and leaves position on it. "" adds one quote (ab""c gives
    // ab"c), and a lone quote fails.
    while (position < line.size() && line[position] != ' ')
    {
        if (line[position] == '"')
        {
            if (position + 1 >= line.size() || line[position + 1] != '"')
                return false;
            ++position;
        }
        token += line[position++];
    }
    return true;
}

// Reads only the leading digits: "12x" gives 12, and "", "-3" or "x" give 0. Values past 32 bits
// clamp to 0xFFFFFFFF, checked at each digit so the 64-bit sum never overflows.
unsigned int toUnsigned(const std::string& token)
{
    unsigned long long value = 0;
    for (char c : token)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + static_cast<unsigned int>(c - '0');
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return static_cast<unsigned int>(value);
}
} // namespace

// What a job needs, copied when it starts.
struct FileShare::Settings
{
    Job job = JOB_IDLE;
    std::string server;
    std::string remoteDirectory;
    std::string fileName;
    // Where the file lives locally, and where a download of it is written.
    std::string localPath;
    std::string downloadPath;
    std::string remoteName;
    unsigned int maxFileSize = 0;
    unsigned int maxTextSize = 0;
};

// What a job hands back; written by its thread, read once the job has ended.
struct FileShare::Outcome
{
    Result result = RESULT_NONE;
    std::string refusal;
    NetworkJob::Failure failure = NetworkJob::FAILURE_NONE;
    std::shared_ptr<const Listing> listing;
};

FileShare::FileShare(const std::string& server, const std::string& remoteDirectory,
                     const std::string& localDirectory)
    : mServer(server), mRemoteDirectory(remoteDirectory), mLocalDirectory(localDirectory)
{
}

FileShare::~FileShare() = default;

bool FileShare::refresh()
{
    return download(INDEX_FILE);
}

bool FileShare::download(const std::string& name)
{
    // The same name serves as the local file name (paths) and the name on the share.
    return startJob(JOB_DOWNLOAD, name, name);
}

bool FileShare::upload(const std::string& name, const std::string& suffix)
{
    if (!isUploadName(name, suffix))
        return false;
    // upload("lvl", "v2") sends the remote name "lvl#v2", which work places under UPLOAD_DIRECTORY
    // as "upload/lvl#v2".
    return startJob(JOB_UPLOAD, name, suffix.empty() ? name : name + "#" + suffix);
}

bool FileShare::isDownloadName(const std::string& name)
{
    if (isPlainFileName(name))
        return true;
    Log::error("Refusing file share name '%s'", PeerText::forLog(name.substr(0, MAX_NAME_LENGTH)).c_str());
    return false;
}

bool FileShare::isUploadName(const std::string& name, const std::string& suffix)
{
    // An empty suffix passes; slashes and line breaks in it are refused.
    if (suffix.find_first_of("/\\\r\n") != std::string::npos)
    {
        Log::error("Invalid file share upload suffix");
        return false;
    }
    // The server splits "<name>#<suffix>" at the first '#': a '#' in the name would file the
    // level under a shorter name.
    if (name.find('#') != std::string::npos)
    {
        Log::error("Refusing file share upload name '%s'", name.substr(0, MAX_NAME_LENGTH).c_str());
        return false;
    }
    return isDownloadName(name);
}

bool FileShare::startJob(Job job, const std::string& fileName, const std::string& remoteName)
{
    // The name is checked before cancel, so a refused name leaves the running job going.
    if (!isDownloadName(fileName))
        return false;
    // If mJob.start then fails, the old job is already cancelled and the fields report
    // RESULT_CANCELLED.
    cancel();
    Settings settings;
    settings.job = job;
    settings.server = mServer;
    settings.remoteDirectory = mRemoteDirectory;
    settings.fileName = fileName;
    settings.localPath = getLocalPath(fileName);
    settings.downloadPath = getDownloadPath(fileName);
    settings.remoteName = remoteName;
    settings.maxFileSize = mMaxFileSize;
    settings.maxTextSize = mMaxTextSize;
    // Captured by the lambda and kept in mOutcome, so the Outcome lives as long as either side
    // holds it.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // Only the index download gets the shorter LISTING_DEADLINE.
    const bool listing = job == JOB_DOWNLOAD && fileName == INDEX_FILE;
    if (!mJob.start([settings, outcome](NetworkJob::Control& control) { work(settings, control, *outcome); },
                    listing ? LISTING_DEADLINE : TRANSFER_DEADLINE))
        return false;
    // Set only once the job has started, so isBusy stays false after a failed start. The results
    // are cleared so getResult reads RESULT_NONE while the job runs.
    mOutcome = outcome;
    mResult = RESULT_NONE;
    mRefusal.clear();
    mFailure = NetworkJob::FAILURE_NONE;
    return true;
}

void FileShare::cancel()
{
    if (!mJob.isRunning())
        return;
    Log::info("File share job cancelled");
    mJob.cancel();
    // Without its Outcome, collect has nothing to take from the cancelled thread, and the fields
    // set here stand.
    mOutcome.reset();
    mResult = RESULT_CANCELLED;
    mRefusal.clear();
    mFailure = NetworkJob::FAILURE_CANCELLED;
}

void FileShare::collect()
{
    // A running job's Outcome may still be written, so it is left alone until the thread is done.
    if (!mOutcome || mJob.isRunning())
        return;
    mResult = mOutcome->result;
    mRefusal = mOutcome->refusal;
    mFailure = mOutcome->failure;
    // A job that fetched no listing keeps the previous listing in place.
    if (mOutcome->listing)
        mListing = mOutcome->listing;
    mOutcome.reset();
}

bool FileShare::isBusy()
{
    collect();
    // After collect, mOutcome is non-null only while a job still runs.
    return mOutcome != nullptr;
}

FileShare::Result FileShare::getResult()
{
    collect();
    return mResult;
}

std::string FileShare::getRefusal()
{
    collect();
    return mRefusal;
}

NetworkJob::Failure FileShare::getFailure()
{
    collect();
    return mFailure;
}

std::shared_ptr<const FileShare::Listing> FileShare::getListing()
{
    collect();
    return mListing;
}

void FileShare::getFileList(std::vector<FileInfo>& files)
{
    collect();
    if (mListing)
        files = mListing->files;
    else
        files.clear();
}

void FileShare::getFileList(const std::string& name, const std::string& title, const std::string& author,
                            unsigned int value, unsigned int mask, std::vector<FileInfo>& files)
{
    collect();
    // Appends without clearing files; with no listing yet, files is left as it was.
    if (!mListing)
        return;
    for (const FileInfo& info : mListing->files)
        if (matches(info, name, title, author, value, mask))
            files.push_back(info);
}

bool FileShare::matches(const FileInfo& info, const std::string& name, const std::string& title,
                        const std::string& author, unsigned int value, unsigned int mask)
{
    // With mask 1 and value 1, only single-player entries pass. Mask 0 with value 0 passes every
    // flag, and a value with bits outside the mask never matches.
    return (info.flags & mask) == value && containsIgnoringCase(info.name, name) &&
           containsIgnoringCase(info.title, title) && containsIgnoringCase(info.author, author);
}

bool FileShare::containsIgnoringCase(const std::string& text, const std::string& part)
{
    if (part.empty())
        return true;
    auto lower = [](std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

void FileShare::work(const Settings& settings, NetworkJob::Control& control, Outcome& outcome)
{
    const Job job = settings.job;
    Log::debug("File share thread starting (%d, '%s')", job, PeerText::forLog(settings.fileName).c_str());
    Result result = RESULT_SUCCESS;
    const bool index = job == JOB_DOWNLOAD && settings.fileName == INDEX_FILE;
    std::string text;
    bool cut = false;

    FTPClient client;
    client.setControl(&control);
    // Logs in as user "ftp" with an empty password.
    if (!client.connect(settings.server, "ftp", ""))
        result = RESULT_CONNECTION_FAILED;
    else if (index)
    {
        if (!client.changeDirectory(settings.remoteDirectory) ||
            !client.getText(settings.remoteName, text, MAX_INDEX_SIZE, cut))
            result = RESULT_TRANSFER_FAILED;
    }
    else if (job == JOB_DOWNLOAD)
    {
        if (!client.changeDirectory(settings.remoteDirectory) ||
            !client.getFile(settings.remoteName, settings.downloadPath, settings.maxFileSize))
            result = client.isFileTooLarge() ? RESULT_FILE_TOO_LARGE : RESULT_TRANSFER_FAILED;
        else
            Log::debug("File '%s' downloaded", PeerText::forLog(settings.fileName).c_str());
    }
    else if (job == JOB_UPLOAD)
    {
        if (!client.changeDirectory(settings.remoteDirectory) ||
            !client.putFile(settings.localPath, std::string(UPLOAD_DIRECTORY) + settings.remoteName))
            result = RESULT_TRANSFER_FAILED;
        else
            Log::debug("File '%s' uploaded", settings.fileName.c_str());
    }
    // The reply with which the share turned a command down, the cause a player can act on.
    if (result != RESULT_SUCCESS)
        outcome.refusal = client.getRefusal();
    // The refusal is read before disconnecting.
    client.disconnect();

    if (index && result == RESULT_SUCCESS)
    {
        // Of an index cut short, the line the cut went through is not read.
        if (cut)
            text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        std::vector<FileInfo> files;
        bool more = false;
        if (parseIndex(text, INDEX_FILE, files, &more))
        {
            std::shared_ptr<Listing> listing = std::make_shared<Listing>();
            clean(files, settings.maxTextSize, *listing);
            // A listing counts as cut both when the byte limit stopped the read and when the entry
            // cap did.
            listing->cut = cut || more;
            outcome.listing = listing;
        }
        else
            result = RESULT_INDEX_FAILED;
    }
    // Checked last, so a job cancelled after its transfer finished still reports RESULT_CANCELLED
    // and hands back no listing.
    if (control.isCancelled())
    {
        result = RESULT_CANCELLED;
        outcome.listing.reset();
    }
    outcome.result = result;
    outcome.failure = control.getFailure();
}

void FileShare::clean(std::vector<FileInfo>& files, unsigned int maxTextSize, Listing& listing)
{
    // Names that clean to themselves are collected here. Any altered name that equals one of them
    // is then removed, so alteredNames keeps only shown names that no entry carries as they are.
    std::set<std::string> plainNames;
    for (FileInfo& entry : files)
    {
        const std::string name = PeerText::clean(entry.name, MAX_NAME_LENGTH);
        (name == entry.name ? plainNames : listing.alteredNames).insert(name);
        entry.name = name;
        entry.title = PeerText::clean(entry.title, maxTextSize);
        entry.author = PeerText::clean(entry.author, maxTextSize);
    }
    for (const std::string& name : plainNames)
        listing.alteredNames.erase(name);
    // The cleaned entries move into the listing without a copy.
    listing.files.swap(files);
}

bool FileShare::isPlainFileName(const std::string& name)
{
    // ".." anywhere is refused, so "a..b" fails too; "." alone fails as well.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || name == "." || name.find("..") != std::string::npos)
        return false;
    for (char c : name)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass.
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

bool FileShare::parseIndex(const std::string& text, const std::string& name, std::vector<FileInfo>& files,
                           bool* cut)
{
    if (cut)
        *cut = false;
    std::vector<FileInfo> parsed;
    std::istringstream in(text);
    std::string line;
    // Starts at -1 so logged line numbers count from 0.
    int lineNumber = -1;
    while (std::getline(in, line))
    {
        ++lineNumber;
        // Takes the CR off CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Checked only when another non-empty line is due, so an index of exactly MAX_LISTED_FILES
        // kept entries is not marked cut. Skipped entries do not count toward the cap.
        if (parsed.size() == MAX_LISTED_FILES)
        {
            Log::info("File share index '%s' lists more than the %u files kept", name.c_str(),
                      MAX_LISTED_FILES);
            if (cut)
                *cut = true;
            break;
        }
        std::string tokens[INDEX_TOKENS];
        std::size_t position = 0;
        for (unsigned int i = 0; i < INDEX_TOKENS; ++i)
        {
            // Consumes the one blank before each token after the first. On a fault, position gives
            // the logged column.
            bool separated = i == 0 || (position < line.size() && line[position++] == ' ');
            if (!separated || !readToken(line, position, tokens[i]))
            {
                Log::error("File share index file '%s' parsing failed (on line %d column %d)", name.c_str(),
                           lineNumber, static_cast<int>(position));
                // One malformed line fails the whole index, and files stays as it was.
                return false;
            }
        }
        if (!isPlainFileName(tokens[0]))
        {
            Log::error("File share index file '%s' names an unsafe file on line %d, entry skipped",
                       name.c_str(), lineNumber);
            // An unsafe name skips only its own entry.
            continue;
        }
        // The share's own index is no level.
        if (tokens[0] == INDEX_FILE)
            continue;
        FileInfo info;
        info.name = tokens[0];
        info.title = tokens[1];
        info.author = tokens[2];
        info.flags = toUnsigned(tokens[3]);
        info.time = toUnsigned(tokens[4]);
        parsed.push_back(info);
    }
    // files is replaced only once every line has parsed.
    files.swap(parsed);
    Log::debug("Parsed file share index '%s' with %d files", name.c_str(), static_cast<int>(files.size()));
    return true;
}
} // namespace brix
