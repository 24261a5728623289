/*
 * Checks how a TBitmap's size, pixel format, palette and packed rows act on each other. The tests
 * that look at pixels set the format, then the size, write raw bytes through ScanLine and read
 * them back as indices or colours. SetSize and SetPixelFormat work on a bitmap that already has
 * contents, so the tests also pin down what survives each call and what a refused one leaves
 * behind.
 */
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Errors.h"

namespace {

TEST(Bitmap, RowsArePackedMostSignificantFirst) {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(10, 2);
    // 10 columns of one bit round up to 2 bytes, with no padding to a 4-byte boundary.
    ASSERT_EQ(b.RowBytes(), 2u);
    b.ScanLine(1)[0] = 0x80;  // column 0 of the bottom row
    b.ScanLine(1)[1] = 0x40;  // column 9
    EXPECT_EQ(b.PixelIndex(0, 1), 1);
    EXPECT_EQ(b.PixelIndex(9, 1), 1);
    EXPECT_EQ(b.PixelIndex(1, 1), 0);
    EXPECT_EQ(b.PixelIndex(0, 0), 0);

    b.SetPixelFormat(pf4bit);
    // Two columns share a byte, the left one in the high half: byte 2 holds column 4 (5) and
    // column 5 (0xA, 10).
    b.ScanLine(0)[2] = 0x5A;  // columns 4 and 5
    EXPECT_EQ(b.PixelIndex(4, 0), 5);
    EXPECT_EQ(b.PixelIndex(5, 0), 10);
}

TEST(Bitmap, WideningPaletteFormatsKeepsIndicesAndPalette) {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(3, 1);
    const TPaletteEntry pal[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
    b.SetPalette(pal);
    b.ScanLine(0)[0] = 0xA0;  // 1 0 1
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.PixelIndex(0, 0), 1);
    EXPECT_EQ(b.PixelIndex(1, 0), 0);
    // The palette keeps its 2 entries; it is not filled up to the 256 that 8 bits could address.
    EXPECT_EQ(b.Palette().size(), 2u);
    EXPECT_EQ(b.PixelColor(2, 0), (TRGB{200, 100, 50}));
}

TEST(Bitmap, TrueColourTakesThePaletteColoursAndBack) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    std::vector<TPaletteEntry> pal(256);
    pal[7] = {255, 0, 0, 0};
    pal[9] = {0, 0, 255, 0};
    b.SetPalette(pal);
    b.ScanLine(0)[0] = 7;
    b.ScanLine(0)[1] = 9;
    b.SetPixelFormat(pf24bit);
    // The indices have been turned into colours, so the palette is dropped with them.
    EXPECT_TRUE(b.Palette().empty());
    EXPECT_EQ(b.ScanLine(0)[2], 255);  // blue, green, red order
    EXPECT_EQ(b.PixelColor(1, 0), (TRGB{0, 0, 255}));
    b.SetPixelFormat(pf8bit);  // the default palette holds pure red and blue
    EXPECT_EQ(b.PixelColor(0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(b.PixelColor(1, 0), (TRGB{0, 0, 255}));
}

TEST(Bitmap, ResizeKeepsTheTopLeftAndClearsTheRest) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(3, 2);
    b.ScanLine(0)[0] = 0x12;
    b.ScanLine(0)[1] = 0x30;
    // One 4-bit column still takes a whole byte, whose low half held column 1. That 2 must not
    // reappear when the row grows again.
    b.SetSize(1, 1);
    b.SetSize(4, 2);
    EXPECT_EQ(b.PixelIndex(0, 0), 1);
    EXPECT_EQ(b.PixelIndex(1, 0), 0);  // dropped by the shrink, not brought back
    EXPECT_EQ(b.PixelIndex(2, 0), 0);
}

TEST(Bitmap, SizesBeyondTheLimitRaiseInsteadOfAllocating) {
    TBitmap b;
    EXPECT_THROW(b.SetSize(65536, 1), EOutOfResources);
    EXPECT_THROW(b.SetSize(-1, 1), EOutOfResources);
    EXPECT_THROW(b.SetSize(65535, 65535), EOutOfResources);  // 12 GB of true colour
    // A refused SetSize leaves the old size in place.
    EXPECT_EQ(b.Width(), 0);
    b.SetPixelFormat(pf1bit);
    b.SetSize(65535, 4000);  // 32 MB of 1-bit rows fit
    // The same size at 3 bytes a pixel needs about 786 MB, so the conversion is refused and the
    // 1-bit format stays.
    EXPECT_THROW(b.SetPixelFormat(pf24bit), EOutOfResources);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
}

TEST(Bitmap, TransparentColourIsTheBottomLeftPixelOrWhiteForOneBit) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    std::vector<TPaletteEntry> pal(256);
    pal[3] = {1, 2, 3, 0};
    b.SetPalette(pal);
    // Row 1 of 2 is the bottom one, so this sets the bottom-left pixel.
    b.ScanLine(1)[0] = 3;
    EXPECT_EQ(b.TransparentColor(), (TRGB{1, 2, 3}));
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(b.TransparentColor(), (TRGB{255, 255, 255}));
}

}  // namespace
