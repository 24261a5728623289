#include "app/BitmapImage.h"

#include <array>
#include <cstdint>

namespace {

// As much as a bitmap may hold at all (256 MiB) at four bytes a pixel; a larger image would only
// ask Qt for gigabytes the window has no use for.
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;

}  // namespace

QImage ToQImage(const TBitmap& bitmap, bool transparent) {
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) return {};
    if (static_cast<std::int64_t>(w) * h > kMaxImagePixels) return {};
    QImage out(w, h, QImage::Format_ARGB32);
    if (out.isNull()) return {};  // Qt could not allocate it
    const auto argb = [](TRGB c) { return qRgb(c.r, c.g, c.b); };

    // Palettised pixels go through a full 256-entry table so that indices past the palette's
    // end come out black instead of reading beyond it.
    std::array<QRgb, 256> table{};
    table.fill(qRgb(0, 0, 0));
    const auto palette = bitmap.Palette();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        table[i] = qRgb(palette[i].peRed, palette[i].peGreen, palette[i].peBlue);
    }
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        switch (bits) {
        case 24:
            for (int x = 0; x < w; ++x) dst[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        case 8:
            for (int x = 0; x < w; ++x) dst[x] = table[row[x]];
            break;
        case 4:
            for (int x = 0; x < w; ++x) dst[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
            break;
        default:
            for (int x = 0; x < w; ++x) dst[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        }
    }
    if (transparent) {
        const QRgb key = argb(bitmap.TransparentColor());
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                if (dst[x] == key) dst[x] = 0;
            }
        }
    }
    return out;
}

TBitmap FromQImage(const QImage& image) {
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            out[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
    return bitmap;
}
