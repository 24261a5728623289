#pragma once
// Reduction of a whole true-colour bitmap, in place, to an 8-bit bitmap of at most 256 colours.
#include <cstdint>
#include <span>

class TBitmap;

enum TDitherMode : std::uint8_t { dmNone = 0, dmFloydSteinberg = 1 };

// ReduceToPalette(bitmap, 256, dmFloydSteinberg), ignoring the colour count.
void ReduceTo256Colors(TBitmap* bitmap);
// Leaves an absent, empty or already 1-, 4- or 8-bit bitmap alone (actualColors untouched).
// Otherwise the bitmap becomes pf8bit with the median-cut palette and actualColors receives the
// number of entries produced.
void ReduceToPalette(TBitmap* bitmap, std::uint16_t colors, TDitherMode dither, std::int32_t& actualColors);
// Installs a 256-entry blue, green, red table as the bitmap's palette.
void SetHPAL(std::span<const std::uint8_t, 768> table, TBitmap& bitmap);
