#pragma once
#include "game/application/listbrowser.h"
#include "game/level/version.h"
#include "network/matchmakerclient.h"
#include "network/networkjob.h"

#include <memory>
#include <string>
#include <vector>

namespace brix
{
class MessageDisplay;
}

namespace game
{
// The matches announced at the match maker, their names and info cleaned (PeerText) as they
// come and each shown in its own column of the row. Each refresh runs one query as a network job
// (the match maker's address is looked up there too) and cancels the one still running; update
// takes its result on the main thread, which never waits for the query.
class MatchBrowser : public ListBrowser
{
public:
    // Matches asked for per query, and the protocol version they must run.
    static const unsigned short MAX_MATCHES = 100;
    static const unsigned int PROTOCOL_VERSION = game::PROTOCOL_VERSION;
    // Bits of a match's flags word, as the hosting server announces them.
    static const unsigned int SLOTS_SHIFT = 28;
    static const unsigned int PLAYERS_SHIFT = 24;
    static const unsigned int PASSWORD_FLAG = 1u << 23;
    // Milliseconds one whole query may take.
    static const unsigned int QUERY_DEADLINE = 10000;

    MatchBrowser(unsigned int browserId, unsigned int itemsPerPage, unsigned int reserved);
    // Cancels a running query; never waits for it.
    ~MatchBrowser() override;

    // server is "host:port" of the match maker. Messages for the player go to the display
    // (not owned, may be null).
    void initialize(const std::string& server, unsigned short gameId, brix::MessageDisplay* display);

    void setPage(unsigned int page) override;
    std::string getItemTitle(unsigned int row) override;
    std::string getItemDescription(unsigned int row) override;
    // Cancels a running query and starts a new one at once.
    void refresh() override;
    void update() override;
    // The match of a row of the current page.
    const brix::MatchMakerClient::Match& getEntry(unsigned int row) const;
    int getListState() const { return mListState; }

private:
    // What a query hands back, read once its job has ended.
    struct Outcome
    {
        bool success = false;
        brix::NetworkJob::Failure failure = brix::NetworkJob::FAILURE_NONE;
        std::vector<brix::MatchMakerClient::Match> matches;
    };

    void report(const Outcome& outcome);

    std::string mServer;
    unsigned short mGameId = 0;
    bool mInitialized = false;
    brix::MessageDisplay* mDisplay = nullptr;
    std::vector<brix::MatchMakerClient::Match> mEntries;
    int mListState = STATE_READY;
    brix::NetworkJob mJob;
    // The running query's outcome, until update takes it.
    std::shared_ptr<Outcome> mOutcome;
};
} // namespace game
