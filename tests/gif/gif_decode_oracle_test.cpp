// The first frame, palette applied, against giflib's for files written by other tools and for
// code streams in the shapes encoders use.
#include <gif_lib.h>

#include <gtest/gtest.h>
#include "tests/support/GiflibMemory.h"

#include <cctype>
#include <cstring>

#include "gif_decode_builder.h"

using namespace gifdec;

namespace {

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<TRGB> rgb;
};

// giflib's reading of the first image, through its colour map.
Frame GiflibFirstFrame(const Bytes& bytes) {
    GiflibInput in{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, GiflibRead, &error);
    if (!gif) throw std::runtime_error("giflib cannot open the file");
    Frame f;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& im = gif->SavedImages[0];
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        f = {im.ImageDesc.Left, im.ImageDesc.Top, im.ImageDesc.Width, im.ImageDesc.Height, {}};
        for (int i = 0; i < f.width * f.height; ++i) {
            const GifColorType c = map->Colors[im.RasterBits[i]];
            f.rgb.push_back({c.Red, c.Green, c.Blue});
        }
    }
    DGifCloseFile(gif, &error);
    return f;
}

void ExpectSameAsGiflib(const Bytes& gif) {
    const Frame expected = GiflibFirstFrame(gif);
    ASSERT_GT(expected.width * expected.height, 0) << "giflib found no image";
    ASSERT_EQ(expected.left, 0);
    ASSERT_EQ(expected.top, 0);
    const TGifBitmap ours = Decode(gif);
    ASSERT_GE(ours.Width(), expected.width);
    ASSERT_GE(ours.Height(), expected.height);
    int mismatches = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (ours.PixelColor(x, y) != expected.rgb[static_cast<std::size_t>(y) * expected.width + x] &&
                ++mismatches < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

class FilesFromOtherTools : public testing::TestWithParam<const char*> {};

TEST_P(FilesFromOtherTools, FirstFrameMatchesGiflib) { ExpectSameAsGiflib(ReadFile(DecodeFixture(GetParam()))); }

// ImageMagick: 2/4/8/16/256 colours, odd widths, interlaced, comment, animation (first frame
// with a global table, later frames with local ones); gifsicle: optimised animation, GIF87a
// interlaced, XMP application extension plus comment; local.gif: a local table over a global one.
INSTANTIATE_TEST_SUITE_P(Fixtures, FilesFromOtherTools,
                         testing::Values("p256.gif", "big256.gif", "c16-odd.gif", "c8.gif", "c4.gif", "c2-w9.gif",
                                         "interlaced.gif", "gifsicle-interlaced.gif", "comment.gif", "anim.gif",
                                         "anim-opt.gif", "xmp-comment.gif", "local.gif"),
                         [](const auto& test) {
                             std::string name = test.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Code streams beyond what the tools above write: no leading clear code, a full table used
// without a clear (deferred clear), minimum code sizes 2 to 8, tiny sub-blocks.
struct StreamShape {
    const char* name;
    int colours;
    LzwOptions lzw;
};

class EncoderShapes : public testing::TestWithParam<StreamShape> {};

TEST_P(EncoderShapes, MatchGiflib) {
    const StreamShape& s = GetParam();
    const int w = 173, h = 131;  // enough pixels to fill the table several times
    std::uint32_t seed = 12345;
    const auto pixels = Pixels(w, h, [&](int x, int y) {
        seed = seed * 1103515245 + 12345;
        // Mostly smooth with some noise, so strings of every length occur.
        return ((x / 3 + y / 5) + ((seed >> 16) % 4 == 0 ? (seed >> 20) : 0)) % s.colours;
    });
    Bytes gif = Screen(w, h, s.colours);
    Append(gif, Image({.width = w,
                       .height = h,
                       .pixels = pixels,
                       .minCodeSize = std::max(2, TableBits(s.colours)),
                       .lzw = s.lzw}));
    gif.push_back(0x3B);
    ExpectSameAsGiflib(gif);
    EXPECT_EQ(Indices(Decode(gif)), pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EncoderShapes,
    testing::Values(StreamShape{"plain256", 256, {}}, StreamShape{"noLeadingClear", 256, {.leadingClear = false}},
                    StreamShape{"deferredClear256", 256, {.clearWhenFull = false}},
                    StreamShape{"deferredClear4", 4, {.leadingClear = false, .clearWhenFull = false}},
                    StreamShape{"twoColours", 2, {}}, StreamShape{"tinySubBlocks", 16, {.blockSize = 1}}),
    [](const auto& test) { return std::string(test.param.name); });

// Pictures of few colours make long strings, copied from where they were written before: a
// picture larger than the decoder's window (so strings are copied across its moves, and some
// from output it no longer holds), long runs of one colour (strings that repeat their own
// start), a full table kept without a clear, an 8-bit bitmap decoded in place, an interlaced one.
struct FewColours {
    const char* name;
    int colours, tableColours;
    bool interlaced;
    LzwOptions lzw;
};

class FewColourShapes : public testing::TestWithParam<FewColours> {};

TEST_P(FewColourShapes, MatchGiflib) {
    const FewColours& s = GetParam();
    const int w = 1100, h = 700;
    std::uint32_t seed = 777;
    const auto pixels = Pixels(w, h, [&](int x, int y) {
        seed = seed * 1103515245 + 12345;
        if (y > h / 2 && x < w / 3) return (x + y) % s.colours;                       // dithered
        const int noise = (seed >> 16) % 64 == 0 ? static_cast<int>(seed >> 24) : 0;  // sparse specks
        return (x / 57 + y / 41 + noise) % s.colours;                                 // broad bands
    });
    Bytes gif = Screen(w, h, s.tableColours);
    Append(
        gif,
        Image({.width = w, .height = h, .pixels = pixels, .interlaced = s.interlaced, .minCodeSize = 2, .lzw = s.lzw}));
    gif.push_back(0x3B);
    ExpectSameAsGiflib(gif);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FewColourShapes,
                         testing::Values(FewColours{"twoColours1bit", 2, 2, false, {}},
                                         FewColours{"fourColours4bit", 4, 4, false, {}},
                                         FewColours{"deferredClear2", 2, 2, false, {.clearWhenFull = false}},
                                         FewColours{"inPlace8bit", 4, 256, false, {}},
                                         FewColours{"interlaced4", 4, 4, true, {}}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
