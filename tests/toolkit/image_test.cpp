/*
 * Checks brix::Image's TGA saving and loading, its clipped, keyed and scaled blits, vertical flip,
 * copying and reset. numbered() fills an image so each pixel encodes its own coordinates, letting
 * one value show where a blit or flip took it from, and tga() assembles raw headers for the
 * loader's error cases. Load and save failures return distinct negative codes and must leave both
 * the image in memory and any existing file untouched.
 */
#include "toolkit/image.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace
{
// A w x h image whose pixel (x, y) is 0xAA000000 | y << 8 | x, so every pixel tells where it
// came from.
brix::Image numbered(int w, int h)
{
    // x sits in the low byte and y in the next, so coordinates stay apart only below 256; (2, 2)
    // gives 0xAA000202.
    brix::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.getData()[y * w + x] = 0xAA000000u | uint32_t(y) << 8 | uint32_t(x);
    return image;
}

// Rows are stored one after another, width pixels each.
uint32_t pixel(const brix::Image& image, int x, int y)
{
    return image.getData()[y * image.getWidth() + x];
}

// An 18-byte TGA header followed by the given pixel bytes.
std::string tga(int type, int width, int height, int bits, const std::string& pixels, int colourMap = 0,
                const std::string& id = "")
{
    // Byte 0 is the id length, 1 the colour map type, 2 the image type, 12 to 15 width and height
    // as little-endian pairs, 16 the depth; the descriptor byte stays zero, so rows run bottom-up.
    std::string header(18, '\0');
    header[0] = char(id.size());
    header[1] = char(colourMap);
    header[2] = char(type);
    header[12] = char(width & 0xFF);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xFF);
    header[15] = char(height >> 8);
    header[16] = char(bits);
    return header + id + pixels;
}
} // namespace

// Type 2 is uncompressed true colour; 2 x 2 at 3 bytes is 12 pixel bytes. The first stored pixel
// is the bottom-left one, colours[2], written as 99 88 77. Loading restores layout and colour but
// gives each pixel full alpha, since 24 bits carry none.
TEST(Image, TwentyFourBitRoundTripKeepsColoursAndRows)
{
    test::TempDir dir;
    brix::Image image(2, 2);
    uint32_t colours[4] = {0x10112233, 0x20445566, 0x30778899, 0x40AABBCC};
    std::copy(colours, colours + 4, image.getData());
    ASSERT_EQ(4, image.saveTGA(dir.file("a.tga"), 24));

    std::string file = test::readFile(dir.file("a.tga"));
    ASSERT_EQ(18u + 12u, file.size());
    EXPECT_EQ(2, file[2]);
    EXPECT_EQ(24, file[16]);
    // Bottom row first, blue green red.
    EXPECT_EQ(std::string("\x99\x88\x77", 3), file.substr(18, 3));
    // Saving leaves no temporary file behind in the folder.
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());

    brix::Image loaded;
    ASSERT_EQ(4, loaded.loadTGA(dir.file("a.tga")));
    ASSERT_EQ(2, loaded.getWidth());
    ASSERT_EQ(2, loaded.getHeight());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((colours[i] & 0xFFFFFFu) | 0xFF000000u, loaded.getData()[i]) << i;
}

