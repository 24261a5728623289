#pragma once
// Median-cut reduction of true-colour rows to at most 256 palette entries, and the mapping of
// the pixels to that palette, either to the nearest entry or with Floyd-Steinberg dithering.
//
// Colours are handled in the bitmap's own byte order: component 0 is blue, 1 green, 2 red, in
// every table, loop and tie-break. Distances are weighted blue 1, green 3, red 2.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The parameter block of ReducePixels. The caller owns every buffer it points to.
struct TReduceParams {
    const std::uint8_t* const* InRows = nullptr;  // Height rows of Width pixels: blue, green, red
    std::uint8_t* const* OutRows = nullptr;       // Height rows of Width palette indices
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t* Palette = nullptr;  // 768 bytes written: 256 entries of blue, green, red
    std::uint16_t RequestedColors = 0;
    std::int32_t ActualColors = 0;  // written: the number of entries produced
    std::uint8_t Dither = 0;        // 0 nearest colour, 1 Floyd-Steinberg
};

// Fills Palette, the output rows and ActualColors. Needs at least one pixel.
void ReducePixels(TReduceParams& p);

// ---- The pieces, exposed for tests and benchmarks ----

inline constexpr int kComponentWeight[3] = {1, 3, 2};  // blue, green, red

// 64 x 64 x 64 cells of 4 x 4 x 4 colour values each, indexed [blue >> 2][green >> 2][red >> 2].
// While the palette is built a cell counts its pixels (saturating at 65535); while pixels are
// mapped it holds 0 (not yet known) or the nearest palette index + 1.
struct TColorCube {
    std::vector<std::uint16_t> Cells = std::vector<std::uint16_t>(64 * 64 * 64);

    static int Index(int b, int g, int r) { return (b << 12) | (g << 6) | r; }
    std::uint16_t& At(int b, int g, int r) { return Cells[Index(b, g, r)]; }
    std::uint16_t At(int b, int g, int r) const { return Cells[Index(b, g, r)]; }
    void Clear();
};

// A box of cube cells with inclusive bounds 0..63 on each axis.
struct TColorBox {
    std::int32_t BlueLo = 0, BlueHi = 0, GreenLo = 0, GreenHi = 0, RedLo = 0, RedHi = 0;
    std::int32_t Spread = 0;       // weighted squared diagonal; 0 exactly for a single cell
    std::int32_t FilledCells = 0;  // non-empty cells inside the bounds
};

// Palette colours as three planes: Plane[0] blue, [1] green, [2] red.
struct TColorMap {
    std::uint8_t Plane[3][256] = {};
};

using TBGR = std::array<std::uint8_t, 3>;

// Counts every pixel into its cell; returns the number of non-empty cells.
int BuildHistogram(TColorCube& cube, const TReduceParams& p);
// Median cut of the histogram into at most n boxes (n clamped to 2..256); fills map entries
// 0..K-1 and returns K.
int BuildPalette(const TColorCube& cube, int n, TColorMap& map);
// Tightens the bounds to the non-empty cells, then recomputes Spread and FilledCells.
void ShrinkBox(const TColorCube& cube, TColorBox& box);
// Splits boxes[0..k-1] until there are n boxes or none can be split; returns the box count.
int SplitBoxes(const TColorCube& cube, std::span<TColorBox> boxes, int k, int n);
TBGR BoxMeanColor(const TColorCube& cube, const TColorBox& box);
TBGR BoxMidColor(const TColorBox& box);

// Nearest-colour cache: fills the 8 x 8 x 8 block of cells holding (cb, cg, cr) with the nearest
// of the first `colors` map entries + 1, ties to the lower index.
void FillCacheBlock(TColorCube& cube, const TColorMap& map, int colors, int cb, int cg, int cr);
// Entries that can be nearest somewhere in the block whose first cell centre is minX per axis,
// in ascending order; returns how many were written to out.
int ListCandidates(const TColorMap& map, int colors, const int minX[3], std::span<std::uint8_t, 256> out);
// For each of the block's 512 cells (blue-major), the nearest of the candidates.
void RankCandidates(const TColorMap& map, std::span<const std::uint8_t> candidates, const int minX[3],
                    std::span<std::uint8_t, 512> best);

void MapNearest(TColorCube& cube, const TColorMap& map, int colors, const TReduceParams& p);
void MapDithered(TColorCube& cube, const TColorMap& map, int colors, const TReduceParams& p);
