// Decoder behaviour on hand-built streams: formats, placement, the mended code-stream cases and
// the bounds on hostile input.
#include <gtest/gtest.h>

#include "gif/GIF24.h"
#include "gif_decode_builder.h"
#include "platform/Errors.h"

using namespace gifdec;

namespace {

Bytes OneImage(int screenW, int screenH, int globalTable, const ImageSpec& image) {
    Bytes gif = Screen(screenW, screenH, globalTable);
    Append(gif, Image(image));
    gif.push_back(0x3B);
    return gif;
}

// A 1-bit bitmap whose pixels are all ones (the padding bits stay 0), to decode over: pixels
// written where they should not be show as zeros, rows that never come as ones.
TGifBitmap OnesBitmap(int w, int h) {
    TGifBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::fill_n(b.ScanLine(y), w / 8, std::uint8_t{0xFF});
        if (w % 8) b.ScanLine(y)[w / 8] = static_cast<std::uint8_t>(0xFF00 >> w % 8);
    }
    return b;
}

// Every pixel differs from 0, so untouched pixels show.
std::vector<std::uint8_t> Busy(int w, int h, int colours) {
    return Pixels(w, h, [&](int x, int y) { return 1 + (x * 5 + y * 3) % (colours - 1); });
}

// ---- pixel formats and palettes ----

struct FormatCase {
    int tableSize;  // 0: no table at all
    TPixelFormat format;
};