TEST(Image, ThirtyTwoBitKeepsAlphaAndEightBitStoresTheGreyAverage)
{
    test::TempDir dir;
    brix::Image image(3, 1);
    image.getData()[0] = 0x801E3266; // red 30, green 50, blue 102: grey 60, truncated
    image.getData()[1] = 0x00FFFFFF;
    image.getData()[2] = 0xFF000000;

    brix::Image loaded;
    // 32 bits keep the alpha byte, including a fully transparent one.
    ASSERT_EQ(3, image.saveTGA(dir.file("c.tga"), 32));
    ASSERT_EQ(3, loaded.loadTGA(dir.file("c.tga")));
    EXPECT_EQ(0x801E3266u, loaded.getData()[0]);
    EXPECT_EQ(0x00FFFFFFu, loaded.getData()[1]);

    // 8 bits write type 3 greyscale, one byte per pixel; loading spreads that byte over all three
    // channels with alpha 0xFF, so 60 returns as 0xFF3C3C3C and the transparent white as
    // 0xFFFFFFFF.
    ASSERT_EQ(3, image.saveTGA(dir.file("g.tga"), 8));
    std::string file = test::readFile(dir.file("g.tga"));
    ASSERT_EQ(18u + 3u, file.size());
    EXPECT_EQ(3, file[2]);
    EXPECT_EQ(60, file[18]);
    ASSERT_EQ(3, loaded.loadTGA(dir.file("g.tga")));
    EXPECT_EQ(0xFF3C3C3Cu, loaded.getData()[0]);
    EXPECT_EQ(0xFFFFFFFFu, loaded.getData()[1]);
}

TEST(Image, LoadSkipsTheImageIdAndTakesRowsBottomUp)
{
    test::TempDir dir;
    // The id length 4 makes the loader skip "name" before the pixels; with height 2 the first
    // byte, 1, belongs to the bottom row, y = 1.
    test::writeFile(dir.file("id.tga"), tga(3, 1, 2, 8, "\x01\x02", 0, "name"));
    brix::Image image;
    ASSERT_EQ(2, image.loadTGA(dir.file("id.tga")));
    EXPECT_EQ(0xFF020202u, pixel(image, 0, 0));
    EXPECT_EQ(0xFF010101u, pixel(image, 0, 1));
}

// Each failure has its own code: -1 cannot open, -2 header under 18 bytes, -3 a colour map, -4 an
// unsupported type, -5 an unsupported depth, -6 too few pixel bytes (2 x 1 at 24 bits needs 6, has
// 5). After each case the 3 x 3 image keeps its size and pixel (2, 2).
TEST(Image, LoadRejectsBadFilesWithTheirCodesAndKeepsTheImage)
{
    test::TempDir dir;
    struct
    {
        std::string content;
        int result;
    } cases[] = {
        {std::string(17, '\0'), -2},
        {tga(2, 1, 1, 24, "abc", 1), -3},
        {tga(10, 1, 1, 24, "abc"), -4},
        {tga(2, 1, 1, 16, "ab"), -5},
        {tga(2, 2, 1, 24, "abcde"), -6},
        // Claims 4 billion pixels: refused from the file size, nothing allocated.
        {tga(2, 65535, 65535, 32, "abcd"), -6},
    };
    brix::Image image = numbered(3, 3);
    EXPECT_EQ(-1, image.loadTGA(dir.file("missing.tga")));
    // A folder fails to open the same way.
    EXPECT_EQ(-1, image.loadTGA(dir.path()));
    // A pipe with no writer would block an ordinary open.
    ASSERT_EQ(0, mkfifo(dir.file("pipe.tga").c_str(), 0600));
    EXPECT_EQ(-1, image.loadTGA(dir.file("pipe.tga")));
    for (const auto& c : cases)
    {
        test::writeFile(dir.file("bad.tga"), c.content);
        EXPECT_EQ(c.result, image.loadTGA(dir.file("bad.tga"))) << c.result;
        EXPECT_EQ(3, image.getWidth());
        EXPECT_EQ(0xAA000202u, pixel(image, 2, 2));
    }
}

