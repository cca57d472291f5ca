#pragma once
#include "network/networkjob.h"

#include <memory>
#include <string>

namespace brix
{
// Asks the update service, as a network job, whether a newer version of the game exists.
// Request: GET <url><channel>?message=1&version=<major.minor.patch>. Reply: an XML document
// with root "update" and the children "version", "url" and "message". Main thread only; nothing
// here waits for the check.
class UpdateChecker
{
public:
    // Larger replies are refused.
    static constexpr unsigned int MAX_RESPONSE_SIZE = 64 * 1024;
    // Milliseconds one whole check may take.
    static constexpr unsigned int CHECK_DEADLINE = 15000;
    // The one HTTP status whose body is taken as the answer.
    static constexpr unsigned int HTTP_OK = 200;

    // A "/" is appended to a non-empty url that does not end with one.
    UpdateChecker(const std::string& url, unsigned int channel, unsigned int currentVersion);
    // Cancels a running check; never waits for it.
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Cancels a running check and starts a new one; false when the thread did not start.
    bool check();
    bool isBusy();
    // 0 when the last check failed or is still running.
    unsigned int getVersion();
    std::string getDownloadURL();
    std::string getMessage();

    // The request address for the current settings.
    std::string getRequestURL() const;

    // False for an address holding a backslash, a blank or a control character, which a web
    // browser reads otherwise than it is written (a backslash as a slash): an answer naming such
    // a download address is refused whole.
    static bool isPlainAddress(const std::string& address);

private:
    // What a check hands back, read once its job has ended.
    struct Answer
    {
        bool parsed = false;
        unsigned int version = 0;
        std::string downloadURL;
        std::string message;
    };

    // Runs on the job's thread; touches only what it is given.
    static void execute(const std::string& requestURL, unsigned int currentVersion,
                        NetworkJob::Control& control, Answer& answer);
    // Takes the answer of a check that has ended.
    void collect();

    std::string mURL;
    unsigned int mChannel;
    unsigned int mCurrentVersion;
    NetworkJob mJob;
    std::shared_ptr<Answer> mAnswer;
    unsigned int mVersion;
    std::string mDownloadURL;
    std::string mMessage;
};
} // namespace brix
