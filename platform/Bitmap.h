#pragma once
// A device-independent bitmap: 1-, 4-, 8-bit palettised or 24-bit true colour, rows top-down.
//
// Row r (0 = top) is RowBytes() bytes: 1-bit pixels packed most significant bit first, 4-bit
// pixels high nibble first, 8-bit one index per byte, 24-bit as blue, green, red.
//
// Limits: width and height at most kMaxSide (65535, what a GIF can describe) and pixel data at
// most kMaxBytes (256 MiB); a larger size raises EOutOfResources instead of exhausting memory.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/Graphic.h"

enum TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit };

struct TPaletteEntry {
    std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

struct TRGB {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const TRGB&) const = default;
};

int BitsPerPixel(TPixelFormat pf);

// Allocator whose construction without a value leaves the bytes as they are: a vector resized
// with it is not cleared first. Copies and explicit values behave as usual.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

class TBitmap : public TGraphic {
public:
    static constexpr int kMaxSide = 65535;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 28;

    TBitmap() = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const override { return width_ == 0 || height_ == 0; }
    // Resizing keeps the overlapping top-left pixels; new pixels are index 0 / black.
    void SetWidth(int w) { SetSize(w, height_); }
    void SetHeight(int h) { SetSize(width_, h); }
    void SetSize(int w, int h);
    // Sizes the bitmap without clearing it: every pixel (padding included) is undefined until
    // written. For a caller that writes every row next, such as a decoder whose image covers the
    // whole picture; the old pixels are dropped.
    void SetSizeForOverwrite(int w, int h);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the present image. To 24-bit: each pixel takes its palette colour. To a palettised
    // format: when the old indices fit (1 -> 4 -> 8 bits) they and the palette are kept; otherwise
    // the pixels are matched to the format's default palette (black/white, the 16 VGA colours,
    // or 3-3-2 levels of red, green and blue).
    void SetPixelFormat(TPixelFormat pf);

    std::size_t RowBytes() const { return stride_; }
    std::uint8_t* ScanLine(int row) { return pixels_.data() + static_cast<std::size_t>(row) * stride_; }
    const std::uint8_t* ScanLine(int row) const { return pixels_.data() + static_cast<std::size_t>(row) * stride_; }
    std::span<std::uint8_t> Row(int row) { return {ScanLine(row), stride_}; }
    std::span<const std::uint8_t> Row(int row) const { return {ScanLine(row), stride_}; }

    // The palette (at most 256 entries; none for 24-bit).
    std::span<const TPaletteEntry> Palette() const { return palette_; }
    void SetPalette(std::span<const TPaletteEntry> entries);
    // Copies up to count entries from start into out; returns how many were copied.
    int GetPaletteEntries(int start, int count, std::span<TPaletteEntry> out) const;

    // Palette index of a pixel (palettised formats only).
    int PixelIndex(int x, int y) const;
    TRGB PixelColor(int x, int y) const;

    // When Transparent is set, TransparentColor() is not drawn: the colour of the bottom-left
    // pixel, or white for a 1-bit bitmap.
    bool Transparent = false;
    TRGB TransparentColor() const;

    // Plain bitmaps have no stream format of their own here.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

private:
    using TPixelStore = std::vector<std::uint8_t, TNoInitAllocator<std::uint8_t>>;
    void Reallocate(int w, int h, TPixelFormat pf, TPixelStore& out, std::size_t& stride, bool clear = true) const;
    void Adopt(TPixelStore& pixels, std::size_t stride, int w, int h);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pf24bit;
    std::size_t stride_ = 0;
    TPixelStore pixels_;
    std::vector<TPaletteEntry> palette_;
};