// saveTGA returns the pixel count on success: -1 for a depth it cannot write or a side over 65535,
// which the two-byte header fields cannot hold, before the file is touched; -2 when the file
// cannot be created; -3 when writing fails.
TEST(Image, SaveRefusesBadDepthsAndSidesAndKeepsTheOldFile)
{
    test::TempDir dir;
    test::writeFile(dir.file("old.tga"), "old");
    brix::Image image = numbered(2, 2);
    EXPECT_EQ(-1, image.saveTGA(dir.file("old.tga"), 16));

    brix::Image wide(65536, 1);
    EXPECT_EQ(-1, wide.saveTGA(dir.file("old.tga"), 8));
    EXPECT_EQ("old", test::readFile(dir.file("old.tga")));

    brix::Image widest(65535, 1);
    EXPECT_EQ(65535, widest.saveTGA(dir.file("widest.tga"), 8));

    EXPECT_EQ(-2, image.saveTGA(dir.file("no/such/folder.tga"), 24));

    // A write that fails half-way (here at a 20-byte file size limit) keeps the old file.
    int result = 0;
    {
        // The old content and the empty temporaries check show the failed write neither replaced
        // the file nor left anything behind.
        test::FullDisk disk(20);
        result = image.saveTGA(dir.file("old.tga"), 24);
    }
    EXPECT_EQ(-3, result);
    EXPECT_EQ("old", test::readFile(dir.file("old.tga")));
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());
}

// blit returns the number of pixels copied. The 4 x 4 source placed at (-1, -1) loses its first
// row and column, so source (1, 1) lands at (0, 0) and 3 x 3 = 9 pixels arrive.
TEST(Image, BlitClipsToBothImages)
{
    brix::Image source = numbered(4, 4);
    brix::Image target(4, 4);
    std::fill(target.getData(), target.getData() + 16, 0u);

    // From the source's second row and column into the top-left 3 x 3.
    EXPECT_EQ(9, target.blit(source, brix::Rectangle(0, 0, 4, 4), -1, -1));
    EXPECT_EQ(0xAA000101u, pixel(target, 0, 0));
    EXPECT_EQ(0xAA000303u, pixel(target, 2, 2));
    EXPECT_EQ(0u, pixel(target, 3, 3));

    // A source rectangle reaching past the source image copies only what is there.
    std::fill(target.getData(), target.getData() + 16, 0u);
    // Only source pixels 2..3 in each direction lie inside, giving 4 pixels at (0, 0) to (1, 1).
    EXPECT_EQ(4, target.blit(source, brix::Rectangle(2, 2, 9, 9), 0, 0));
    EXPECT_EQ(0xAA000303u, pixel(target, 1, 1));
    EXPECT_EQ(0u, pixel(target, 2, 2));
    // Only source pixel (0, 0) lies in this rectangle, 5 right and down from its corner, so from
    // (-3, -3) it lands at (2, 2).
    EXPECT_EQ(1, target.blit(source, brix::Rectangle(-5, -5, 1, 1), -3, -3));
    EXPECT_EQ(0xAA000000u, pixel(target, 2, 2));

    // Nothing is copied fully off the target, at the extreme int offsets, or into an empty target.
    EXPECT_EQ(0, target.blit(source, brix::Rectangle(0, 0, 4, 4), 4, 0));
    EXPECT_EQ(0, target.blit(source, brix::Rectangle(0, 0, 4, 4), 2147483647, -2147483647 - 1));
    brix::Image empty;
    EXPECT_EQ(0, empty.blit(source, source.getSize(), 0, 0));
}

