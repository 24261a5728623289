// Median-cut palette of true-colour rows, and nearest-entry or Floyd-Steinberg mapping to it.
#include "gif/graph42.h"

#include <algorithm>
#include <climits>

namespace {

// Reduces true-colour rows to a palette and indices in two phases that share one cube. First the
// cube is a histogram, from which boxes are split and one colour per box is taken; then it is
// cleared and serves as a cache of nearest entries, filled block by block as pixels ask for them.
// The palette must therefore be finished before mapping starts, as leftover counts would read as
// cached indices. These member-pointer tables let the loops address a box's bounds by axis number.
constexpr std::int32_t TColorBox::*kLo[3] = {&TColorBox::BlueLo, &TColorBox::GreenLo, &TColorBox::RedLo};
constexpr std::int32_t TColorBox::*kHi[3] = {&TColorBox::BlueHi, &TColorBox::GreenHi, &TColorBox::RedHi};

// True when some cell of the box with coordinate v on `axis` is non-empty.
bool SliceFilled(const TColorCube& cube, const TColorBox& box, int axis, int v) {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = box.*kLo[a], hi[a] = box.*kHi[a];
    // Pinning one axis to v reduces the scan to a single plane of the box; the other two axes keep
    // the box's current bounds.
    lo[axis] = hi[axis] = v;
    for (int b = lo[0]; b <= hi[0]; ++b)
        for (int g = lo[1]; g <= hi[1]; ++g)
            for (int r = lo[2]; r <= hi[2]; ++r)
                if (cube.At(b, g, r) != 0) return true;
    return false;
}

// Extent from the first cell to the last in colour values, 4 per cell, times the axis weight:
// green cells 10..20 give 4 * 10 * 3 = 120. A single cell gives 0, which is how Spread marks a box
// that cannot be split.
std::int32_t ScaledLength(const TColorBox& box, int axis) {
    return 4 * (box.*kHi[axis] - box.*kLo[axis]) * kComponentWeight[axis];
}

// Returns -1 when no box spans more than one cell. The strict comparison leaves ties with the
// lower index.
int PickMostPopulousBox(std::span<const TColorBox> boxes) {
    int pick = -1;
    std::int32_t most = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Spread > 0 && boxes[i].FilledCells > most) most = boxes[i].FilledCells, pick = static_cast<int>(i);
    }
    return pick;
}

int PickLargestBox(std::span<const TColorBox> boxes) {
    int pick = -1;
    std::int32_t largest = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Spread > largest) largest = boxes[i].Spread, pick = static_cast<int>(i);
    }
    return pick;
}

std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Looks a colour up in the cache, filling its block on the first visit.
int Lookup(TColorCube& cube, const TColorMap& map, int colors, int cb, int cg, int cr) {
    // The reference stays valid across the fill, which writes cells but does not resize the cube.
    // The block filled contains this very cell, so it is non-zero afterwards and the subtraction
    // yields a real index.
    std::uint16_t& cell = cube.At(cb, cg, cr);
    if (cell == 0) FillCacheBlock(cube, map, colors, cb, cg, cr);
    return cell - 1;
}

}  // namespace

void TColorCube::Clear() { std::fill(Cells.begin(), Cells.end(), std::uint16_t{0}); }

int BuildHistogram(TColorCube& cube, const TReduceParams& p) {
    cube.Clear();
    std::uint16_t* cells = cube.Cells.data();
    for (int y = 0; y < p.Height; ++y) {
        const std::uint8_t* px = p.InRows[y];
        for (int x = 0; x < p.Width; ++x, px += 3) {
            std::uint16_t& c = cells[TColorCube::Index(px[0] >> 2, px[1] >> 2, px[2] >> 2)];
            // Stops at the top instead of wrapping: a count that wrapped to 0 would make a heavily
            // used cell look empty.
            if (c != 0xFFFF) ++c;
        }
    }
    return static_cast<int>(
        std::count_if(cube.Cells.begin(), cube.Cells.end(), [](std::uint16_t c) { return c != 0; }));
}