class PixelFormatByTable : public testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormatByTable, FormatPaletteAndPixels) {
    const auto [tableSize, format] = GetParam();
    const int colours = tableSize ? tableSize : 256;
    const int w = 9, h = 3;  // odd width: partial last byte in 1- and 4-bit rows
    const auto pixels = Pixels(w, h, [&](int x, int y) { return (x + 2 * y) % colours; });
    const TGifBitmap b = Decode(OneImage(
        w, h, tableSize, {.width = w, .height = h, .pixels = pixels, .minCodeSize = std::max(2, TableBits(colours))}));
    ASSERT_EQ(b.PixelFormat(), format);
    EXPECT_EQ(b.Width(), w);
    EXPECT_EQ(b.Height(), h);
    EXPECT_EQ(Indices(b), pixels);
    ASSERT_EQ(b.Palette().size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const TRGB want = i < tableSize ? TestColor(i) : TRGB{};
        const TPaletteEntry& e = b.Palette()[i];
        EXPECT_EQ((TRGB{e.peRed, e.peGreen, e.peBlue}), want) << "entry " << i;
    }
    // Bits past the last pixel of a row stay 0.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t last = b.ScanLine(y)[b.RowBytes() - 1];
        if (format == pf1bit) {
            EXPECT_EQ(last & 0x7F, 0);
        } else if (format == pf4bit) {
            EXPECT_EQ(last & 0x0F, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PixelFormatByTable,
                         testing::Values(FormatCase{2, pf1bit}, FormatCase{4, pf4bit}, FormatCase{8, pf4bit},
                                         FormatCase{16, pf4bit}, FormatCase{32, pf8bit}, FormatCase{128, pf8bit},
                                         FormatCase{256, pf8bit}, FormatCase{0, pf8bit}));

TEST(GifDecode, LocalTableOverGlobalKeepsGlobalEntriesAbove) {
    const auto pixels = Pixels(4, 2, [](int x, int) { return x; });
    const TGifBitmap b = Decode(OneImage(4, 2, 256, {.width = 4, .height = 2, .pixels = pixels, .localTableSize = 4}));
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(b.PixelColor(3, 0), TestColor(3, 50));
    const TPaletteEntry& above = b.Palette()[200];
    EXPECT_EQ((TRGB{above.peRed, above.peGreen, above.peBlue}), TestColor(200));
}

// ---- signature ----

struct SignatureCase {
    const char* signature;
    bool accepted;
};

class Signature : public testing::TestWithParam<SignatureCase> {};

TEST_P(Signature, OnlyUpperCaseGifIsRead) {
    Bytes gif = Screen(3, 2, 4, GetParam().signature);
    Append(gif, Image({.width = 3, .height = 2, .pixels = {1, 2, 3, 3, 2, 1}, .minCodeSize = 2}));
    TMemoryStream stream(gif);
    TGifBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(7, 5);
    b.ScanLine(4)[0] = 0xAB;
    b.LoadFromStream(stream);
    if (GetParam().accepted) {
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(Indices(b), (std::vector<std::uint8_t>{1, 2, 3, 3, 2, 1}));
    } else {
        EXPECT_EQ(b.Width(), 7);
        EXPECT_EQ(b.Height(), 5);
        EXPECT_EQ(b.PixelFormat(), pf24bit);
        EXPECT_EQ(b.ScanLine(4)[0], 0xAB);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Signature,
                         testing::Values(SignatureCase{"GIF87a", true}, SignatureCase{"GIF89a", true},
                                         SignatureCase{"GIF12z", true}, SignatureCase{"gif89a", false},
                                         SignatureCase{"GIf89a", false}, SignatureCase{"PNG89a", false}));

TEST(GifDecode, NoImageLeavesBitmapUntouched) {
    for (const Bytes& gif : {Screen(5, 5, 4), Bytes{'G', 'I', 'F'}, [] {
                                 Bytes g = Screen(5, 5, 4);
                                 g.push_back(0x3B);
                                 return g;
                             }()}) {
        TMemoryStream stream(gif);
        TGifBitmap b;
        b.SetSize(2, 2);
        b.LoadFromStream(stream);
        EXPECT_EQ(b.Width(), 2);
        EXPECT_EQ(b.PixelFormat(), pf24bit);
    }
}

// ---- geometry ----

TEST(GifDecode, ImageBiggerThanScreenGivesImageSize) {
    const auto pixels = Busy(50, 20, 4);
    const TGifBitmap b = Decode(OneImage(100, 10, 4, {.width = 50, .height = 20, .pixels = pixels, .minCodeSize = 2}));
    EXPECT_EQ(b.Width(), 50);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_EQ(Indices(b), pixels);
}

TEST(GifDecode, ScreenBiggerThanImageKeepsOutsideUntouched) {
    const auto pixels = Busy(4, 3, 4);
    const TGifBitmap b = Decode(OneImage(8, 6, 4, {.width = 4, .height = 3, .pixels = pixels, .minCodeSize = 2}));
    ASSERT_EQ(b.Width(), 8);
    ASSERT_EQ(b.Height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(b.PixelIndex(x, y), x < 4 && y < 3 ? pixels[y * 4 + x] : 0) << x << "," << y;
}

// The image goes to its offset inside the screen; what falls outside the screen is dropped.
struct PlacementCase {
    const char* name;
    int left, top, width, height;
    bool interlaced;
    TPixelFormat format;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, ImageAtItsOffsetClippedToScreen) {
    const PlacementCase& c = GetParam();
    const int sw = 10, sh = 8;
    const int colours = c.format == pf1bit ? 2 : c.format == pf4bit ? 16 : 256;
    const auto pixels = Busy(c.width, c.height, colours);
    // In an interlaced stream, stream row k belongs to image row order[k].
    constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    std::vector<int> order;
    for (int pass = 0; pass < 4; ++pass)
        for (int r = start[pass]; r < c.height; r += step[pass]) order.push_back(r);
    const TGifBitmap b = Decode(OneImage(sw, sh, colours,
                                         {.left = c.left,
                                          .top = c.top,
                                          .width = c.width,
                                          .height = c.height,
                                          .pixels = pixels,
                                          .interlaced = c.interlaced,
                                          .minCodeSize = std::max(2, TableBits(colours))}));
    ASSERT_EQ(b.Width(), sw);
    ASSERT_EQ(b.Height(), sh);
    ASSERT_EQ(b.PixelFormat(), c.format);
    std::vector<std::uint8_t> want(sw * sh, 0);
    for (int k = 0; k < c.height; ++k) {
        const int y = c.top + (c.interlaced ? order[k] : k);
        for (int i = 0; i < c.width; ++i)
            if (c.left + i < sw && y < sh) want[y * sw + c.left + i] = pixels[k * c.width + i];
    }
    EXPECT_EQ(Indices(b), want);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Placement,
                         testing::Values(PlacementCase{"inside8", 3, 2, 4, 3, false, pf8bit},
                                         PlacementCase{"insideInterlaced", 1, 1, 5, 6, true, pf8bit},
                                         PlacementCase{"oddNibble", 3, 0, 5, 2, false, pf4bit},
                                         PlacementCase{"oddBit", 5, 1, 4, 2, false, pf1bit},
                                         PlacementCase{"pastRightAndBottom", 8, 6, 4, 3, false, pf8bit},
                                         PlacementCase{"pastBottomInterlaced", 0, 5, 10, 8, true, pf4bit},
                                         PlacementCase{"whollyOutside", 40, 30, 4, 3, false, pf8bit}),
                         [](const auto& test) { return std::string(test.param.name); });

// 1-bit rows of every length the packing can end on (16 pixels a step, 8 a step, a partial last
// byte), starting on a byte or part-way into one. Any index but 0 sets its bit (2, 0x80 and 0xFF
// as well as 1); the pixels beside the image keep their ones; the padding bits after a row's
// last pixel stay 0.
TEST(GifDecode, OneBitRowsOfEveryWidthAndOffset) {
    constexpr std::uint8_t kValues[] = {0, 1, 0, 2, 0x80, 0, 0xFF, 0, 0, 0x7F, 1, 1, 0};
    const int h = 2;
    for (const int left : {0, 3, 8, 13}) {
        for (int w = 1; w <= 40; ++w) {
            for (const int margin : {0, 5}) {
                const int sw = left + w + margin;
                SCOPED_TRACE(testing::Message() << "left " << left << ", width " << w << ", screen " << sw);
                const auto pixels = Pixels(w, h, [&](int x, int y) { return kValues[(x * 7 + y * 3) % 13]; });
                TGifBitmap b = OnesBitmap(sw, h);
                TMemoryStream stream(
                    OneImage(sw, h, 2, {.left = left, .width = w, .height = h, .pixels = pixels, .minCodeSize = 8}));
                b.LoadFromStream(stream);
                const auto want = Pixels(
                    sw, h, [&](int x, int y) { return x < left || x >= left + w ? 1 : pixels[y * w + x - left] != 0; });
                ASSERT_EQ(Indices(b), want);
                if (margin == 0 && sw % 8 != 0) {
                    for (int y = 0; y < h; ++y)
                        EXPECT_EQ(b.ScanLine(y)[(sw - 1) / 8] & (0xFF >> sw % 8), 0) << "row " << y;
                }
            }
        }
    }
}

TEST(GifDecode, EmptyImageGivesScreenSizedBitmapWithoutPixels) {
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        const TGifBitmap b = Decode(OneImage(4, 4, 4, {.width = w, .height = h, .pixels = {}, .minCodeSize = 2}));
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.Height(), 4);
        EXPECT_EQ(Indices(b), std::vector<std::uint8_t>(16, 0));
        EXPECT_EQ(b.PixelColor(0, 0), TestColor(0));
    }
    // A screen as empty as its image.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
        const TGifBitmap none = Decode(OneImage(w, h, 4, {.width = w, .height = h, .pixels = {}, .minCodeSize = 2}));
        EXPECT_TRUE(none.Empty());
    }
}

TEST(GifDecode, InterlacedSmallHeightsUseStandardRowOrder) {
    const std::vector<std::vector<int>> orders = {{0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}};
    for (const auto& order : orders) {
        const int h = static_cast<int>(order.size());
        // Stream row k is filled with k + 1.
        const auto pixels = Pixels(3, h, [](int, int k) { return k + 1; });
        const TGifBitmap b = Decode(
            OneImage(3, h, 8, {.width = 3, .height = h, .pixels = pixels, .interlaced = true, .minCodeSize = 3}));
        for (int k = 0; k < h; ++k)
            EXPECT_EQ(b.PixelIndex(1, order[k]), k + 1) << "height " << h << " stream row " << k;
    }
}

// ---- extensions ----

struct ExtensionCase {
    const char* name;
    Bytes block;
};

class ExtensionsSkipped : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionsSkipped, ImageAfterIsDecoded) {
    const auto pixels = Busy(6, 5, 16);
    Bytes gif = Screen(6, 5, 16);
    Append(gif, GetParam().block);
    Append(gif, Image({.width = 6, .height = 5, .pixels = pixels, .minCodeSize = 4}));
    gif.push_back(0x3B);
    const TGifBitmap b = Decode(gif);
    EXPECT_EQ(Indices(b), pixels);
    EXPECT_EQ(b.comment(), "");
}