TEST(Image, KeyedBlitFiltersByColourKeyOrAlpha)
{
    brix::Image source(3, 1);
    source.getData()[0] = 0xFF000000; // black
    source.getData()[1] = 0x7F102030;
    source.getData()[2] = 0x80405060;
    brix::Image target(3, 1);

    std::fill(target.getData(), target.getData() + 3, 0x11111111u);
    // With AL_CKBLACK the black pixel is skipped and each copied pixel takes alpha 0x40 in place
    // of its own, so 2 are copied.
    EXPECT_EQ(2, target.blit(source, source.getSize(), 0, 0, brix::Image::AL_CKBLACK, 0x40, 1));
    EXPECT_EQ(0x11111111u, pixel(target, 0, 0));
    EXPECT_EQ(0x40102030u, pixel(target, 1, 0));

    std::fill(target.getData(), target.getData() + 3, 0x11111111u);
    // With 0x80 as key, a pixel with alpha below it is skipped: 0x7F stays out, 0x80 and 0xFF
    // pass, and each written pixel gets alpha 0xFF.
    EXPECT_EQ(2, target.blit(source, source.getSize(), 0, 0, 0x80, 0xFF, 1));
    EXPECT_EQ(0x11111111u, pixel(target, 1, 0));
    EXPECT_EQ(0xFF405060u, pixel(target, 2, 0));

    // A key of -1 copies nothing; AL_NONE copies all three and keeps each source alpha.
    EXPECT_EQ(0, target.blit(source, source.getSize(), 0, 0, -1, 0xFF, 1));
    EXPECT_EQ(3, target.blit(source, source.getSize(), 0, 0, brix::Image::AL_NONE, 0, 0));
    EXPECT_EQ(0x7F102030u, pixel(target, 1, 0));
}

TEST(Image, ScaledBlitSamplesEveryScaleThPixelIntoConsecutivePixels)
{
    brix::Image source = numbered(5, 5);
    brix::Image target(4, 4);
    std::fill(target.getData(), target.getData() + 16, 0u);
    // At scale 2 each second source pixel goes to adjacent target pixels; 5 / 2 rounds down to 2
    // samples a side, so 4 pixels land from (1, 1), carrying alpha 0x01.
    EXPECT_EQ(4, target.blit(source, source.getSize(), 1, 1, 0, 0x01, 2));
    EXPECT_EQ(0x01000000u, pixel(target, 1, 1));
    EXPECT_EQ(0x01000002u, pixel(target, 2, 1));
    EXPECT_EQ(0x01000202u, pixel(target, 2, 2));
    EXPECT_EQ(0u, pixel(target, 3, 3));

    // Left off the image: the first sample that lands is the source's third column.
    std::fill(target.getData(), target.getData() + 16, 0u);
    EXPECT_EQ(1, target.blit(source, brix::Rectangle(0, 0, 4, 2), -1, 0, 0, 0, 2));
    EXPECT_EQ(0x00000002u, pixel(target, 0, 0));
    // A rectangle one row high holds no whole step of 2, so no row is sampled.
    EXPECT_EQ(0, target.blit(source, brix::Rectangle(0, 0, 4, 1), 0, 0, 0, 0, 2));
}

TEST(Image, FlipCopyAndReset)
{
    brix::Image image = numbered(2, 3);
    // Flipping swaps rows, so row 0 now holds the old row 2: (1, 0) reads 0xAA000201.
    image.flipVertical();
    EXPECT_EQ(0xAA000201u, pixel(image, 1, 0));
    EXPECT_EQ(0xAA000100u, pixel(image, 0, 1));
    EXPECT_EQ(0xAA000000u, pixel(image, 0, 2));

    // The copy has its own pixels: clearing the original's first pixel leaves the copy's
    // 0xAA000200.
    brix::Image copy(image);
    image.getData()[0] = 0;
    EXPECT_EQ(0xAA000200u, pixel(copy, 0, 0));

    // A zero width gives no buffer, yet the height is kept as given.
    brix::Image flat(0, 5);
    EXPECT_EQ(nullptr, flat.getData());
    EXPECT_EQ(5, flat.getHeight());

    // A size no buffer can hold leaves an empty image rather than ending the program.
    brix::Image huge(INT_MAX, INT_MAX);
    EXPECT_EQ(nullptr, huge.getData());
    // It reports width 0 and acts as an empty target in blits.
    EXPECT_EQ(0, huge.getWidth());
    EXPECT_EQ(0, huge.blit(image, image.getSize(), 0, 0));
    // reset() drops the pixels and zeroes the width.
    copy.reset();
    EXPECT_EQ(nullptr, copy.getData());
    EXPECT_EQ(0, copy.getWidth());
}
