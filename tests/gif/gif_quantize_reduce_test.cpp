// Colour reduction: what the bitmap-level routines leave behind, and the median cut's choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "gif/graph41.h"
#include "gif/graph42.h"
#include "platform/Bitmap.h"

namespace {

struct Bgr {
    std::uint8_t b, g, r;
};

// A 24-bit bitmap from a row-major list of colours.
TBitmap TrueColor(int w, int h, const std::vector<Bgr>& px) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr c = px[static_cast<std::size_t>(y) * w + x];
            std::uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return bmp;
}

TBitmap Uniform(int w, int h, Bgr c) { return TrueColor(w, h, std::vector<Bgr>(static_cast<std::size_t>(w) * h, c)); }

// Palette colours of the reduced picture's pixels, as blue, green, red.
Bgr ColorAt(const TBitmap& bmp, int x, int y) {
    const TRGB c = bmp.PixelColor(x, y);
    return {c.b, c.g, c.r};
}

bool Same(Bgr a, Bgr b) { return a.b == b.b && a.g == b.g && a.r == b.r; }

std::vector<Bgr> PaletteOf(const TBitmap& bmp, int n) {
    std::vector<Bgr> out;
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry e = bmp.Palette()[i];
        out.push_back({e.peBlue, e.peGreen, e.peRed});
    }
    return out;
}

std::vector<Bgr> Noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Bgr> px(static_cast<std::size_t>(n));
    for (Bgr& c : px) c = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    return px;
}

}  // namespace

TEST(ReduceToPalette, LeavesPalettedAbsentAndEmptyBitmapsAlone) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
        TBitmap bmp;
        bmp.SetPixelFormat(pf);
        bmp.SetSize(3, 2);
        bmp.ScanLine(1)[0] = 0x40;
        const std::vector<TPaletteEntry> before(bmp.Palette().begin(), bmp.Palette().end());
        std::int32_t count = -7;
        ReduceToPalette(&bmp, 256, dmFloydSteinberg, count);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(bmp.PixelFormat(), pf);
        EXPECT_EQ(bmp.ScanLine(1)[0], 0x40);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), bmp.Palette().begin(), bmp.Palette().end()));
    }
    std::int32_t count = -7;
    ReduceToPalette(nullptr, 256, dmNone, count);
    TBitmap empty;
    ReduceToPalette(&empty, 256, dmNone, count);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(empty.PixelFormat(), pf24bit);
}

TEST(ReduceToPalette, OneColourGivesOneEntryAtItsCellCentre) {
    struct Case {
        Bgr in, entry;
    } cases[] = {
        {{255, 255, 255}, {254, 254, 254}},
        {{0, 0, 0}, {2, 2, 2}},
        {{10, 200, 99}, {10, 202, 98}},
    };
    for (const Case& c : cases) {
        TBitmap bmp = Uniform(5, 4, c.in);
        std::int32_t count = 0;
        ReduceTo256Colors(&bmp);                              // the save path
        ReduceToPalette(&bmp, 256, dmFloydSteinberg, count);  // already 8-bit: nothing more
        EXPECT_EQ(count, 0);
        TBitmap again = Uniform(5, 4, c.in);
        ReduceToPalette(&again, 256, dmFloydSteinberg, count);
        EXPECT_EQ(count, 1);
        for (TBitmap* b : {&bmp, &again}) {
            ASSERT_EQ(b->PixelFormat(), pf8bit);
            ASSERT_EQ(b->Palette().size(), 256u);
            EXPECT_TRUE(Same(PaletteOf(*b, 1)[0], c.entry));
            for (int i = 1; i < 256; ++i) EXPECT_EQ(b->Palette()[i], (TPaletteEntry{0, 0, 0, 0}));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(b->PixelIndex(x, y), 0);
        }
    }
}

