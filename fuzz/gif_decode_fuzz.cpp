// Arbitrary bytes into TGifBitmap::LoadFromStream: the decoder must stay inside its buffers and
// come to an end; the only error it may pass on is the bitmap's refusal of a size. The bitmap
// must also hold exactly what the rows handed over one at a time give, on a cleared picture:
// the bitmap may be decoded in place, and is not cleared first when the image covers it, so a
// byte left undefined or a row finished wrongly shows as a difference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "gif/GIF.h"
#include "gif/GIF24.h"
#include "gif/GifBlocks.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#if !defined(OBLAKIN_GIF_CHECKS)
#error "the fuzz targets need the codec's invariant checks (OBLAKIN_GIF_CHECKS)"
#endif

namespace {

// The checking code below is the harness, not the codec: guiding the fuzzer by its branches
// teaches nothing and costs most of each run, so it is left out of the coverage (the sanitizers
// still check it).
#define OBLAKIN_HARNESS __attribute__((no_sanitize("coverage")))

// Pixels of the bitmap the decoder would make, from a quick walk to the first image descriptor.
// Inputs asking for huge bitmaps spend their time clearing memory and teach the fuzzer nothing;
// the unit tests cover the size the bitmap refuses.
OBLAKIN_HARNESS std::uint64_t BitmapPixels(std::span<const std::uint8_t> d) {
    const auto word = [&](std::size_t at) { return at + 1 < d.size() ? d[at] | d[at + 1] << 8 : 0; };
    if (d.size() < 13) return 0;
    std::uint64_t w = word(6), h = word(8);
    std::size_t pos = 13 + ((d[10] & kColorTableFlag) ? 3u << ((d[10] & kTableBitsMask) + 1) : 0);
    while (pos < d.size()) {
        const std::uint8_t b = d[pos++];
        if (b == kTrailer) break;
        if (b == kImageSeparator) {
            const std::uint64_t iw = word(pos + 4), ih = word(pos + 6);
            if (iw > w || ih > h) w = iw, h = ih;
            break;
        }
        if (b == kExtensionIntroducer) {
            for (++pos; pos < d.size() && d[pos] != 0;) pos += d[pos] + 1u;
            ++pos;
        }
    }
    return w * h;
}

// The rows as StoreRow gets them, placed into a cleared picture of the same size.
class RowCollector final : public TGifDecoder {
public:
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

protected:
    void PrepareImage(const TGifColorTable&, int w, int h, int) override {
        width = w, height = h;
        pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    }
    OBLAKIN_HARNESS void StoreRow(std::span<const std::uint8_t> row, int y, int left) override {
        if (y < 0 || y >= height || left < 0 || left >= width) return;
        const std::size_t n = std::min(row.size(), static_cast<std::size_t>(width - left));
        std::memcpy(&pixels[static_cast<std::size_t>(y) * width + left], row.data(), n);
    }
};

// One row of indices packed as the bitmap packs them (1 and 4 bits: the leftmost pixel in the
// high bits), so a row compares with one memcmp instead of a call per pixel.
OBLAKIN_HARNESS void PackRow(std::span<const std::uint8_t> indices, int bits, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    for (std::size_t x = 0; x < indices.size(); ++x) {
        const std::uint8_t p = indices[x];
        if (bits == 1)
            out[x >> 3] |= (p != 0) << (7 - (x & 7));
        else if (bits == 4)
            out[x >> 1] |= (p & 0x0F) << ((x & 1) ? 0 : 4);
        else
            out[x] = p;
    }
}

OBLAKIN_HARNESS void ExpectSameAsRows(std::span<const std::uint8_t> data, const TBitmap& bitmap) {
    TMemoryStream stream(data);
    RowCollector rows;
    rows.Decode(stream);
    if (rows.width != bitmap.Width() || rows.height != bitmap.Height()) std::abort();
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    const std::size_t width = static_cast<std::size_t>(rows.width);
    // Only the bytes that hold pixels; the last one's unused low bits are masked off.
    const std::size_t used = (width * static_cast<std::size_t>(bits) + 7) / 8;
    const int spare = static_cast<int>(used * 8 - width * static_cast<std::size_t>(bits));
    const std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF << spare);
    std::vector<std::uint8_t> want(used);
    for (int y = 0; y < rows.height; ++y) {
        PackRow(std::span(rows.pixels).subspan(static_cast<std::size_t>(y) * width, width), bits, want);
        const std::uint8_t* got = bitmap.ScanLine(y);
        if (std::memcmp(got, want.data(), used - 1) != 0) std::abort();
        if ((got[used - 1] & lastMask) != want[used - 1]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (BitmapPixels({data, size}) > (std::uint64_t{1} << 20)) return 0;
    TMemoryStream stream(std::span<const std::uint8_t>(data, size));
    TGifBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const EOutOfResources&) {
        return 0;
    }
    if (bitmap.Empty()) return 0;
    // Touches every pixel byte and the last pixel, so a bitmap whose size disagrees with its rows shows.
    if (bitmap.PixelFormat() == pf8bit) (void)bitmap.MaxColorIndex();
    (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
    ExpectSameAsRows({data, size}, bitmap);
    return 0;
}
