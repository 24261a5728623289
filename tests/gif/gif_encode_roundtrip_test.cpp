// Every file the writer produces is read back by giflib with the same indices and colours.
#include <gif_lib.h>

#include <gtest/gtest.h>
#include "tests/support/GiflibMemory.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif/GIF.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// DGifCloseFile also frees the colour map and the saved images, so references into them last only
// as long as the GifPtr. The close error is dropped because a deleter has no way to return it.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int err = 0;
        DGifCloseFile(gif, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Reads the whole file with giflib; fails the test when giflib refuses it.
GifPtr Slurp(const Bytes& file, GiflibInput& src) {
    src = {file, 0};
    int err = 0;
    // giflib keeps the address of src as its user data, so the caller owns src and declares it
    // before the handle, which is then destroyed first.
    GifPtr gif(DGifOpen(&src, GiflibRead, &err));
    // ASSERT needs a function returning void, so this helper uses EXPECT and returns early to keep
    // DGifSlurp off a null handle. Callers assert on the result themselves.
    EXPECT_NE(gif, nullptr) << GifErrorString(err);
    if (!gif) return gif;
    EXPECT_EQ(DGifSlurp(gif.get()), GIF_OK) << GifErrorString(gif->Error);
    return gif;
}

// Saves the bitmap and checks what giflib reads: size, palette and every index.
void ExpectRoundTrip(TGifBitmap& bmp, const std::string& name) {
    SCOPED_TRACE(name);
    TMemoryStream out;
    // The palette and index checks below read bmp after this save, so a 24-bit picture is compared
    // in the form that saving left it in.
    bmp.SaveToStream(out);
    const Bytes file = out.Bytes();
    GiflibInput src{};
    GifPtr gif = Slurp(file, src);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_EQ(src.at, file.size());  // giflib read up to the trailer
    const SavedImage& img = gif->SavedImages[0];
    ASSERT_EQ(img.ImageDesc.Width, bmp.Width());
    ASSERT_EQ(img.ImageDesc.Height, bmp.Height());
    EXPECT_FALSE(img.ImageDesc.Interlace);
    EXPECT_EQ(img.ImageDesc.ColorMap, nullptr);
    ASSERT_NE(gif->SColorMap, nullptr);
    const int bits = static_cast<int>(std::bit_width(static_cast<unsigned>(bmp.MaxColorIndex())));
    // A GIF colour table has a power-of-two size. A highest index of 6 has bit width 3 and expects
    // 8 entries; 255 has width 8 and expects 256. A highest index of 0 has width 0, and 256
    // entries are expected for it, not 1.
    ASSERT_EQ(gif->SColorMap->ColorCount, bits == 0 ? 256 : 1 << bits);
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        // Table slots past the end of the bitmap's own palette must match a default entry.
        const TPaletteEntry e = i < static_cast<int>(bmp.Palette().size()) ? bmp.Palette()[i] : TPaletteEntry{};
        ASSERT_EQ((std::array{c.Red, c.Green, c.Blue}), (std::array{e.peRed, e.peGreen, e.peBlue})) << "entry " << i;
    }
    // RasterBits holds one byte per pixel with no row padding, whatever the depth of the source
    // bitmap.
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            ASSERT_EQ(img.RasterBits[static_cast<std::size_t>(y) * bmp.Width() + x], bmp.PixelIndex(x, y))
                << "pixel " << x << "," << y;
}

TGifBitmap Indexed(TPixelFormat pf, int w, int h, const std::function<int(int, int)>& index) {
    TGifBitmap bmp;
    bmp.SetPixelFormat(pf);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* row = bmp.ScanLine(y);
            const int v = index(x, y);
            // The leftmost pixel takes the highest bits. At 4 bits, x = 4 fills the high half of
            // byte 2 and x = 5 the low half; at 1 bit, x = 10 is bit 5 of byte 1. Both packed
            // forms OR into the row, so they rely on SetSize leaving it zeroed.
            if (pf == pf8bit)
                row[x] = static_cast<std::uint8_t>(v);
            else if (pf == pf4bit)
                row[x >> 1] |= static_cast<std::uint8_t>((x & 1) ? v & 15 : v << 4);
            else
                row[x >> 3] |= static_cast<std::uint8_t>((v & 1) << (7 - (x & 7)));
        }
    return bmp;
}

