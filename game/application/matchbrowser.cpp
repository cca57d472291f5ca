/*
 * Lists the matches a match maker server announces and turns each one into a row title and
 * description for the paged list it extends. refresh runs a single query on a network job. The job
 * cleans every match's text and writes the list into a shared Outcome. update runs each frame on
 * the main thread, takes that Outcome once the job has ended, and report copies it into mEntries
 * and sets mListState. initialize must run before refresh does anything, and calling it again
 * drops any query still pending.
 */
#include "game/application/matchbrowser.h"

#include "engine/presentation/messagedisplay.h"
#include "toolkit/peertext.h"
#include "game/multiplayer/eventproxy.h"
#include "game/multiplayer/player.h"
#include "game/multiplayer/playermanager.h"
#include "network/networkaddress.h"
#include "toolkit/log.h"

#include <algorithm>

namespace game
{
MatchBrowser::MatchBrowser(unsigned int browserId, unsigned int itemsPerPage, unsigned int reserved)
    : ListBrowser(browserId, itemsPerPage, reserved)
{
}

MatchBrowser::~MatchBrowser() = default;

void MatchBrowser::initialize(const std::string& server, unsigned short gameId, brix::MessageDisplay* display)
{
    // Cancelling and clearing the pending outcome first keeps a query sent to the old server from
    // being reported once the server has changed.
    mJob.cancel();
    mOutcome.reset();
    mServer = server;
    mGameId = gameId;
    mInitialized = true;
    mDisplay = display;
}

void MatchBrowser::setPage(unsigned int page)
{
    ListBrowser::setPage(page);
    // The base class resets the page, and the item count is then given again from the entries so
    // the page range matches the list that is held.
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}

const brix::MatchMakerClient::Match& MatchBrowser::getEntry(unsigned int row) const
{
    // Maps the page row to an index into mEntries. at throws std::out_of_range when that index is
    // past the end.
    return mEntries.at(getEntryIndex(row));
}

std::string MatchBrowser::getItemTitle(unsigned int row)
{
    const brix::MatchMakerClient::Match& match = getEntry(row);
    // A host announces what it likes: no match has more seats than the game, nor more players
    // than seats.
    const unsigned int slots = std::min((match.flags >> SLOTS_SHIFT) & 15u, PlayerManager::MAX_PLAYERS);
    const unsigned int players = std::min((match.flags >> PLAYERS_SHIFT) & 15u, slots);
    return brix::PeerText::forColumn(match.name, Player::MAX_NAME_SIZE) + "|" +
           brix::PeerText::forColumn(match.info, EventProxy::MAX_LEVEL_NAME_SIZE) + "|" +
           std::to_string(players) + "/" + std::to_string(slots);
}

std::string MatchBrowser::getItemDescription(unsigned int row)
{
    const brix::MatchMakerClient::Match& match = getEntry(row);
    std::string description = "Host address " + match.address.toString();
    if (match.flags & PASSWORD_FLAG)
        description += ", password required";
    return description;
}

void MatchBrowser::refresh()
{
    if (!mInitialized)
        return;
    // The query cancelled is never reported, whether the new one starts or not.
    mJob.cancel();
    mOutcome.reset();
    // The job gets copies of the server and game id along with a shared pointer to the outcome. It
    // never touches the browser's members, so it can outlive a later refresh or initialize.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    const std::string server = mServer;
    const unsigned short gameId = mGameId;
    const bool started = mJob.start(
        [outcome, server, gameId](brix::NetworkJob::Control& control)
        {
            brix::MatchMakerClient client(brix::NetworkAddress(server), gameId);
            client.setControl(&control);
            // A query cut short by a cancel or by the deadline counts as failed, even if the
            // client returned true.
            outcome->success = client.getMatches("", 0, 0, PROTOCOL_VERSION, MAX_MATCHES, outcome->matches) &&
                               !control.isOver();
            // Any host announces what it likes: the name is typed into a field as long as a
            // player's name, and the info is the name of the level the host plays.
            for (brix::MatchMakerClient::Match& match : outcome->matches)
            {
                match.name = brix::PeerText::clean(match.name, Player::MAX_NAME_SIZE);
                match.info = brix::PeerText::clean(match.info, EventProxy::MAX_LEVEL_NAME_SIZE);
            }
            outcome->failure = control.getFailure();
        },
        QUERY_DEADLINE);
    // Entries from the last successful query stay in place and stay listed while the new query
    // runs.
    mListState = STATE_REFRESHING;
    if (!started)
    {
        // No thread: the query counts as failed at once.
        report(Outcome());
        return;
    }
    mOutcome = outcome;
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}

void MatchBrowser::update()
{
    // An outcome with no running job means the job has ended, so its fields can be read without
    // racing the thread.
    if (!mOutcome || mJob.isRunning())
        return;
    std::shared_ptr<Outcome> outcome;
    // Swapping mOutcome out first means each outcome is reported only once.
    outcome.swap(mOutcome);
    report(*outcome);
}

void MatchBrowser::report(const Outcome& outcome)
{
    if (outcome.success)
    {
        // Only a successful query replaces the entries. A failed one keeps the old list and marks
        // the list state as failed.
        mEntries = outcome.matches;
        brix::Log::debug("Received %d matches from matchmaker server", static_cast<int>(mEntries.size()));
        mListState = STATE_READY;
    }
    else
    {
        // describe may return an empty cause, and then the message is shown without the
        // parentheses.
        const std::string cause = brix::NetworkJob::describe(outcome.failure);
        const std::string text =
            cause.empty() ? "Online match listing failed" : "Online match listing failed (" + cause + ")";
        brix::Log::info("%s", text.c_str());
        if (mDisplay)
            mDisplay->writeMessage(text, true);
        mListState = STATE_FAILED;
    }
    setItemCount(static_cast<unsigned int>(mEntries.size()), mListState);
}
} // namespace game
