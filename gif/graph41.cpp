// Whole-bitmap colour reduction: true colour in place to 8 bits and at most 256 colours.
#include "gif/graph41.h"

#include <array>
#include <cstring>
#include <vector>

#include "gif/graph42.h"
#include "platform/Bitmap.h"

// Turns a true-colour bitmap into an indexed one in place. ReduceToPalette hands ReducePixels
// pointers to the bitmap's own rows and gets indices and a colour table back in separate buffers;
// only then is the bitmap switched to 8 bits, given the table through SetHPAL and filled row by
// row. The order matters because the format change replaces the pixel store those input pointers
// refer to.
void SetHPAL(std::span<const std::uint8_t, 768> table, TBitmap& bitmap) {
    // Our bitmap takes any palette, so there is no failed-palette branch to report.
    std::array<TPaletteEntry, 256> entries{};
    for (int i = 0; i < 256; ++i) {
        entries[i].peBlue = table[3 * i];
        entries[i].peGreen = table[3 * i + 1];
        entries[i].peRed = table[3 * i + 2];
        entries[i].peFlags = 0;
    }
    bitmap.SetPalette(entries);
}

void ReduceToPalette(TBitmap* bitmap, std::uint16_t colors, TDitherMode dither, std::int32_t& actualColors) {
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1) return;
    const TPixelFormat pf = bitmap->PixelFormat();
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) return;

    bitmap->SetPixelFormat(pf24bit);
    const int width = bitmap->Width(), height = bitmap->Height();
    std::vector<const std::uint8_t*> inRows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) inRows[y] = bitmap->ScanLine(y);
    // The indices wait in a buffer of their own, since anything written into the bitmap before the
    // switch to 8 bits would be lost with the old store.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t*> outRows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) outRows[y] = out.data() + static_cast<std::size_t>(y) * width;

    std::array<std::uint8_t, 768> table{};
    TReduceParams p;
    p.InRows = inRows.data();
    p.OutRows = outRows.data();
    p.Width = width;
    p.Height = height;
    p.Palette = table.data();
    p.RequestedColors = colors;
    p.Dither = dither == dmFloydSteinberg ? 1 : 0;
    ReducePixels(p);

    bitmap->SetPixelFormat(pf8bit);  // the 24-bit rows are gone from here on
    // Must follow SetPixelFormat, which installs the default 8-bit palette and would overwrite
    // this one.
    SetHPAL(table, *bitmap);
    for (int y = 0; y < height; ++y) std::memcpy(bitmap->ScanLine(y), outRows[y], static_cast<std::size_t>(width));
    actualColors = p.ActualColors;
}

void ReduceTo256Colors(TBitmap* bitmap) {
    std::int32_t ignored = 0;
    ReduceToPalette(bitmap, 256, dmFloydSteinberg, ignored);
}