// Gradients, soft noise and a few hard-edged shapes: a stand-in for a photograph.
TGifBitmap Photo(int w, int h, unsigned seed) {
    TGifBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r = 255.0 * x / w, g = 128 + 100 * std::sin(y * 0.05), b = 255.0 * (w - x + y) / (w + h);
            const double dx = x - w * 0.6, dy = y - h * 0.4;
            // The disc has radius h / 4: at 240 x 160 it is centred on (144, 64) with radius 40.
            // Trees are drawn later and would win any overlap; they are 20 pixels wide, one in
            // every 60.
            if (dx * dx + dy * dy < h * h / 16.0) r = 240, g = 200 - dy, b = 40;      // sun
            if (y > h * 3 / 4 && (x / 20) % 3 == 0) r = 30, g = 90 + x % 40, b = 35;  // trees
            // Noise can push a value outside 0..255, where converting a double to a byte is
            // undefined, so the clamp comes before the cast.
            auto clamp = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0, 255.0)); };
            std::uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = clamp(b), p[1] = clamp(g), p[2] = clamp(r);
        }
    return bmp;
}

}  // namespace

TEST(GifRoundTrip, GiflibReadsBackIndicesAndPalette) {
    std::mt19937 rng(11);
    // The returned lambda outlives this call, so it copies mod and refers only to rng. All random
    // cases share that generator, so adding or reordering one changes the pictures of those after
    // it.
    auto random = [&](int mod) { return [&rng, mod](int, int) { return static_cast<int>(rng() % mod); }; };
    struct Case {
        std::string name;
        std::function<TGifBitmap()> make;
    } cases[] = {
        {"1x1", [] { return Indexed(pf8bit, 1, 1, [](int, int) { return 0; }); }},
        {"1x1 index 255", [] { return Indexed(pf8bit, 1, 1, [](int, int) { return 255; }); }},
        {"flat art", [] { return Indexed(pf8bit, 320, 200, [](int x, int y) { return (x / 40 + y / 25 * 3) % 7; }); }},
        {"noise fills the table many times", [&] { return Indexed(pf8bit, 512, 384, random(256)); }},
        {"noise of 6 indices", [&] { return Indexed(pf8bit, 300, 200, random(6)); }},
        {"one row 65535 wide", [] { return Indexed(pf8bit, 65535, 1, [](int x, int) { return (x * 7 / 13) & 255; }); }},
        {"one column 65535 high", [] { return Indexed(pf8bit, 1, 65535, [](int, int y) { return (y >> 5) & 63; }); }},
        {"1-bit", [&] { return Indexed(pf1bit, 37, 23, random(2)); }},
        {"1-bit solid", [] { return Indexed(pf1bit, 100, 100, [](int, int) { return 1; }); }},
        {"4-bit", [&] { return Indexed(pf4bit, 33, 17, random(16)); }},
        {"4-bit stripes", [] { return Indexed(pf4bit, 640, 480, [](int x, int y) { return (x + y) / 8 % 16; }); }},
        {"photo, reduced on save", [] { return Photo(240, 160, 5); }},
        {"photo strip", [] { return Photo(3000, 2, 6); }},
    };
    for (Case& c : cases) {
        TGifBitmap bmp = c.make();
        // A failed ASSERT leaves only the helper, so the remaining cases still run.
        ExpectRoundTrip(bmp, c.name);
    }
}

TEST(GifRoundTrip, GiflibSeesCommentAndTransparentIndex) {
    TGifBitmap bmp = Indexed(pf8bit, 9, 9, [](int x, int y) { return (x * y) % 11; });
    bmp.SetComment("\xCE\xE1\xEB\xE0\xEA\xE8\xED");
    bmp.SetTC([](void*) { return 7; });
    TMemoryStream out;
    bmp.SaveToStream(out);
    const Bytes file = out.Bytes();
    GiflibInput src{};
    GifPtr gif = Slurp(file, src);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->SBackGroundColor, 7);
    const SavedImage& img = gif->SavedImages[0];
    // The comment block is expected first and the graphics control block second; stopping here on
    // a wrong count keeps the indexing below in range.
    ASSERT_EQ(img.ExtensionBlockCount, 2);
    EXPECT_EQ(img.ExtensionBlocks[0].Function, COMMENT_EXT_FUNC_CODE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img.ExtensionBlocks[0].Bytes), img.ExtensionBlocks[0].ByteCount),
              bmp.comment());
    GraphicsControlBlock gcb{};
    // The 0 is the image number, not a block number; giflib searches that image's extensions for
    // the graphics control block.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), 0, &gcb), GIF_OK);
    EXPECT_EQ(gcb.TransparentColor, 7);
    EXPECT_EQ(gcb.DisposalMode, DISPOSAL_UNSPECIFIED);
    EXPECT_EQ(gcb.DelayTime, 0);
}