// With no more filled cells than colours asked for, nothing is dithered and every cell becomes
// its own entry at the cell's centre.
TEST(ReduceToPalette, FewColoursMapEachCellToItsOwnEntryWithoutDither) {
    std::mt19937 rng(7);
    std::vector<Bgr> centres;
    for (int i = 0; i < 60; ++i)
        centres.push_back({std::uint8_t(rng() & 0xFC), std::uint8_t(rng() & 0xFC), std::uint8_t(rng() & 0xFC)});
    const int w = 40, h = 30;
    std::vector<Bgr> px;
    for (int i = 0; i < w * h; ++i) {
        Bgr c = centres[rng() % centres.size()];
        c.b |= rng() & 3, c.g |= rng() & 3, c.r |= rng() & 3;  // anywhere inside the cell
        px.push_back(c);
    }
    TBitmap bmp = TrueColor(w, h, px);
    std::int32_t count = 0;
    ReduceToPalette(&bmp, 256, dmFloydSteinberg, count);
    std::vector<Bgr> cells = centres;
    std::sort(cells.begin(), cells.end(),
              [](Bgr a, Bgr b) { return std::tie(a.b, a.g, a.r) < std::tie(b.b, b.g, b.r); });
    cells.erase(std::unique(cells.begin(), cells.end(), Same), cells.end());
    EXPECT_EQ(count, static_cast<int>(cells.size()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr in = px[static_cast<std::size_t>(y) * w + x];
            const Bgr centre{std::uint8_t((in.b & 0xFC) + 2), std::uint8_t((in.g & 0xFC) + 2),
                             std::uint8_t((in.r & 0xFC) + 2)};
            ASSERT_TRUE(Same(ColorAt(bmp, x, y), centre)) << x << "," << y;
        }
}

TEST(ReduceToPalette, RequestsAreClampedToTwoAndTwoHundredFiftySix) {
    const std::vector<Bgr> px = Noise(64 * 64, 3);
    auto reduce = [&](std::uint16_t colors) {
        TBitmap bmp = TrueColor(64, 64, px);
        std::int32_t count = 0;
        ReduceToPalette(&bmp, colors, dmNone, count);
        std::vector<int> out{count};
        for (const TPaletteEntry& e : bmp.Palette()) out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) out.push_back(bmp.PixelIndex(x, y));
        return out;
    };
    const auto two = reduce(2);
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(reduce(0), two);
    EXPECT_EQ(reduce(1), two);
    const auto full = reduce(256);
    EXPECT_EQ(full[0], 256);
    EXPECT_EQ(reduce(300), full);
    EXPECT_EQ(reduce(65535), full);
}

// Below 32 colours an entry is the middle of its box's bounds, from 32 on the population mean.
TEST(ReduceToPalette, SmallRequestsUseBoxMidpoints) {
    const std::vector<Bgr> px = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
    struct Case {
        std::uint16_t colors;
        Bgr black, white;
    } cases[] = {{2, {0, 0, 0}, {252, 252, 252}}, {31, {0, 0, 0}, {252, 252, 252}}, {32, {2, 2, 2}, {254, 254, 254}}};
    for (const Case& c : cases) {
        TBitmap bmp = TrueColor(2, 2, px);
        std::int32_t count = 0;
        ReduceToPalette(&bmp, c.colors, dmNone, count);
        EXPECT_EQ(count, 2);
        EXPECT_TRUE(Same(ColorAt(bmp, 0, 0), c.black)) << c.colors;
        EXPECT_TRUE(Same(ColorAt(bmp, 1, 0), c.white)) << c.colors;
        EXPECT_EQ(bmp.PixelIndex(0, 0), 0);  // the lower half of the first split stays box 0
    }
}

// ---- Median cut ----

namespace {

// Builds the histogram of pixels placed at the given cells (blue, green, red cell indices).
struct CubeFixture {
    TColorCube cube;
    std::vector<std::uint8_t> bytes;
    std::vector<const std::uint8_t*> rows;