void ShrinkBox(const TColorCube& cube, TColorBox& box) {
    for (int a = 0; a < 3; ++a) {
        std::int32_t& lo = box.*kLo[a];
        std::int32_t& hi = box.*kHi[a];
        if (lo >= hi) continue;
        // Each axis is scanned within the bounds already tightened for the axes before it. In a
        // box with no filled cell neither scan finds a slice, so the bounds stay as they were.
        for (int v = lo; v <= hi; ++v) {
            if (SliceFilled(cube, box, a, v)) {
                lo = v;
                break;
            }
        }
        for (int v = hi; v >= lo; --v) {
            if (SliceFilled(cube, box, a, v)) {
                hi = v;
                break;
            }
        }
    }
    box.Spread = 0;
    for (int a = 0; a < 3; ++a) box.Spread += ScaledLength(box, a) * ScaledLength(box, a);
    std::int32_t filled = 0;
    for (int b = box.BlueLo; b <= box.BlueHi; ++b)
        for (int g = box.GreenLo; g <= box.GreenHi; ++g)
            for (int r = box.RedLo; r <= box.RedHi; ++r) filled += cube.At(b, g, r) != 0;
    box.FilledCells = filled;
}

int SplitBoxes(const TColorCube& cube, std::span<TColorBox> boxes, int k, int n) {
    // With n = 256, the splits made at 1 to 128 boxes go by filled cells and the later ones by
    // spread.
    while (k < n) {
        // First split the boxes holding the most distinct colours, then the widest ones.
        const int pick = 2 * k <= n ? PickMostPopulousBox(boxes.first(k)) : PickLargestBox(boxes.first(k));
        // Every box is down to one cell, so the picture yields fewer than n colours.
        if (pick < 0) break;
        TColorBox& box = boxes[pick];
        TColorBox& added = boxes[k];
        added.BlueLo = box.BlueLo, added.BlueHi = box.BlueHi;
        added.GreenLo = box.GreenLo, added.GreenHi = box.GreenHi;
        added.RedLo = box.RedLo, added.RedHi = box.RedHi;

        const std::int32_t lb = ScaledLength(box, 0), lg = ScaledLength(box, 1), lr = ScaledLength(box, 2);
        // Cuts the longest weighted axis. Green wins a tie with red, and blue is chosen only when
        // strictly longer than both.
        int axis = lr > lg ? 2 : 1;
        if (lb > std::max(lg, lr)) axis = 0;

        // Cells 10..15 split into 10..12 and 13..15. The bounds were shrunk beforehand, so both
        // end slices hold pixels and neither half comes out empty.
        const std::int32_t mid = (box.*kLo[axis] + box.*kHi[axis]) / 2;
        box.*kHi[axis] = mid;
        added.*kLo[axis] = mid + 1;
        ShrinkBox(cube, box);
        ShrinkBox(cube, added);
        ++k;
    }
    return k;
}

TBGR BoxMeanColor(const TColorCube& cube, const TColorBox& box) {
    // 64-bit sums: a 65535 x 65535 picture of one box would overflow 32 bits many times over.
    std::int64_t n = 0, s[3] = {0, 0, 0};
    for (int b = box.BlueLo; b <= box.BlueHi; ++b)
        for (int g = box.GreenLo; g <= box.GreenHi; ++g)
            for (int r = box.RedLo; r <= box.RedHi; ++r) {
                const std::int64_t c = cube.At(b, g, r);
                n += c;
                // Each cell counts as the centre of its 4 values: cell 5 covers 20..23 and enters
                // as 22. Adding n / 2 before the division below rounds to nearest.
                s[0] += c * (4 * b + 2);
                s[1] += c * (4 * g + 2);
                s[2] += c * (4 * r + 2);
            }
    TBGR out{};
    if (n == 0) return out;
    for (int a = 0; a < 3; ++a) out[a] = static_cast<std::uint8_t>((s[a] + n / 2) / n);
    return out;
}

// Ignores pixel counts and takes the point halfway between the first values of the end cells:
// 10..15 gives 2 * 25 = 50. The largest result is 252, so it fits a byte.
TBGR BoxMidColor(const TColorBox& box) {
    TBGR out{};
    for (int a = 0; a < 3; ++a) out[a] = static_cast<std::uint8_t>(2 * (box.*kLo[a] + box.*kHi[a]));
    return out;
}

