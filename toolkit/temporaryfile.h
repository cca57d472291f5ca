#pragma once
#include <cstdio>
#include <string>

namespace brix
{
// Writes a file the safe way: everything goes to a temporary file of this writer's own beside
// the target, "<path>.<random>.tmp", created exclusively and locked while it is written; only
// commit() puts it in place, after it is on disk, by renaming it over the old file and syncing
// the folder. Until then, and whenever something fails, the old file stays whole; an
// uncommitted temporary is removed. Writers of one file never share a temporary: each commit
// that succeeds leaves exactly its writer's bytes, and the last one wins.
class TemporaryFile
{
public:
    static const char* const SUFFIX;
    // Random characters (letters and digits) between the target's name and SUFFIX.
    static constexpr unsigned RANDOM_LENGTH = 6;
    // Names tried before giving up when each is taken already.
    static constexpr unsigned MAX_ATTEMPTS = 100;

    explicit TemporaryFile(const std::string& path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // False when the temporary file could not be created; errno tells why.
    bool isOpen() const { return mFile != nullptr; }
    // The open temporary file, for writers that stream into it; null when not open.
    std::FILE* get() const { return mFile; }
    const std::string& getTemporaryPath() const { return mTemporaryPath; }

    // Appends bytes; false (and remembered) when they do not all reach the file.
    bool write(const void* data, std::size_t size);
    // Flushes, syncs and renames over the target, then syncs the folder so that the rename
    // outlives a crash (where the folder cannot be synced, the file is in place all the same).
    // False when any step before the rename or any earlier write failed; errno then tells why,
    // and the target is untouched.
    bool commit();
    // After a failed commit: true when the file was written whole but could not be renamed.
    bool renameFailed() const { return mRenameFailed; }

    // True for the name of a temporary the game's writers leave behind when they end without
    // committing (a crash): "<name>.xml.<RANDOM_LENGTH letters or digits>.tmp" (or ".png.", or
    // ".download."), or the fixed "<name>.xml.tmp" and "<name>.png.tmp" that earlier versions
    // wrote. The game writes no other kind of file, so any other name is the player's.
    static bool isTemporaryName(const std::string& name);
    // Removes the files of the folder (not its subfolders) whose names are temporaries', that no
    // writer holds open now and that were last changed LEFTOVER_AGE seconds ago or longer (a
    // writer locks its temporary only just after creating it). Returns how many went; failures
    // are logged.
    static unsigned removeLeftovers(const std::string& folder);
    static constexpr unsigned LEFTOVER_AGE = 60;

private:
    void discard();

    std::string mPath;
    std::string mTemporaryPath;
    std::FILE* mFile = nullptr;
    bool mFailed = false;
    bool mRenameFailed = false;
};
} // namespace brix
