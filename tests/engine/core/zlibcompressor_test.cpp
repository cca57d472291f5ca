/*
 * Tests a zlib-based compressor that packs a file into a buffer the caller owns and unpacks such a
 * buffer into a file. Each test writes its input into a temporary folder and captures the log,
 * then checks the sizes returned, the files that result and the exact error lines. A buffer made
 * by compressFile goes back through decompressFile along with a target path and, optionally, the
 * largest unpacked size allowed. A result of 0 from either call means failure, and a failure is
 * expected to log exactly one line.
 */
#include "engine/core/zlibcompressor.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A level-like file: repetitive text with some noise, larger than several read blocks.
std::string levelText(size_t size)
{
    std::string text;
    // A fixed seed makes every call give the same text, so a failing size always reproduces.
    unsigned int seed = 12345;
    while (text.size() < size)
    {
        seed = seed * 1103515245u + 12345u;
        // The varying numbers inside the repeated markup give the compressor some noise, so the
        // packed form is not trivially small.
        text += "<block><type>wall" + std::to_string(seed % 97) + "</type><x>" + std::to_string(seed % 1000) +
                "</x></block>\n";
    }
    // Whole blocks overshoot the target, so the text is cut back to exactly the size asked for.
    text.resize(size);
    return text;
}

class ZLibCompressorTest : public testing::Test
{
protected:
    test::TempDir mDir;
    test::LogCapture mLog;
    brix::ZLibCompressor mZip;
};
} // namespace

TEST_F(ZLibCompressorTest, RestoresFilesByteForByte)
{
    // The sizes cover an empty input, a single byte, the two sides of 1024 and a large file.
    for (size_t size : {size_t(0), size_t(1), size_t(1024), size_t(1025), size_t(100000)})
    {
        std::string original = levelText(size);
        // A zero byte in the middle of each non-empty input shows that binary content survives the
        // round trip.
        if (size)
            original[size / 2] = '\0';
        test::writeFile(mDir.file("level.xml"), original);
        std::vector<unsigned char> packed(16384);
        // 16384 is the capacity of packed; the returned value is the number of bytes actually
        // used.
        unsigned int packedSize = mZip.compressFile(mDir.file("level.xml"), packed.data(), 16384);
        ASSERT_GT(packedSize, 0u) << size;
        EXPECT_EQ(packed[0], 0x78) << "zlib header";

        // decompressFile returns the count of bytes it unpacked, which must equal the original
        // size.
        EXPECT_EQ(mZip.decompressFile(packed.data(), packedSize, mDir.file("copy.xml")), size);
        EXPECT_EQ(test::readFile(mDir.file("copy.xml")), original) << size;
    }
    // A successful round trip logs nothing at any size.
    EXPECT_TRUE(mLog.lines().empty());
}

TEST_F(ZLibCompressorTest, ReportsAPackedFormThatDoesNotFit)
{
    test::writeFile(mDir.file("level.xml"), levelText(100000));
    std::vector<unsigned char> packed(64);
    EXPECT_EQ(mZip.compressFile(mDir.file("level.xml"), packed.data(), 64), 0u);
    ASSERT_EQ(mLog.lines().size(), 1u);
    // Either step may run out of room first, depending on how much zlib holds back before the
    // finish, so both error texts are accepted.
    EXPECT_TRUE(mLog.lines()[0] == "E Compression output buffer full" ||
                mLog.lines()[0].rfind("E ZLib deflate (finish) failed: ", 0) == 0)
        << mLog.lines()[0];

    // Small enough to stay inside zlib until the end: only the finish runs out of room.
    test::writeFile(mDir.file("small.xml"), levelText(500));
    // 500 bytes with only 16 bytes of room: every step before the finish fits, and the finish
    // reports zlib's buffer error.
    EXPECT_EQ(mZip.compressFile(mDir.file("small.xml"), packed.data(), 16), 0u);
    EXPECT_EQ(mLog.lines().back(), "E ZLib deflate (finish) failed: buffer error");
}

TEST_F(ZLibCompressorTest, ReportsAFileThatCannotBeRead)
{
    unsigned char packed[256];
    EXPECT_EQ(mZip.compressFile(mDir.file("missing.xml"), packed, sizeof(packed)), 0u);
    // A folder can't be read as a file either, and it is reported with the same message and its
    // path.
    EXPECT_EQ(mZip.compressFile(mDir.path(), packed, sizeof(packed)), 0u);
    EXPECT_EQ(mLog.lines(),
              (std::vector<std::string>{"E Unable to read data from " + mDir.file("missing.xml"),
                                        "E Unable to read data from " + mDir.path()}));
}

