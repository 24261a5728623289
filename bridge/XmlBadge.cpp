/*
 * Draws the 35 by 13 badge in memory: the orange fill, a one-pixel frame, then the word XML from
 * small bitmaps, and hands the finished pixels to gifPicture. Later steps paint over earlier ones,
 * so their order matters.
 */
#include "bridge/XmlBadge.h"

#include <array>
#include <string_view>

#include "bridge/GifPicture.h"

namespace {

constexpr Rgb8 kFill{255, 102, 0};
constexpr Rgb8 kFrame{178, 64, 0};
constexpr Rgb8 kLetter{255, 255, 255};

// Letters of 7 rows, two pixels per stroke so they stay legible at this size.
constexpr int kRows = 7;
// Every row must hold at least width characters, as the drawing loop indexes it up to width - 1
// unchecked.
struct Glyph {
    int width;
    std::array<std::string_view, kRows> rows;
};
constexpr Glyph kX{7, {"##...##", ".##.##.", "..###..", "...#...", "..###..", ".##.##.", "##...##"}};
constexpr Glyph kM{7, {"##...##", "###.###", "##.#.##", "##.#.##", "##...##", "##...##", "##...##"}};
constexpr Glyph kL{5, {"##...", "##...", "##...", "##...", "##...", "##...", "#####"}};
constexpr int kGap = 2;

}  // namespace

std::vector<std::uint8_t> drawXmlBadge() {
    std::vector<Rgb8> pixels(kXmlBadgeWidth * kXmlBadgeHeight, kFill);
    for (int y = 0; y < kXmlBadgeHeight; ++y) {
        for (int x = 0; x < kXmlBadgeWidth; ++x) {
            if (x == 0 || y == 0 || x == kXmlBadgeWidth - 1 || y == kXmlBadgeHeight - 1)
                pixels[y * kXmlBadgeWidth + x] = kFrame;
        }
    }
    const Glyph* word[] = {&kX, &kM, &kL};
    // Starts at -kGap because the loop adds one gap too many: -2 + 9 + 9 + 7 = 23, so left becomes
    // (35 - 23) / 2 = 6 and top (13 - 7) / 2 = 3.
    int width = -kGap;
    for (const Glyph* g : word) width += g->width + kGap;
    int left = (kXmlBadgeWidth - width) / 2;
    const int top = (kXmlBadgeHeight - kRows) / 2;
    for (const Glyph* g : word) {
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < g->width; ++col) {
                if (g->rows[row][col] == '#') pixels[(top + row) * kXmlBadgeWidth + left + col] = kLetter;
            }
        }
        left += g->width + kGap;
    }
    return gifPicture(kXmlBadgeWidth, kXmlBadgeHeight, pixels, false);
}