    explicit CubeFixture(const std::vector<std::array<int, 3>>& cells) {
        for (const auto& c : cells)
            for (int a = 0; a < 3; ++a) bytes.push_back(static_cast<std::uint8_t>(4 * c[a]));
        rows = {bytes.data()};
        TReduceParams p;
        p.InRows = rows.data();
        p.Width = static_cast<int>(cells.size());
        p.Height = 1;
        BuildHistogram(cube, p);
    }

    std::vector<std::array<int, 3>> Palette(int n) {
        TColorMap map;
        const int k = BuildPalette(cube, n, map);
        std::vector<std::array<int, 3>> out;
        for (int i = 0; i < k; ++i) out.push_back({map.Plane[0][i], map.Plane[1][i], map.Plane[2][i]});
        return out;
    }
};

}  // namespace

TEST(MedianCut, AxisRulePrefersGreenThenRedThenBlue) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> cells;
        std::vector<std::array<int, 3>> palette;  // request 2: midpoints 2*(lo+hi)
    } cases[] = {
        // green span 2 cells (4*2*3 = 24) ties red span 3 cells (4*3*2 = 24): green is cut
        {"green over red", {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {{0, 0, 6}, {0, 8, 0}}},
        // red span 4 (32) beats green span 2 (24): red is cut
        {"red over green", {{0, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {{0, 4, 0}, {0, 0, 16}}},
        // blue span 3 (12) ties green span 1 (12): green is cut
        {"green over blue", {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}}, {{6, 0, 0}, {0, 4, 0}}},
        // blue span 4 (16) beats green span 1 (12): blue is cut
        {"blue when longest", {{0, 0, 0}, {4, 0, 0}, {0, 1, 0}}, {{0, 2, 0}, {16, 0, 0}}},
    };
    for (Case& c : cases) {
        CubeFixture f(c.cells);
        EXPECT_EQ(f.Palette(2), c.palette) << c.name;
    }
}

// While 2k <= n the box with the most filled cells is split, after that the widest one.
TEST(MedianCut, PickerSwitchesFromPopulousToWidest) {
    CubeFixture f({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 40, 0}, {0, 63, 0}});
    using P = std::vector<std::array<int, 3>>;
    EXPECT_EQ(f.Palette(3), (P{{0, 4, 0}, {0, 160, 0}, {0, 252, 0}}));
    EXPECT_EQ(f.Palette(4), (P{{0, 2, 0}, {0, 160, 0}, {0, 8, 0}, {0, 252, 0}}));
    // Single cells cannot be split: five cells give five entries whatever is asked.
    EXPECT_EQ(f.Palette(31).size(), 5u);
}

TEST(MedianCut, ShrinkBoxTightensToFilledCells) {
    CubeFixture f({{3, 10, 20}, {5, 12, 21}});
    TColorBox box{0, 63, 0, 63, 0, 63, 0, 0};
    ShrinkBox(f.cube, box);
    EXPECT_EQ(box.BlueLo, 3);
    EXPECT_EQ(box.BlueHi, 5);
    EXPECT_EQ(box.GreenLo, 10);
    EXPECT_EQ(box.GreenHi, 12);
    EXPECT_EQ(box.RedLo, 20);
    EXPECT_EQ(box.RedHi, 21);
    EXPECT_EQ(box.Spread, 8 * 8 + 24 * 24 + 8 * 8);
    EXPECT_EQ(box.FilledCells, 2);
}

