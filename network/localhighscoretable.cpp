/*
 * Keeps the local high-score table in memory and in one checksummed XML file that other running
 * games may also write. The constructor reads the file once; test, get and holds answer from
 * memory. remove changes memory at once and reaches the file, like the scores waiting in mUnsaved,
 * only with a successful save, which takes a file lock, reads the file again, merges, writes and
 * adopts the merged table. An unopenable file locks out writing for the run; an unreadable one is
 * kept aside.
 */
#include "network/localhighscoretable.h"

#include "toolkit/file.h"
#include "toolkit/filelock.h"
#include "toolkit/log.h"
#include "toolkit/md5.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

namespace brix
{
namespace
{
// The level of a table key "<level>@<revision>": the revision follows the last "@", since a level
// an earlier version listed may hold one in its name.
std::string levelOfKey(const std::string& key)
{
    return key.substr(0, key.rfind('@'));
}

bool sameScore(const HighScore& a, const HighScore& b)
{
    return a.level == b.level && a.name == b.name && a.score == b.score && a.timestamp == b.timestamp &&
           a.custom == b.custom;
}
} // namespace

LocalHighScoreTable::LocalHighScoreTable(const std::string& file, unsigned int maxPerLevel)
    : mFile(file), mMaxPerLevel(maxPerLevel)
{
    // An empty path keeps no file: the table stays empty, test always gives 0 and save always
    // fails.
    if (mFile.empty())
        return;
    std::string cause;
    switch (read(mTable, cause))
    {
    case READ:
    case MISSING:
        break;
    // From here every save fails with a message, leaving the file as it is.
    case REFUSED:
        mLocked = true;
        mLastError = "High-scores could not be read (" + cause + ") and will not be saved in this run";
        break;
    // The file is moved aside and the table starts empty; keepAside locks out saving instead when
    // the move fails.
    case BROKEN:
        keepAside(cause);
        break;
    }
}

HighScore LocalHighScoreTable::readEntry(const XMLElement& element)
{
    HighScore score;
    score.level = element.getValue("level", "");
    score.name = element.getValue("name", "");
    score.custom = element.getValue("custom", "");
    score.score = element.getValueAsInteger("score", 0);
    score.timestamp = StringUtil::stringToUInt(element.getValue("timestamp", ""));
    return score;
}

int LocalHighScoreTable::rank(const std::list<HighScore>& scores, unsigned int maxPerLevel, int score)
{
    // A score of 0 never ranks. The rank is one past every entry scoring at least as much, since
    // insert puts a tie after older entries: with 500, 300, 300 and room for five, 300 ranks 4.
    if (score == 0 || !enters(scores, maxPerLevel, score))
        return 0;
    int rank = 1;
    for (const HighScore& existing : scores)
    {
        if (existing.score < score)
            break;
        ++rank;
    }
    return rank;
}

bool LocalHighScoreTable::enters(const std::list<HighScore>& scores, unsigned int maxPerLevel, int score)
{
    // A full list is entered only by beating its lowest score strictly; with maxPerLevel 0 nothing
    // enters.
    return scores.size() < maxPerLevel || (!scores.empty() && score > scores.back().score);
}

void LocalHighScoreTable::insert(std::list<HighScore>& scores, unsigned int maxPerLevel,
                                 const HighScore& score)
{
    auto it = scores.begin();
    // Skips every entry scoring as much or more, so the list stays in descending order and ties
    // keep their arrival order; the lowest are dropped past maxPerLevel.
    while (it != scores.end() && it->score >= score.score)
        ++it;
    scores.insert(it, score);
    while (scores.size() > maxPerLevel)
        scores.pop_back();
}

void LocalHighScoreTable::sortAndCut(std::list<HighScore>& scores, unsigned int maxPerLevel)
{
    scores.sort([](const HighScore& a, const HighScore& b) { return a.score > b.score; });
    while (scores.size() > maxPerLevel)
        scores.pop_back();
}

int LocalHighScoreTable::test(const std::string& level, int score) const
{
    if (mFile.empty() || score == 0)
        return 0;
    auto it = mTable.find(level);
    return it == mTable.end() ? 1 : rank(it->second, mMaxPerLevel, score);
}

void LocalHighScoreTable::get(const std::string& level, std::list<HighScore>& list) const
{
    auto it = mTable.find(level);
    if (it != mTable.end())
        list = it->second;
}

bool LocalHighScoreTable::holds(const HighScore& score) const
{
    auto it = mTable.find(score.level);
    if (it == mTable.end())
        return false;
    for (const HighScore& entry : it->second)
        if (sameScore(entry, score))
            return true;
    return false;
}

int LocalHighScoreTable::remove(const std::string& level)
{
    int removed = 0;
    for (auto it = mTable.begin(); it != mTable.end();)
    {
        // levelOfKey makes "a@1" and "a@2" both count as level "a"; a key with no "@" is its own
        // level.
        if (levelOfKey(it->first) == level)
        {
            removed += static_cast<int>(it->second.size());
            it = mTable.erase(it);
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
    // Another game may have saved scores of the level since this one read the file.
    if (!mFile.empty())
        mRemovedLevels.insert(level);
    return removed;
}

bool LocalHighScoreTable::save(const HighScore* score, TSaved& saved)
{
    saved = TSaved();
    if (mFile.empty())
        return false;
    if (mLocked)
    {
        mLastError = "High-score file '" + mFile + "' could not be read and is not written over";
        Log::error(mLastError);
        return false;
    }
    // Held from the read to the rename, so that no other game's save falls in between.
    FileLock lock(mFile);
    if (!lock.isLocked())
    {
        mLastError = "High-score file '" + mFile + "' not written: " + lock.getError();
        Log::error(mLastError);
        return false;
    }
    TTable table;
    std::string cause;
    bool keptAside = false;
    // The file is read again under the lock so scores other games saved since the last read are
    // kept; its contents, not mTable, are the base of the merge.
    switch (read(table, cause))
    {
    case READ:
        break;
    case REFUSED:
        mLastError =
            "High-score file '" + mFile + "' could not be read (" + cause + ") and is not written over";
        Log::error(mLastError);
        return false;
    case BROKEN:
        Log::error("High-score file '%s' unreadable at save: %s", mFile.c_str(), cause.c_str());
        keepAside(cause);
        // keepAside sets mLocked when the file could not be moved, so nothing is written over it.
        if (mLocked)
            return false;
        // The folder is never left without a table: the one this game knows takes its place.
        table = mTable;
        keptAside = true;
        break;
    case MISSING:
        // Gone since this game read it (or never there): what this game knows is all there is.
        table = mTable;
        break;
    }

    // Writing happens only when something changed; a table kept aside is always rewritten so the
    // folder has one again.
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
        // operator[] creates an empty list for a new level; a score that does not enter erases it
        // again so no empty level is written.
        std::list<HighScore>& scores = table[filed.level];
        if (enters(scores, mMaxPerLevel, filed.score))
        {
            insert(scores, mMaxPerLevel, filed);
            return true;
        }
        if (scores.empty())
            table.erase(filed.level);
        return false;
    };
    std::set<std::string> filedLevels;
    for (const HighScore& unsaved : mUnsaved)
        if (fileInto(unsaved))
        {
            filedLevels.insert(unsaved.level);
            changed = true;
        }
    // The new score is filed after the waiting ones, so it ranks below any of them with an equal
    // score. Waiting scores that do not enter are dropped with mUnsaved below.
    const bool entered = score && fileInto(*score);
    changed = changed || entered;

    if (changed)
    {
        XMLElement root("highscores");
        MD5 md5;
        for (const auto& level : table)
        {
            for (const HighScore& entry : level.second)
            {
                XMLElement* element = root.createChild("highscore");
                element->createChild("level")->setValue(entry.level);
                element->createChild("name")->setValue(entry.name);
                element->createChild("score")->setValue(entry.score);
                element->createChild("custom")->setValue(entry.custom);
                element->createChild("timestamp")->setValue(StringUtil::toString(entry.timestamp));
                // The checksum runs over the entry elements in the order written, the same order
                // read follows when it verifies them.
                element->calculateChecksum(md5);
            }
        }
        md5.finalize();
        root.createChild("checksum")->setValue(md5.getChecksumHex());
        // On failure nothing is cleared: mTable, the removals and the waiting scores stay for the
        // next save.
        if (root.save(mFile, true) < 0)
        {
            mLastError = XMLElement::getLastError();
            Log::error("Error saving high-score file '%s': %s", mFile.c_str(), mLastError.c_str());
            return false;
        }
    }
    mRemovedLevels.clear();
    mUnsaved.clear();
    // The merged table, including other games' scores, becomes this game's table even when nothing
    // was written.
    mTable.swap(table);
    saved.entered = entered;
    saved.filedLevels.swap(filedLevels);
    // keepAside put its message in mLastError; it is handed on so the caller can tell the player
    // where the old file went.
    if (keptAside)
        saved.keptAside = mLastError;
    return true;
}

LocalHighScoreTable::Read LocalHighScoreTable::read(TTable& table, std::string& cause) const
{
    cause = File::openFailure(mFile);
    if (!cause.empty())
    {
        Log::error("High-score file '%s' cannot be opened: %s", mFile.c_str(), cause.c_str());
        return REFUSED;
    }
    if (!File::fileExists(mFile))
    {
        Log::debug("No high-score file '%s' yet", mFile.c_str());
        return MISSING;
    }
    XMLElement root("");
    if (root.load(mFile) < 0)
    {
        Log::error("Error loading high-score file '%s': %s", mFile.c_str(),
                   XMLElement::getLastError().c_str());
        cause = "it does not read";
        return BROKEN;
    }
    MD5 md5;
    for (const XMLElement* child = root.getChild("highscore"); child;
         child = root.getNextChild(child, "highscore"))
    {
        HighScore score = readEntry(*child);
        table[score.level].push_back(score);
        child->calculateChecksum(md5);
    }
    md5.finalize();
    // The checksum covers the entries in file order, so reordered, edited or missing entries fail
    // here and the whole table is dropped.
    if (md5.getChecksumHex() != root.getValue("checksum", ""))
    {
        Log::error("High-score file '%s' checksum mismatch", mFile.c_str());
        table.clear();
        cause = "its checksum does not match";
        return BROKEN;
    }
    // A file written by hand may hold more or unsorted entries; the table keeps its rules.
    for (auto& level : table)
        sortAndCut(level.second, mMaxPerLevel);
    return READ;
}

void LocalHighScoreTable::keepAside(const std::string& reason)
{
    const std::string kept = File::keepAside(mFile);
    if (kept.empty())
    {
        mLocked = true;
        mLastError = "High-scores unreadable (" + reason + ") and will not be saved in this run";
        return;
    }
    mLastError = "High-scores unreadable (" + reason + "), kept as '" + kept + "'";
}
} // namespace brix