TEST_F(ZLibCompressorTest, BadDataFailsAndKeepsTheOldFile)
{
    std::string original = levelText(5000);
    test::writeFile(mDir.file("level.xml"), original);
    std::vector<unsigned char> packed(16384);
    unsigned int packedSize = mZip.compressFile(mDir.file("level.xml"), packed.data(), 16384);
    ASSERT_GT(packedSize, 10u);
    test::writeFile(mDir.file("old.xml"), "old level");

    // Cut short anywhere, even a byte before the end of the checksum.
    for (unsigned int cut : {0u, 1u, 2u, packedSize / 2, packedSize - 1})
    {
        // Each cut input returns 0 and leaves old.xml with its old text, so nothing is written
        // until the whole input has unpacked.
        EXPECT_EQ(mZip.decompressFile(packed.data(), cut, mDir.file("old.xml")), 0u) << cut;
        EXPECT_EQ(test::readFile(mDir.file("old.xml")), "old level") << cut;
    }
    std::vector<std::string> lines = mLog.lines();
    // There is one error line per cut, and even the empty input at cut 0 gets zlib's buffer error.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "E ZLib inflate failed: buffer error");

    // Damaged in the middle: the checksum catches it.
    packed[packedSize / 2] ^= 0x55;
    // Flipping bits in the middle keeps the length but breaks the data, so the call fails and the
    // old file stays.
    EXPECT_EQ(mZip.decompressFile(packed.data(), packedSize, mDir.file("old.xml")), 0u);
    EXPECT_EQ(test::readFile(mDir.file("old.xml")), "old level");
    EXPECT_EQ(mLog.lines().back().rfind("E ZLib inflate failed: ", 0), 0u);

    // A small packet that unpacks past the largest size asked for writes nothing; one that
    // unpacks to exactly that size is taken.
    const unsigned int largest = 100000;
    // 100000 zero bytes pack into under 1000 bytes, which gives a small packet with a large
    // result.
    test::writeFile(mDir.file("zeros.xml"), std::string(largest, '\0'));
    packedSize = mZip.compressFile(mDir.file("zeros.xml"), packed.data(), 16384);
    ASSERT_GT(packedSize, 0u);
    ASSERT_LT(packedSize, 1000u);
    // With 99999 as the largest size, the 100000 bytes are refused and the message names that
    // limit.
    EXPECT_EQ(mZip.decompressFile(packed.data(), packedSize, mDir.file("old.xml"), largest - 1), 0u);
    EXPECT_EQ(test::readFile(mDir.file("old.xml")), "old level");
    EXPECT_EQ(mLog.lines().back(), "E Unpacked data exceeds 99999 bytes");
    EXPECT_EQ(mZip.decompressFile(packed.data(), packedSize, mDir.file("old.xml"), largest), largest);
    EXPECT_TRUE(test::readFile(mDir.file("old.xml")) == std::string(largest, '\0'));

    // A null input also returns 0; after all these failures no temporary file may be left in the
    // folder.
    EXPECT_EQ(mZip.decompressFile(nullptr, 100, mDir.file("old.xml")), 0u);
    EXPECT_TRUE(test::temporariesIn(mDir.path()).empty()) << "no temporary file left behind";
}

TEST_F(ZLibCompressorTest, ReportsATargetThatCannotBeWritten)
{
    test::writeFile(mDir.file("level.xml"), "x");
    unsigned char packed[64];
    unsigned int packedSize = mZip.compressFile(mDir.file("level.xml"), packed, sizeof(packed));
    std::string target = mDir.file("no/such/folder.xml");
    // The target's parent folder does not exist, so the write fails.
    EXPECT_EQ(mZip.decompressFile(packed, packedSize, target), 0u);
    EXPECT_EQ(mLog.lines(), (std::vector<std::string>{"E Unable to write data to " + target +
                                                      ": No such file or directory"}));
    // The log line ends with the system's error text, and getError returns the same text.
    EXPECT_EQ(mZip.getError(), "No such file or directory");
}
