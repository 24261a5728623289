// Saves a small bitmap of any pixel format built from the input, reads the file back with the
// decoder and checks that every pixel keeps its index and colour.
//
// Input: format byte, width byte, height byte, flags byte, then pixel bytes (repeated as needed).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "gif/GIF.h"
#include "platform/Stream.h"

#if !defined(OBLAKIN_GIF_CHECKS)
#error "the fuzz targets need the codec's invariant checks (OBLAKIN_GIF_CHECKS)"
#endif

namespace {

constexpr TPixelFormat kFormats[4] = {pf1bit, pf4bit, pf8bit, pf24bit};

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const TPixelFormat pf = kFormats[data[0] & 3];
    const int w = 1 + data[1] % 64, h = 1 + data[2] % 64;
    const std::uint8_t flags = data[3];
    const std::span<const std::uint8_t> px(data + 4, size - 4);

    TGifBitmap bmp;
    bmp.SetPixelFormat(pf);
    bmp.SetSize(w, h);
    std::size_t at = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bmp.ScanLine(y);
        for (std::size_t i = 0; i < bmp.RowBytes(); ++i) row[i] = px[at++ % px.size()];
    }
    if (flags & 1) bmp.SetComment(std::string(flags >> 1, 'c'));
    if (flags & 2) bmp.SetTC([flags](void*) { return static_cast<std::int32_t>(flags) - 128; });

    TMemoryStream file;
    bmp.SaveToStream(file);
    Check(bmp.PixelFormat() != pf24bit);
    Check(file.Bytes().size() >= 6 && std::memcmp(file.Bytes().data(), "GIF89a", 6) == 0);

    file.SetPosition(0);
    TGifBitmap back;
    back.LoadFromStream(file);
    Check(back.Width() == w && back.Height() == h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Check(back.PixelIndex(x, y) == bmp.PixelIndex(x, y));
            Check(back.PixelColor(x, y) == bmp.PixelColor(x, y));
        }
    return 0;
}
