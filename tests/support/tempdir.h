#pragma once
#include <string>
#include <vector>

namespace test
{
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object dies.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // The path of a file inside the folder.
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// A full disk, played by a file size limit for this process while the object lives: a write
// past limit bytes fails with "File too large" instead of ending the process.
class FullDisk
{
public:
    explicit FullDisk(unsigned long limit);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    unsigned long mPrevious;
    void (*mPreviousHandler)(int);
};

// A file whose mode this thread must obey while the object lives, as a player must obey the
// mode of a file another user left: the mode is set and, when the tests run as root, so is the
// thread's power to read and write past it taken away. Both come back when the object dies.
class RestrictedFile
{
public:
    RestrictedFile(const std::string& path, unsigned mode);
    ~RestrictedFile();
    RestrictedFile(const RestrictedFile&) = delete;
    RestrictedFile& operator=(const RestrictedFile&) = delete;

private:
    std::string mPath;
    unsigned mMode = 0;
    // The thread's effective capabilities before, when they were changed.
    bool mDropped = false;
    unsigned mEffective = 0;
};

// A file without read permission, which this thread may not open.
class UnreadableFile : public RestrictedFile
{
public:
    explicit UnreadableFile(const std::string& path) : RestrictedFile(path, 0) {}
};

// A file this thread may read and not write, as one that root left is to a player.
class ReadOnlyFile : public RestrictedFile
{
public:
    explicit ReadOnlyFile(const std::string& path) : RestrictedFile(path, 0444) {}
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes a whole file, replacing it at once (never seen half written).
void writeFile(const std::string& path, const std::string& content);
// The names of the files in the folder that end in ".tmp", sorted: what writers left behind.
std::vector<std::string> temporariesIn(const std::string& folder);
// The path of a file in the source tree (tests run from the source root).
std::string sourcePath(const std::string& relative);
} // namespace test
