#pragma once
#include "network/highscore.h"

#include <list>
#include <map>
#include <set>
#include <string>

namespace brix
{
class XMLElement;

// The high scores kept on this computer: the best of every level, in an XML file sealed with an
// MD5 checksum. Games sharing one user folder share the file: each save reads it again under the
// writers' lock and files into it, so that no game's scores are written over by another's. A
// file that does not read or verify is kept aside beside it and the table starts anew; one that
// cannot be opened at all is never written over. Main thread only.
class LocalHighScoreTable
{
public:
    // What a save did besides filing its score.
    struct TSaved
    {
        // The score given to the save is in the table now.
        bool entered = false;
        // Levels that took scores whose earlier save had failed.
        std::set<std::string> filedLevels;
        // The file found unreadable and kept aside, and where it went; empty when it was not.
        std::string keptAside;
    };

    // An empty file keeps no table: nothing is ranked, filed or saved. The file is read at once;
    // getLastError then says what went wrong with it.
    LocalHighScoreTable(const std::string& file, unsigned int maxPerLevel);

    bool isKept() const { return !mFile.empty(); }
    // The 1-based rank the score would take; 0 when it would not enter (or no table is kept). A
    // level without scores takes any score but 0.
    int test(const std::string& level, int score) const;
    // Replaces list with the level's scores, best first; leaves it for a level without any.
    void get(const std::string& level, std::list<HighScore>& list) const;
    // The score is in the table as it was last written.
    bool holds(const HighScore& score) const;
    // Files score (when given) with the removals and the scores whose save failed, into the file
    // as it stands now. False when the file could not be written (getLastError says why): the
    // table stays as it was, and what waited still waits.
    bool save(const HighScore* score, TSaved& saved);
    // A filed score whose save failed: written with the next save that succeeds.
    void keepUnsaved(const HighScore& score) { mUnsaved.push_back(score); }
    // Removes the level in all its revisions ("<level>@<revision>", the revision after the last
    // "@") from the table, and from the file with the next save; returns how many scores went.
    int remove(const std::string& level);
    // Something waits for a save that succeeds: removals, or scores whose save failed.
    bool hasUnsaved() const { return !mRemovedLevels.empty() || !mUnsaved.empty(); }
    // Why the file was not read at start, or the last save failed, in words for the player.
    const std::string& getLastError() const { return mLastError; }

    // Rank, insertion and order shared with the online table: best first, ties in the order they
    // came, at most maxPerLevel.
    static int rank(const std::list<HighScore>& scores, unsigned int maxPerLevel, int score);
    static bool enters(const std::list<HighScore>& scores, unsigned int maxPerLevel, int score);
    static void insert(std::list<HighScore>& scores, unsigned int maxPerLevel, const HighScore& score);
    static void sortAndCut(std::list<HighScore>& scores, unsigned int maxPerLevel);
    // One "highscore" element, as both the file and the service's replies hold it.
    static HighScore readEntry(const XMLElement& element);

private:
    typedef std::map<std::string, std::list<HighScore>> TTable;

    enum Read
    {
        READ,
        MISSING,
        // Something is there that cannot be opened: the player's, never written over.
        REFUSED,
        // It opens but does not read or verify; cause says why.
        BROKEN
    };

    // Reads the file into table, each level's scores sorted and cut to the table's size.
    Read read(TTable& table, std::string& cause) const;
    // Moves an unreadable file out of the way, so that the next save does not replace it.
    void keepAside(const std::string& reason);

    std::string mFile;
    unsigned int mMaxPerLevel;
    TTable mTable;
    // Levels removed from the table and not yet from the file.
    std::set<std::string> mRemovedLevels;
    // Scores filed when the next took their place, whose save failed.
    std::list<HighScore> mUnsaved;
    // The file is there but could not be opened: it is not written in this run.
    bool mLocked = false;
    std::string mLastError;
};
} // namespace brix