Bytes AppExtension(std::string_view id, std::vector<Bytes> subBlocks) {
    Bytes out{0x21, 0xFF, static_cast<std::uint8_t>(id.size())};
    Append(out, id);
    for (const Bytes& s : subBlocks) {
        out.push_back(static_cast<std::uint8_t>(s.size()));
        Append(out, s);
    }
    out.push_back(0);
    return out;
}

// Data that holds the trailer and image-separator bytes, in blocks of every size.
Bytes Tricky(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(i % 3 == 0 ? 0x3B : i % 3 == 1 ? 0x2C : 0x21);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtensionsSkipped,
    testing::Values(ExtensionCase{"comment", Extension(0xFE, Tricky(40))},
                    ExtensionCase{"longComment", Extension(0xFE, Tricky(700))},
                    ExtensionCase{"graphicControlTransparent", Bytes{0x21, 0xF9, 4, 0x01, 0, 0, 3, 0}},
                    ExtensionCase{"applicationOneSubBlock", AppExtension("NETSCAPE2.0", {{1, 0, 0}})},
                    ExtensionCase{"applicationXmpLike",
                                  AppExtension("XMP DataXMP", {Tricky(255), Tricky(255), Tricky(17), Tricky(1)})},
                    ExtensionCase{"plainText",
                                  [] {
                                      Bytes b{0x21, 0x01, 12};
                                      Append(b, Bytes(12, 0x2C));
                                      Append(b, SubBlocks(Tricky(9)));
                                      return b;
                                  }()},
                    ExtensionCase{"unknownLabel", Extension(0x99, Tricky(300), 7)},
                    ExtensionCase{"strayBytesBetweenBlocks", Bytes{0x00, 0x00, 0x42}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GifDecode, GraphicControlTransparencyChangesNothing) {
    const auto pixels = Busy(4, 4, 4);
    Bytes gif = Screen(4, 4, 4);
    Append(gif, Bytes{0x21, 0xF9, 4, 0x01, 0, 0, 2, 0});
    Append(gif, Image({.width = 4, .height = 4, .pixels = pixels, .minCodeSize = 2}));
    const TGifBitmap b = Decode(gif);
    EXPECT_EQ(Indices(b), pixels);
    EXPECT_FALSE(b.Transparent);
    EXPECT_EQ(b.PixelColor(0, 0), TestColor(pixels[0]));
}

TEST(GifDecode, OnlyTheFirstImageIsRead) {
    const auto first = Busy(4, 3, 4);
    Bytes gif = Screen(4, 3, 4);
    Append(gif, Image({.width = 4, .height = 3, .pixels = first, .minCodeSize = 2}));
    Append(gif, Image({.width = 4, .height = 3, .pixels = std::vector<std::uint8_t>(12, 3), .minCodeSize = 2}));
    gif.push_back(0x3B);
    EXPECT_EQ(Indices(Decode(gif)), first);
}

// ---- code stream ----

// Image data given as raw codes, each at the given width, in one sub-block run.
Bytes RawCodes(int minCodeSize, std::vector<std::pair<int, int>> codes) {
    Bytes data;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const auto& [code, width] : codes) {
        acc |= std::uint32_t(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8) data.push_back(std::uint8_t(acc));
    }
    if (bits) data.push_back(std::uint8_t(acc));
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    Append(out, SubBlocks(data));
    return out;
}

Bytes RawImage(int w, int h, const Bytes& data, int tableSize = 4) {
    Bytes gif = Screen(w, h, tableSize);
    Bytes desc{0x2C};
    Word(desc, 0), Word(desc, 0), Word(desc, w), Word(desc, h);
    desc.push_back(0);
    Append(gif, desc);
    Append(gif, data);
    gif.push_back(0x3B);
    return gif;
}

TEST(GifLzw, ClearThenEndGivesNoPixel) {
    // Width 1: a single emitted pixel would finish row 0.
    const TGifBitmap b = Decode(RawImage(1, 2, RawCodes(2, {{4, 3}, {5, 3}, {1, 3}})));
    EXPECT_EQ(Indices(b), (std::vector<std::uint8_t>{0, 0}));
}

TEST(GifLzw, ClearAfterClearClearsAgain) {
    // clear, 1, 2, clear, clear, 3, end: the code after a clear is read like any other.
    const TGifBitmap b = Decode(RawImage(3, 1, RawCodes(2, {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {4, 3}, {3, 3}, {5, 3}})));
    EXPECT_EQ(Indices(b), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(GifLzw, FirstCodeWithoutClearIsAPixel) {
    // 1, 2, 6 ("1 2"), end, with no clear code at the start; entry 7 widens the codes to 4 bits.
    const TGifBitmap b = Decode(RawImage(4, 1, RawCodes(2, {{1, 3}, {2, 3}, {6, 3}, {5, 4}})));
    EXPECT_EQ(Indices(b), (std::vector<std::uint8_t>{1, 2, 1, 2}));
}

// Codes the table does not hold yet. A code beyond the next free entry stands for the one not
// yet in the table (the old string and its first pixel), and the entry made for it then stands
// for what was written; the first code after a clear, or of a stream without one, is a pixel
// (its low bits) whatever it says. Decoding goes on either way.
struct CodeCase {
    const char* name;
    int minCodeSize;
    std::vector<std::pair<int, int>> codes;  // code, width
    std::vector<std::uint8_t> pixels;
};

class CodesBeyondTable : public testing::TestWithParam<CodeCase> {};

TEST_P(CodesBeyondTable, DecodeGoesOn) {
    const CodeCase& c = GetParam();
    const int w = static_cast<int>(c.pixels.size());
    const TGifBitmap b = Decode(RawImage(w, 1, RawCodes(c.minCodeSize, c.codes), 256));
    ASSERT_EQ(b.Width(), w);
    EXPECT_EQ(Indices(b), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CodesBeyondTable,
    testing::Values(
        // 1, 3 (entry 258 = 1 3), 511 with 259 next free: 3 3 (entry 259), 258: 1 3 (entry 260 =
        // 3 3 1, built on what 511 wrote), 260: 3 3 1, end.
        CodeCase{"farAboveFreeCode",
                 8,
                 {{256, 9}, {1, 9}, {3, 9}, {511, 9}, {258, 9}, {260, 9}, {257, 9}},
                 {1, 3, 3, 3, 1, 3, 3, 3, 1}},
        // The same with 2-bit literals, just after the width grows to 4 bits: 15 with 8 next free.
        CodeCase{"aboveFreeCodeAfterGrowth",
                 2,
                 {{4, 3}, {1, 3}, {3, 3}, {2, 3}, {15, 4}, {6, 4}, {9, 4}, {5, 4}},
                 {1, 3, 2, 2, 2, 1, 3, 2, 2, 1}},
        // 258 meant 1 3 before the clear; after it, it is the pixel 2 (258's low byte), and the
        // next 258 is the entry being made: 2 2.
        CodeCase{"tableCodeAfterClear",
                 8,
                 {{256, 9}, {1, 9}, {3, 9}, {256, 9}, {258, 9}, {258, 9}, {257, 9}},
                 {1, 3, 2, 2, 2}},
        CodeCase{"highTableCodeAfterClear", 8, {{256, 9}, {300, 9}, {258, 9}, {257, 9}}, {44, 44, 44}},
        // No clear code at the start: the first code is a pixel and makes no entry, so 258 is then
        // the entry being made (2 2) and 259 the next one.
        CodeCase{"tableCodeFirstWithoutClear", 8, {{258, 9}, {1, 9}, {259, 9}, {257, 9}}, {2, 1, 1, 1}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GifLzw, WideMinimumCodeSizesWork) {
    // 9 to 11 bits leave the clear code inside the table; literals keep their low byte.
    const auto pixels = Busy(30, 20, 200);
    for (int size = 9; size <= 11; ++size) {
        const TGifBitmap b =
            Decode(OneImage(30, 20, 256, {.width = 30, .height = 20, .pixels = pixels, .minCodeSize = size}));
        EXPECT_EQ(Indices(b), pixels) << "min code size " << size;
    }
}

TEST(GifLzw, NarrowMinimumCodeSizesWork) {
    // Below 2 bits the first entry already lies past the first width, which grows after it;
    // the picture is big enough to fill the table and clear it.
    for (const int size : {0, 1}) {
        std::uint32_t seed = 7;
        const auto pixels = Pixels(200, 100, [&](int, int) {
            seed = seed * 1103515245 + 12345;
            return size ? seed >> 20 & 1 : 0;
        });
        const TGifBitmap b =
            Decode(OneImage(200, 100, 2, {.width = 200, .height = 100, .pixels = pixels, .minCodeSize = size}));
        EXPECT_EQ(Indices(b), pixels) << "min code size " << size;
    }
}

TEST(GifLzw, NarrowMinimumCodeSizeKeepsTheTableInBounds) {
    // Size 0: the first entries lie past what 1 and 2 bits can name, and the width catches up one
    // bit a code. A long stream of zero codes (each a pixel) makes entries all the way, and must
    // fill a large picture without taking more entries than the table has; the bitmap starts
    // all ones, so rows that never come show.
    const int w = 200, h = 200;
    Bytes data{0};
    Append(data, SubBlocks(Bytes(61000, 0)));
    TGifBitmap b = OnesBitmap(w, h);
    TMemoryStream stream(RawImage(w, h, data, 2));
    b.LoadFromStream(stream);
    EXPECT_EQ(Indices(b), std::vector<std::uint8_t>(w * h, 0));
}

TEST(GifLzw, MinimumCodeSizeAbove11DecodesNothing) {
    for (int size : {12, 13, 255}) {
        Bytes data{static_cast<std::uint8_t>(size)};
        Append(data, SubBlocks(Bytes(100, 0xFF)));
        const TGifBitmap b = Decode(RawImage(3, 2, data));
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(Indices(b), std::vector<std::uint8_t>(6, 0)) << size;
    }
}

// A stream cut at every byte: the rows finished before the cut are the full decode's, every
// other pixel is what a freshly sized bitmap holds (0), whether the picture went through a row
// window (1- and 4-bit, small 8-bit) or was decoded in place (large 8-bit), and whether the
// bitmap was cleared first (screen larger than the image) or not (image covering it).
struct CutCase {
    const char* name;
    int screenW, screenH, top, w, h, colours;
};

class TruncatedStream : public testing::TestWithParam<CutCase> {};

TEST_P(TruncatedStream, KeepsFinishedRowsOnly) {
    const CutCase& c = GetParam();
    const auto pixels = Busy(c.w, c.h, c.colours);
    const Bytes full = OneImage(c.screenW, c.screenH, c.colours,
                                {.top = c.top,
                                 .width = c.w,
                                 .height = c.h,
                                 .pixels = pixels,
                                 .minCodeSize = std::max(2, TableBits(c.colours))});
    const auto imageRow = [&](const std::vector<std::uint8_t>& all, int y) {
        const auto at = all.begin() + static_cast<std::ptrdiff_t>(y + c.top) * c.screenW;
        return std::vector<std::uint8_t>(at, at + c.w);
    };
    const std::vector<std::uint8_t> whole = Indices(Decode(full));
    for (int y = 0; y < c.h; ++y)
        ASSERT_EQ(imageRow(whole, y),
                  std::vector<std::uint8_t>(pixels.begin() + y * c.w, pixels.begin() + (y + 1) * c.w));
    // Every cut up to a few hundred, and the last few bytes (trailer, terminator and codes of
    // the last row or two) one by one.
    const std::size_t step = std::max<std::size_t>(1, full.size() / 400);
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < full.size(); cut += step) cuts.push_back(cut);
    for (std::size_t k = 1; k <= 4; ++k) cuts.push_back(full.size() - k);
    for (const std::size_t cut : cuts) {
        const TGifBitmap b = Decode(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        if (b.Empty()) continue;
        ASSERT_EQ(b.Width(), c.screenW);
        ASSERT_EQ(b.Height(), c.screenH);
        const std::vector<std::uint8_t> got = Indices(b);
        int rowsKept = 0;
        for (int y = 0; y < c.screenH; ++y) {
            const int iy = y - c.top;
            const auto at = got.begin() + static_cast<std::ptrdiff_t>(y) * c.screenW;
            const std::vector<std::uint8_t> row(at, at + c.screenW);
            if (iy >= 0 && iy < c.h && row != std::vector<std::uint8_t>(c.screenW, 0)) {
                EXPECT_EQ(imageRow(got, iy), imageRow(whole, iy)) << "cut " << cut << " row " << y;
                EXPECT_EQ(rowsKept, iy) << "cut " << cut << ": a kept row after a dropped one";
                ++rowsKept;
            } else {
                EXPECT_EQ(row, std::vector<std::uint8_t>(c.screenW, 0)) << "cut " << cut << " row " << y;
            }
        }
        // Rows finished before the cut are all there.
        if (cut + 4 >= full.size()) {
            EXPECT_GE(rowsKept, c.h - 3) << "cut " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TruncatedStream,
                         testing::Values(CutCase{"fourBitWindow", 16, 12, 0, 16, 12, 4},
                                         CutCase{"oneBitWindow", 21, 9, 0, 21, 9, 2},
                                         CutCase{"eightBitInPlace", 100, 60, 0, 100, 60, 256},
                                         CutCase{"eightBitInPlaceInTallerScreen", 90, 80, 7, 90, 60, 256}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(GifLzw, ZeroLengthSubBlocksEndTheData) {
    // The first data sub-block is empty: the image data ends there.
    Bytes data{2};
    Append(data, Bytes(100000, 0));
    const TGifBitmap b = Decode(RawImage(3, 2, data));
    EXPECT_EQ(Indices(b), std::vector<std::uint8_t>(6, 0));
    // A stream that ends right after the minimum code size.
    const TGifBitmap c = Decode(RawImage(3, 2, Bytes{2}));
    EXPECT_EQ(c.Width(), 3);
}

TEST(GifLzw, LongStringsAcrossRowsOfWidthOne) {
    // A 1-pixel-wide column of one colour makes strings far longer than a row.
    const auto pixels = std::vector<std::uint8_t>(3000, 2);
    const TGifBitmap b = Decode(OneImage(1, 3000, 4, {.width = 1, .height = 3000, .pixels = pixels, .minCodeSize = 2}));
    EXPECT_EQ(Indices(b), pixels);
}

TEST(GifLzw, ExtraDataAfterLastRowIsIgnored) {
    // The code stream holds more pixels than the image: decoding stops after the last row.
    const auto pixels = Busy(5, 6, 16);
    const Bytes gif = OneImage(5, 4, 16, {.width = 5, .height = 4, .pixels = pixels, .minCodeSize = 4});
    EXPECT_EQ(Indices(Decode(gif)), std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 20));
}

// ---- sizes the bitmap cannot hold ----

TEST(GifDecode, HugeScreenRaisesTheBitmapsError) {
    Bytes gif = Screen(65535, 65535, 256);
    Append(gif, Image({.width = 1, .height = 1, .pixels = {1}, .minCodeSize = 8}));
    TMemoryStream stream(gif);
    TGifBitmap b;
    EXPECT_THROW(b.LoadFromStream(stream), EOutOfResources);
}

// ---- the decoder without a bitmap ----

class RowRecorder : public TGifDecoder {
public:
    std::vector<std::pair<int, int>> rows;  // row, left
    int prepared = 0;

protected:
    void PrepareImage(const TGifColorTable&, int, int, int) override { ++prepared; }
    void StoreRow(std::span<const std::uint8_t>, int row, int left) override { rows.emplace_back(row, left); }
};

TEST(GifDecoder, InterlacedRowsComeOnceInPassOrder) {
    Bytes gif = OneImage(
        4, 9, 4,
        {.left = 0, .top = 0, .width = 4, .height = 9, .pixels = Busy(4, 9, 4), .interlaced = true, .minCodeSize = 2});
    TMemoryStream stream(gif);
    RowRecorder rec;
    rec.Decode(stream);
    EXPECT_EQ(rec.prepared, 1);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {8, 0}, {4, 0}, {2, 0}, {6, 0},
                                                   {1, 0}, {3, 0}, {5, 0}, {7, 0}};
    EXPECT_EQ(rec.rows, want);
}

}  // namespace