TEST(MedianCut, HistogramSaturatesAndMeanWeighsSaturatedCells) {
    // 200000 pixels at blue cell 0 and 65535 at blue cell 10: both weigh 65535, so the mean is
    // halfway between the centres 2 and 42 (22.5 rounds down), not 12 as raw counts would give.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), {0, 0, 0});
    for (int i = 0; i < 65535; ++i) bytes.insert(bytes.end(), {40, 0, 0});
    const std::uint8_t* row = bytes.data();
    TReduceParams p;
    p.InRows = &row;
    p.Width = 265535;
    p.Height = 1;
    TColorCube cube;
    EXPECT_EQ(BuildHistogram(cube, p), 2);
    EXPECT_EQ(cube.At(0, 0, 0), 65535);
    EXPECT_EQ(cube.At(10, 0, 0), 65535);
    const TColorBox box{0, 10, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BoxMeanColor(cube, box), (TBGR{22, 2, 2}));
}

TEST(MedianCut, MeanColourOfAHugeBoxDoesNotOverflow) {
    // 4096 saturated cells at blue 63: sum of count x 254 is about 6.8e10, far past 32 bits.
    TColorCube cube;
    for (int g = 0; g < 64; ++g)
        for (int r = 0; r < 64; ++r) cube.At(63, g, r) = 65535;
    const TColorBox box{0, 63, 0, 63, 0, 63, 0, 0};
    EXPECT_EQ(BoxMeanColor(cube, box), (TBGR{254, 128, 128}));
}

// ---- Nearest-colour cache ----

namespace {

int BruteNearest(const TColorMap& map, int colors, int cb, int cg, int cr) {
    const int centre[3] = {4 * cb + 2, 4 * cg + 2, 4 * cr + 2};
    int best = 0;
    long bestD = -1;
    for (int i = 0; i < colors; ++i) {
        long d = 0;
        for (int a = 0; a < 3; ++a) {
            const long diff = (centre[a] - map.Plane[a][i]) * kComponentWeight[a];
            d += diff * diff;
        }
        if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return best;
}

}  // namespace

TEST(NearestCache, EveryCellGetsTheNearestEntryLowestIndexOnTies) {
    struct Case {
        int colors;
        unsigned seed;
        int spread;  // entries clustered in 0..spread-1 make many candidates per block
    } cases[] = {{1, 1, 256}, {7, 2, 256}, {256, 3, 256}, {256, 4, 24}, {40, 5, 256}};
    for (const Case& c : cases) {
        TColorMap map;
        std::mt19937 rng(c.seed);
        for (int i = 0; i < c.colors; ++i)
            for (int a = 0; a < 3; ++a) map.Plane[a][i] = static_cast<std::uint8_t>((rng() % c.spread) & ~1u);
        TColorCube cube;
        for (int b = 0; b < 64; b += 8)
            for (int g = 0; g < 64; g += 8)
                for (int r = 0; r < 64; r += 8) FillCacheBlock(cube, map, c.colors, b + 3, g + 5, r + 7);
        for (int b = 0; b < 64; ++b)
            for (int g = 0; g < 64; ++g)
                for (int r = 0; r < 64; ++r)
                    ASSERT_EQ(cube.At(b, g, r) - 1, BruteNearest(map, c.colors, b, g, r))
                        << "seed " << c.seed << " cell " << b << "," << g << "," << r;
    }
}

TEST(NearestCache, EqualDistancesGoToTheLowerIndex) {
    // Cell (0,0,0) has its centre at 2,2,2; blue 0 and blue 4 are both 2 away.
    for (bool swapped : {false, true}) {
        TColorMap map;
        map.Plane[0][0] = swapped ? 4 : 0;
        map.Plane[0][1] = swapped ? 0 : 4;
        for (int i = 0; i < 2; ++i) map.Plane[1][i] = map.Plane[2][i] = 2;
        TColorCube cube;
        FillCacheBlock(cube, map, 2, 0, 0, 0);
        EXPECT_EQ(cube.At(0, 0, 0), 1);
    }
}

// ---- Dithering ----

namespace {

// Grey pixels mapped against a hand-made two-entry palette.
struct DitherFixture {
    TColorMap map;
    std::vector<std::vector<std::uint8_t>> in, out;
    std::vector<const std::uint8_t*> inRows;
    std::vector<std::uint8_t*> outRows;