int BuildPalette(const TColorCube& cube, int n, TColorMap& map) {
    n = std::clamp(n, 2, 256);
    // Sized for the final count at once, because SplitBoxes writes boxes[k] directly and holds
    // references to elements.
    std::vector<TColorBox> boxes(static_cast<std::size_t>(n));
    boxes[0].BlueHi = boxes[0].GreenHi = boxes[0].RedHi = 63;
    // SplitBoxes relies on tight bounds and a computed Spread; with Spread still 0 the first box
    // would never be picked.
    ShrinkBox(cube, boxes[0]);
    const int k = SplitBoxes(cube, boxes, 1, n);
    for (int i = 0; i < k; ++i) {
        // The choice goes by the clamped number requested, not by the number of boxes obtained.
        const TBGR c = n >= 32 ? BoxMeanColor(cube, boxes[i]) : BoxMidColor(boxes[i]);
        for (int a = 0; a < 3; ++a) map.Plane[a][i] = c[a];
    }
    return k;
}

// Bounds each entry's distance to the block from below and above. An entry whose smallest distance
// exceeds another entry's largest one loses to it in every cell, so it can be dropped.
int ListCandidates(const TColorMap& map, int colors, const int minX[3], std::span<std::uint8_t, 256> out) {
    std::int32_t nearDist[256];
    std::int32_t minFar = INT32_MAX;
    for (int i = 0; i < colors; ++i) {
        std::int32_t nearSum = 0, farSum = 0;
        for (int a = 0; a < 3; ++a) {
            const int x = map.Plane[a][i], w = kComponentWeight[a];
            // Eight centres 4 apart span 28. For green with lo = 2 and hi = 30, an entry at 40 is
            // at least 10 * 3 = 30 and at most 38 * 3 = 114 away; one inside the span has near
            // distance 0.
            const int lo = minX[a], hi = lo + 28, mid = (lo + hi) >> 1;
            int nearD = 0, farD;
            if (x < lo) {
                nearD = (x - lo) * w, farD = (x - hi) * w;
            } else if (x > hi) {
                nearD = (x - hi) * w, farD = (x - lo) * w;
            } else {
                farD = x <= mid ? (x - hi) * w : (x - lo) * w;
            }
            nearSum += nearD * nearD;
            farSum += farD * farD;
        }
        nearDist[i] = nearSum;
        minFar = std::min(minFar, farSum);
    }
    int count = 0;
    // Needs the final minFar, hence a second pass. The entry that set it always passes, so the
    // list is not empty, and <= keeps entries that may tie.
    for (int i = 0; i < colors; ++i)
        if (nearDist[i] <= minFar) out[count++] = static_cast<std::uint8_t>(i);
    return count;
}

void RankCandidates(const TColorMap& map, std::span<const std::uint8_t> candidates, const int minX[3],
                    std::span<std::uint8_t, 512> best) {
    std::int32_t bestDist[512];
    std::fill(std::begin(bestDist), std::end(bestDist), INT32_MAX);
    std::fill(best.begin(), best.end(), std::uint8_t{0});
    for (const std::uint8_t c : candidates) {
        // Per-axis squared distances of the eight cell centres, 4 apart; a cell's distance is
        // their sum, exact in integers.
        std::int32_t d[3][8];
        for (int a = 0; a < 3; ++a) {
            const int w = kComponentWeight[a];
            for (int t = 0; t < 8; ++t) {
                const int diff = (minX[a] + 4 * t - map.Plane[a][c]) * w;
                d[a][t] = diff * diff;
            }
        }
        int cell = 0;
        for (int b = 0; b < 8; ++b)
            for (int g = 0; g < 8; ++g) {
                const std::int32_t bg = d[0][b] + d[1][g];
                for (int r = 0; r < 8; ++r, ++cell) {
                    const std::int32_t dist = bg + d[2][r];
                    // Candidates arrive in ascending order, so the strict comparison gives a tie
                    // to the lower index.
                    if (dist < bestDist[cell]) bestDist[cell] = dist, best[cell] = c;
                }
            }
    }
}

void FillCacheBlock(TColorCube& cube, const TColorMap& map, int colors, int cb, int cg, int cr) {
    // Clearing the low three bits finds the block's first cell: 13 becomes 8, the block is 8..15
    // and its first centre is 4 * 8 + 2 = 34.
    const int base[3] = {cb & ~7, cg & ~7, cr & ~7};
    const int minX[3] = {4 * base[0] + 2, 4 * base[1] + 2, 4 * base[2] + 2};
    std::uint8_t candidates[256];
    const int count = ListCandidates(map, colors, minX, candidates);
    std::uint8_t best[512];
    RankCandidates(map, std::span<const std::uint8_t>(candidates, static_cast<std::size_t>(count)), minX, best);
    // The loops must run in the same order as those in RankCandidates, as cell is a plain running
    // number.
    int cell = 0;
    for (int b = 0; b < 8; ++b)
        for (int g = 0; g < 8; ++g)
            for (int r = 0; r < 8; ++r, ++cell) cube.At(base[0] + b, base[1] + g, base[2] + r) = best[cell] + 1;
}

