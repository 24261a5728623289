/*
 * Keeps a bitmap's rows and palette in 1, 4, 8 or 24 bits and converts between these formats.
 * Changes of size or format build a new pixel store through Reallocate and replace the members
 * afterwards, so a refused size leaves the bitmap as it was. PutIndex and PixelIndex share one
 * packed layout, leftmost pixel in the highest bits, and must be changed together.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

constexpr std::array<TPaletteEntry, 16> kVga = {{
    {0, 0, 0, 0},
    {128, 0, 0, 0},
    {0, 128, 0, 0},
    {128, 128, 0, 0},
    {0, 0, 128, 0},
    {128, 0, 128, 0},
    {0, 128, 128, 0},
    {192, 192, 192, 0},
    {128, 128, 128, 0},
    {255, 0, 0, 0},
    {0, 255, 0, 0},
    {255, 255, 0, 0},
    {0, 0, 255, 0},
    {255, 0, 255, 0},
    {0, 255, 255, 0},
    {255, 255, 255, 0},
}};

std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    case pf4bit:
        return {kVga.begin(), kVga.end()};
    case pf8bit: {
        // Worked out once: every 8-bit bitmap starts with it.
        static const std::array<TPaletteEntry, 256> levels = [] {
            std::array<TPaletteEntry, 256> p{};
            // Index bits are three red, three green, two blue. Index 181 (binary 101 101 01)
            // becomes red 182, green 182, blue 85.
            for (int i = 0; i < 256; ++i) {
                p[i].peRed = static_cast<std::uint8_t>(((i >> 5) & 7) * 255 / 7);
                p[i].peGreen = static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7);
                p[i].peBlue = static_cast<std::uint8_t>((i & 3) * 255 / 3);
            }
            return p;
        }();
        return {levels.begin(), levels.end()};
    }
    case pf24bit:
        break;
    }
    return {};
}

int Nearest(TRGB c, TPixelFormat pf, std::span<const TPaletteEntry> pal) {
    // Computes the index without looking at pal, which holds only because SetPixelFormat passes
    // the default 8-bit palette whenever it calls this. Red 182, green 182, blue 85 gives 5, 5 and
    // 1, so index 181 again.
    if (pf == pf8bit) return ((c.r * 7 + 127) / 255) << 5 | ((c.g * 7 + 127) / 255) << 2 | (c.b * 3 + 127) / 255;
    int best = 0;
    long bestD = 1L << 40;
    for (std::size_t i = 0; i < pal.size(); ++i) {
        const long dr = c.r - pal[i].peRed, dg = c.g - pal[i].peGreen, db = c.b - pal[i].peBlue;
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison leaves a tie with the lower index.
        if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    return best;
}

void PutIndex(std::uint8_t* row, int x, TPixelFormat pf, int v) {
    switch (pf) {
    case pf1bit: {
        // Pixel 10 lives in byte 1 under mask 0x20. Any non-zero v sets the bit, and the byte's
        // other pixels are preserved.
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case pf4bit:
        row[x >> 1] = (x & 1) ? static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F))
                              : static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
        break;
    default:
        row[x] = static_cast<std::uint8_t>(v);
        break;
    }
}

}  // namespace

int BitsPerPixel(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf24bit:
        return 24;
    }
    return 24;
}

// Touches no member: the new store and its stride go to the caller, who installs them once
// everything has succeeded.
void TBitmap::Reallocate(int w, int h, TPixelFormat pf, TPixelStore& out, std::size_t& stride, bool clear) const {
    if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide) {
        throw EOutOfResources("Bitmap size out of range");
    }
    // Rounds up to whole bytes with no further row alignment: 10 pixels take 2 bytes at 1 bit and
    // 30 at 24 bits.
    stride = (static_cast<std::size_t>(w) * BitsPerPixel(pf) + 7) / 8;
    if (stride * static_cast<std::size_t>(h) > kMaxBytes) {
        throw EOutOfResources("Not enough storage is available to process this command");
    }
    if (clear) {
        out.assign(stride * static_cast<std::size_t>(h), 0);
    } else {
        out.clear();
        out.resize(stride * static_cast<std::size_t>(h));
    }
}

// The store must already be laid out for format_, which is not changed here. A palette set earlier
// is kept; only an indexed bitmap without one gets the default.
void TBitmap::Adopt(TPixelStore& pixels, std::size_t stride, int w, int h) {
    pixels_ = std::move(pixels);
    stride_ = stride;
    width_ = w;
    height_ = h;
    if (format_ != pf24bit && palette_.empty()) palette_ = DefaultPalette(format_);
}

void TBitmap::SetSize(int w, int h) {
    if (w == width_ && h == height_) return;
    TPixelStore next;
    std::size_t stride = 0;
    Reallocate(w, h, format_, next, stride);
    const std::size_t keep = std::min(stride, stride_);
    for (int r = 0; r < std::min(h, height_); ++r) {
        std::memcpy(next.data() + static_cast<std::size_t>(r) * stride, ScanLine(r), keep);
    }
    // Bits of a partly kept last byte belong to columns that no longer exist.
    if (w < width_ && BitsPerPixel(format_) < 8) {
        // Narrowing a 1-bit row from 16 to 10 pixels keeps both bytes, so columns 10..15 are
        // zeroed; otherwise widening again would bring the old pixels back.
        for (int r = 0; r < std::min(h, height_); ++r) {
            std::uint8_t* row = next.data() + static_cast<std::size_t>(r) * stride;
            for (int x = w; x < static_cast<int>(stride * 8 / BitsPerPixel(format_)); ++x) PutIndex(row, x, format_, 0);
        }
    }
    Adopt(next, stride, w, h);
}

// Unlike SetSize, it copies no rows and has no shortcut for an unchanged size, so the old pixels
// are dropped even then.
void TBitmap::SetSizeForOverwrite(int w, int h) {
    TPixelStore next;
    std::size_t stride = 0;
    Reallocate(w, h, format_, next, stride, false);
    Adopt(next, stride, w, h);
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == format_) return;
    TPixelStore next;
    std::size_t stride = 0;
    Reallocate(width_, height_, pf, next, stride);
    // Going to a deeper indexed format keeps indices and palette, so colours do not change. Any
    // other change to an indexed format matches each colour against the new format's default
    // palette.
    const bool keepIndices = format_ != pf24bit && pf != pf24bit && BitsPerPixel(pf) > BitsPerPixel(format_);
    std::vector<TPaletteEntry> palette = keepIndices ? palette_ : DefaultPalette(pf);
    if (palette.empty() && pf != pf24bit) palette = DefaultPalette(pf);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* out = next.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width_; ++x) {
            if (pf == pf24bit) {
                const TRGB c = PixelColor(x, y);
                out[3 * x] = c.b, out[3 * x + 1] = c.g, out[3 * x + 2] = c.r;
            } else if (keepIndices) {
                PutIndex(out, x, pf, PixelIndex(x, y));
            } else {
                PutIndex(out, x, pf, Nearest(PixelColor(x, y), pf, palette));
            }
        }
    }
    // Installed only after the loop, because PixelIndex and PixelColor read the old rows through
    // format_ and palette_.
    pixels_ = std::move(next);
    stride_ = stride;
    format_ = pf;
    palette_ = std::move(palette);
}

// Entries past 256 are ignored; a shorter list is stored as it is, without padding.
void TBitmap::SetPalette(std::span<const TPaletteEntry> entries) {
    palette_.assign(entries.begin(), entries.begin() + std::min<std::size_t>(entries.size(), 256));
}

int TBitmap::GetPaletteEntries(int start, int count, std::span<TPaletteEntry> out) const {
    if (start < 0 || count <= 0 || start >= static_cast<int>(palette_.size())) return 0;
    // With 16 entries, start 10 and count 20, at most 6 are copied, fewer if out is smaller.
    const int n = std::min({count, static_cast<int>(palette_.size()) - start, static_cast<int>(out.size())});
    std::copy_n(palette_.begin() + start, n, out.begin());
    return n;
}

int TBitmap::PixelIndex(int x, int y) const {
    const std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case pf1bit:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit:
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case pf8bit:
        return row[x];
    case pf24bit:
        break;
    }
    return 0;
}

TRGB TBitmap::PixelColor(int x, int y) const {
    if (format_ == pf24bit) {
        const std::uint8_t* p = ScanLine(y) + 3 * static_cast<std::size_t>(x);
        // Rows store blue first, so the bytes are reversed here.
        return {p[2], p[1], p[0]};
    }
    const int i = PixelIndex(x, y);
    // The palette may be shorter than the format's index range; such an index yields a
    // value-initialised colour instead of a read past the end.
    if (i >= static_cast<int>(palette_.size())) return {};
    return {palette_[i].peRed, palette_[i].peGreen, palette_[i].peBlue};
}

// Takes the bottom-left pixel's colour, or white for a 1-bit or empty bitmap.
TRGB TBitmap::TransparentColor() const {
    if (format_ == pf1bit || Empty()) return {255, 255, 255};
    return PixelColor(0, height_ - 1);
}

// Both stream methods refuse by throwing, without using the stream.
void TBitmap::LoadFromStream(TStream&) { throw EInvalidGraphic("Bitmap image is not valid"); }
void TBitmap::SaveToStream(TStream&) { throw EInvalidGraphic("Bitmap image cannot be saved"); }
