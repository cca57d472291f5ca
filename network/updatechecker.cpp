/*
 * Runs a version check on a network job's thread and hands the result back to the main thread
 * through a shared Answer. check clears the last result, builds the request address and starts the
 * job with a lambda that holds its own copies of the address, the version and the Answer, so the
 * job never touches this object. Each getter first calls collect, which copies the Answer into the
 * members once the job has stopped and then drops it. isBusy is therefore true only while an
 * Answer is still waiting to be collected.
 */
#include "network/updatechecker.h"

#include "network/httpclient.h"
#include "network/httpquerystring.h"
#include "toolkit/log.h"
#include "toolkit/peertext.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

namespace brix
{
UpdateChecker::UpdateChecker(const std::string& url, unsigned int channel, unsigned int currentVersion)
    : mURL(url), mChannel(channel), mCurrentVersion(currentVersion), mVersion(0)
{
    // getRequestURL puts the channel number straight after mURL, so without the slash a base
    // "updates" and channel 3 would give "updates3" instead of "updates/3".
    if (!mURL.empty() && mURL.back() != '/')
        mURL += '/';
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::check()
{
    // The cancelled job keeps its own reference to its Answer, so once mAnswer is reset here
    // nothing it still writes is ever read.
    mJob.cancel();
    mAnswer.reset();
    mVersion = 0;
    mDownloadURL.clear();
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    const std::string requestURL = getRequestURL();
    const unsigned int currentVersion = mCurrentVersion;
    if (!mJob.start([requestURL, currentVersion, answer](NetworkJob::Control& control)
                    { execute(requestURL, currentVersion, control, *answer); },
                    CHECK_DEADLINE))
        return false;
    // mAnswer is set only after the job has started, so a failed start leaves isBusy false and the
    // version and download address cleared.
    mAnswer = answer;
    return true;
}

void UpdateChecker::collect()
{
    // Nothing is taken while the job runs, because execute may still be writing the Answer. A
    // failed check still releases the Answer but leaves the version and download address as check
    // cleared them.
    if (!mAnswer || mJob.isRunning())
        return;
    if (mAnswer->parsed)
    {
        mVersion = mAnswer->version;
        mDownloadURL = mAnswer->downloadURL;
        mMessage = mAnswer->message;
    }
    mAnswer.reset();
}

bool UpdateChecker::isBusy()
{
    collect();
    return mAnswer != nullptr;
}

unsigned int UpdateChecker::getVersion()
{
    collect();
    return mVersion;
}

std::string UpdateChecker::getDownloadURL()
{
    collect();
    return mDownloadURL;
}

std::string UpdateChecker::getMessage()
{
    collect();
    return mMessage;
}

std::string UpdateChecker::getRequestURL() const
{
    HTTPQueryString query;
    query.setParameter("version", StringUtil::versionNumberToString(mCurrentVersion));
    query.setParameter("message", 1);
    // The channel becomes the last path segment, and the query carries the current version and
    // message=1.
    return mURL + StringUtil::toString(mChannel) + "?" + query.encode();
}

bool UpdateChecker::isPlainAddress(const std::string& address)
{
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7f || c == '\\')
            return false;
    return true;
}

void UpdateChecker::execute(const std::string& requestURL, unsigned int currentVersion,
                            NetworkJob::Control& control, Answer& answer)
{
    Log::debug("Update checker thread starting (%08X)", currentVersion);
    HTTPClient client;
    HTTPMessage response =
        client.send(requestURL, HTTPClient::GET, HTTPMessage(), MAX_RESPONSE_SIZE, &control);

    // Only the service's own answer counts: an error page or a redirection may carry any body.
    XMLElement root("");
    bool parsed = false;
    // When the job recorded no failure the description is empty, and the no-answer message then
    // has no bracketed cause.
    const std::string cause = NetworkJob::describe(control.getFailure());
    if (response.getStatus() == 0)
        Log::error("Version check failed: no answer from '%s'%s", PeerText::forLog(requestURL).c_str(),
                   cause.empty() ? "" : (" (" + cause + ")").c_str());
    else if (response.getStatus() != HTTP_OK)
        Log::error("Version check failed with HTTP error %u ('%s')", response.getStatus(),
                   PeerText::forLog(response.getBody()).c_str());
    else if (root.parse(response.getBody()) < 0)
        Log::error("Failed to parse version check response: %s",
                   PeerText::forLog(XMLElement::getLastError()).c_str());
    else if (root.getName() != "update")
        Log::error("Failed to parse version check response: root element '%s' is not 'update'",
                   PeerText::forLog(root.getName()).c_str());
    else if (!isPlainAddress(root.getValue("url", "")))
        Log::error("Version check response refused: download address '%s' holds a backslash, a blank or "
                   "a control character",
                   PeerText::forLog(root.getValue("url", "")).c_str());
    else
        parsed = true;

    // A check cancelled in the meantime writes nothing, so its Answer stays unparsed even if a
    // valid reply arrived.
    if (parsed && !control.isCancelled())
    {
        answer.version = StringUtil::versionStringToNumber(root.getValue("version", ""));
        answer.downloadURL = root.getValue("url", "");
        answer.message = root.getValue("message", "");
        answer.parsed = true;
    }
}
} // namespace brix