// All colours of one cell share the entry nearest to the cell's centre, so a pixel's low two bits
// per component have no influence.
void MapNearest(TColorCube& cube, const TColorMap& map, int colors, const TReduceParams& p) {
    cube.Clear();
    for (int y = 0; y < p.Height; ++y) {
        const std::uint8_t* px = p.InRows[y];
        std::uint8_t* out = p.OutRows[y];
        for (int x = 0; x < p.Width; ++x, px += 3) {
            out[x] = static_cast<std::uint8_t>(Lookup(cube, map, colors, px[0] >> 2, px[1] >> 2, px[2] >> 2));
        }
    }
}

// Rows alternate direction. One error row serves both as input for this row and output for the
// next: the share for a column below is stored one step late, through pending and below, after
// that column's own error has been read.
void MapDithered(TColorCube& cube, const TColorMap& map, int colors, const TReduceParams& p) {
    cube.Clear();
    const int w = p.Width;
    // Errors in sixteenths; entries 1..w belong to columns 0..w-1, 0 and w+1 are spare slots.
    std::vector<std::array<std::int32_t, 3>> err(static_cast<std::size_t>(w) + 2, {0, 0, 0});
    for (int y = 0; y < p.Height; ++y) {
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        int col = forward ? 0 : w - 1;
        int prev = forward ? 0 : w + 1;
        const std::uint8_t* in = p.InRows[y];
        std::uint8_t* out = p.OutRows[y];
        std::int32_t carry[3] = {0, 0, 0}, pending[3] = {0, 0, 0}, below[3] = {0, 0, 0};
        int j = prev;
        for (int n = 0; n < w; ++n, col += step) {
            j = col + 1;
            const std::uint8_t* px = in + 3 * static_cast<std::size_t>(col);
            int v[3];
            // Clamping keeps the cell coordinates within 0..63. The error is later measured from
            // the clamped value, so whatever was cut off is not passed on.
            for (int a = 0; a < 3; ++a) {
                // C++ division truncates toward zero, as the rounding here requires.
                v[a] = ClampByte((carry[a] + err[j][a] + 8) / 16 + px[a]);
            }
            const int idx = Lookup(cube, map, colors, v[0] >> 2, v[1] >> 2, v[2] >> 2);
            out[col] = static_cast<std::uint8_t>(idx);
            for (int a = 0; a < 3; ++a) {
                const std::int32_t e = v[a] - map.Plane[a][idx];
                // An error of 10 is spread as 30 below and behind, 50 straight below, 10 below and
                // ahead and 70 to the next pixel: 160 sixteenths, the whole error.
                err[prev][a] = pending[a] + 3 * e;
                pending[a] = below[a] + 5 * e;
                below[a] = e;
                carry[a] = 7 * e;
            }
            prev = j;
        }
        // The last column has no successor to store its share, so it is written here; the part
        // that would fall beyond the edge is dropped.
        err[j] = {pending[0], pending[1], pending[2]};
    }
}

void ReducePixels(TReduceParams& p) {
    TColorCube cube;
    TColorMap map;
    const int filled = BuildHistogram(cube, p);
    // With no more filled cells than colours, splitting runs until each box is one cell, so every
    // filled cell gets its own entry.
    if (filled <= p.RequestedColors) p.Dither = 0;  // a picture that fits is never dithered
    const int colors = BuildPalette(cube, p.RequestedColors, map);
    // All 256 entries are written; those from colors upward are still zero from the map's
    // initialisation.
    for (int i = 0; i < 256; ++i)
        for (int a = 0; a < 3; ++a) p.Palette[3 * i + a] = map.Plane[a][i];
    if (p.Dither == 0) {
        MapNearest(cube, map, colors, p);
    } else {
        MapDithered(cube, map, colors, p);
    }
    p.ActualColors = colors;
}
