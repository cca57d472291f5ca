#include "toolkit/temporaryfile.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The names in the folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(TemporaryFile, ReplacesTheTargetOnlyOnCommit)
{
    test::TempDir dir;
    const std::string path = dir.file("level.xml");
    test::writeFile(path, "old");
    {
        brix::TemporaryFile file(path);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.write("new", 3));
        EXPECT_EQ(test::readFile(path), "old");
        const std::string temporary = file.getTemporaryPath();
        EXPECT_EQ(temporary.rfind(path + ".", 0), 0u) << temporary;
        EXPECT_TRUE(brix::TemporaryFile::isTemporaryName(temporary.substr(dir.path().size() + 1)));
        // Dropped without commit: the old file stays and the temporary goes.
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"level.xml"});
    EXPECT_EQ(test::readFile(path), "old");

    brix::TemporaryFile file(path);
    EXPECT_TRUE(file.write("new", 3));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"level.xml"});
    EXPECT_FALSE(file.commit()) << "a second commit has nothing to put in place";
}

// Two writers of one file (two games on one user folder) each write a temporary of their own:
// each commit leaves exactly its writer's bytes, and the last one wins.
TEST(TemporaryFile, WritersOfOneFileNeverShareATemporary)
{
    test::TempDir dir;
    const std::string path = dir.file("highscores.xml");
    brix::TemporaryFile first(path);
    brix::TemporaryFile second(path);
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    EXPECT_NE(first.getTemporaryPath(), second.getTemporaryPath());
    EXPECT_TRUE(first.write("AAAA", 4));
    EXPECT_TRUE(first.commit());
    EXPECT_EQ(test::readFile(path), "AAAA");
    EXPECT_TRUE(second.write("BB", 2));
    EXPECT_EQ(test::readFile(path), "AAAA");
    EXPECT_TRUE(second.commit());
    EXPECT_EQ(test::readFile(path), "BB");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"highscores.xml"});
}

TEST(TemporaryFile, FailsWithoutTouchingTheTarget)
{
    test::TempDir dir;
    brix::TemporaryFile missing(dir.file("no/such/folder/file"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.write("x", 1));
    EXPECT_FALSE(missing.commit());

    // A folder in the target's place cannot be replaced by a file.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directories(folder + "/inside");
    brix::TemporaryFile file(folder);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.renameFailed());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
}

// What a crash left behind goes at the next start: the game's own temporaries, today's and the
// fixed ones of earlier versions, but never one a running writer holds, nor one so new that its
// writer may not have locked it yet, nor anything else.
TEST(TemporaryFile, RemovesLeftoversThatNoWriterHolds)
{
    test::TempDir dir;
    const std::time_t old = std::time(nullptr) - brix::TemporaryFile::LEFTOVER_AGE - 2;
    const utimbuf times{old, old};
    for (const char* name : {"configuration.xml.Ab3dE9.tmp", "screenshot-1.png.tmp", "levels.xml.tmp",
                             "notes.tmp", "level.xml", "a.xml.Ab3d.tmp", "a.xml.Ab-dE9.tmp", ".Ab3dE9.tmp",
                             "notes.backup.tmp", "clip.mp4.Ab3dE9.tmp", "castle.xml.download.Qw3rty.tmp"})
    {
        test::writeFile(dir.file(name), "x");
        ASSERT_EQ(0, utime(dir.file(name).c_str(), &times));
    }
    test::writeFile(dir.file("created.xml.Cr3ate.tmp"), "");
    std::filesystem::create_directory(dir.file("b.xml.Zz9999.tmp"));
    brix::TemporaryFile running(dir.file("highscores.xml"));
    ASSERT_TRUE(running.write("kept", 4));
    // As old as the leftovers: only its writer's lock keeps it.
    ASSERT_EQ(0, utime(running.getTemporaryPath().c_str(), &times));

    test::LogCapture log;
    EXPECT_EQ(4u, brix::TemporaryFile::removeLeftovers(dir.path()));
    std::vector<std::string> left = {
        ".Ab3dE9.tmp",      "a.xml.Ab-dE9.tmp",    "a.xml.Ab3d.tmp",
        "b.xml.Zz9999.tmp", "clip.mp4.Ab3dE9.tmp", "notes.backup.tmp",
        "level.xml",        "notes.tmp",           running.getTemporaryPath().substr(dir.path().size() + 1)};
    left.push_back("created.xml.Cr3ate.tmp");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(namesIn(dir.path()), left);
    EXPECT_EQ(4u, log.lines().size());

    EXPECT_TRUE(running.commit());
    EXPECT_EQ(test::readFile(dir.file("highscores.xml")), "kept");
    EXPECT_EQ(0u, brix::TemporaryFile::removeLeftovers(dir.file("no such folder")));
}