    DitherFixture(std::uint8_t dark, std::uint8_t light) {
        for (int a = 0; a < 3; ++a) map.Plane[a][0] = dark, map.Plane[a][1] = light;
    }

    std::vector<std::vector<int>> Map(const std::vector<std::vector<int>>& grey) {
        in.clear(), out.clear(), inRows.clear(), outRows.clear();
        for (const auto& row : grey) {
            in.emplace_back();
            for (int v : row) in.back().insert(in.back().end(), 3, static_cast<std::uint8_t>(v));
            out.emplace_back(row.size(), 0xEE);
        }
        for (auto& r : in) inRows.push_back(r.data());
        for (auto& r : out) outRows.push_back(r.data());
        TReduceParams p;
        p.InRows = inRows.data();
        p.OutRows = outRows.data();
        p.Width = static_cast<int>(grey[0].size());
        p.Height = static_cast<int>(grey.size());
        TColorCube cube;
        MapDithered(cube, map, 2, p);
        std::vector<std::vector<int>> result;
        for (auto& r : out) result.emplace_back(r.begin(), r.end());
        return result;
    }
};

using Rows = std::vector<std::vector<int>>;

}  // namespace

TEST(Dither, RowsRunSerpentine) {
    // Black rows carry no error; grey 127 against 0/255 alternates from the first pixel visited.
    DitherFixture f(0, 255);
    EXPECT_EQ(f.Map({{127, 127, 127, 127}}), (Rows{{0, 1, 0, 1}}));
    EXPECT_EQ(f.Map({{0, 0, 0, 0}, {127, 127, 127, 127}}), (Rows{{0, 0, 0, 0}, {1, 0, 1, 0}}));
    EXPECT_EQ(f.Map({{0, 0, 0, 0}, {0, 0, 0, 0}, {127, 127, 127, 127}}),
              (Rows{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}}));
}

TEST(Dither, ErrorIsMeasuredFromTheClampedValue) {
    // One column: 5/16 of each error goes down. 255 + 17 clamps to 255, so the error stays 55 and
    // 80 + 17 = 97 maps dark; measured from 272 the error would push 80 to the light entry.
    DitherFixture f(0, 200);
    EXPECT_EQ(f.Map({{255}, {255}, {80}}), (Rows{{1}, {1}, {0}}));
}

TEST(Dither, DivisionTruncatesTowardZero) {
    // 98 maps to 100 with error -2; below, (5 * -2 + 8) / 16 is 0, so 52 stays in the cell that
    // maps to 100. Rounding down to -1 would put 51 in the cell that ties and goes to 0.
    DitherFixture f(0, 100);
    EXPECT_EQ(f.Map({{98}, {52}}), (Rows{{1}, {1}}));
    EXPECT_EQ(f.Map({{51}}), (Rows{{0}}));
}

TEST(Dither, ManyColoursDitherAndFewDoNot) {
    // 2 colours asked of a smooth ramp: dithering mixes the entries along a row of one grey.
    TBitmap ramp;
    ramp.SetPixelFormat(pf24bit);
    ramp.SetSize(64, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) std::fill_n(ramp.ScanLine(y) + 3 * x, 3, static_cast<std::uint8_t>(x * 4));
    TBitmap undithered = ramp;
    std::int32_t count = 0;
    ReduceToPalette(&ramp, 2, dmFloydSteinberg, count);
    ReduceToPalette(&undithered, 2, dmNone, count);
    int flips = 0, steps = 0;
    for (int x = 1; x < 64; ++x) {
        flips += ramp.PixelIndex(x, 4) != ramp.PixelIndex(x - 1, 4);
        steps += undithered.PixelIndex(x, 4) != undithered.PixelIndex(x - 1, 4);
    }
    EXPECT_EQ(steps, 1);
    EXPECT_GT(flips, 4);
}
