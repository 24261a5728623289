// Arbitrary bytes into TGifBitmap::LoadFromStream: the decoder must stay inside its buffers and
// come to an end; the only error it may pass on is the bitmap's refusal of a size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gif/GIF.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// Pixels of the bitmap the decoder would make, from a quick walk to the first image descriptor.
// Inputs asking for huge bitmaps spend their time clearing memory and teach the fuzzer nothing;
// the unit tests cover the size the bitmap refuses.
std::uint64_t BitmapPixels(std::span<const std::uint8_t> d) {
    const auto word = [&](std::size_t at) { return at + 1 < d.size() ? d[at] | d[at + 1] << 8 : 0; };
    if (d.size() < 13) return 0;
    std::uint64_t w = word(6), h = word(8);
    std::size_t pos = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0);
    while (pos < d.size()) {
        const std::uint8_t b = d[pos++];
        if (b == 0x3B) break;
        if (b == 0x2C) {
            const std::uint64_t iw = word(pos + 4), ih = word(pos + 6);
            if (iw > w || ih > h) w = iw, h = ih;
            break;
        }
        if (b == 0x21) {
            for (++pos; pos < d.size() && d[pos] != 0;) pos += d[pos] + 1u;
            ++pos;
        }
    }
    return w * h;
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
    // Touches every pixel byte and the last pixel, so a bitmap whose size disagrees with its rows shows.
    if (!bitmap.Empty() && bitmap.PixelFormat() == pf8bit) (void)bitmap.MaxColorIndex();
    if (!bitmap.Empty()) (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
    return 0;
}
