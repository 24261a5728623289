#pragma once
// The bridge's drawn pictures (condition icons, the XML badge) as GIF files, written by the
// project's own GIF writer.
#include <cstdint>
#include <span>
#include <vector>

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
};

// pixels: width x height, row by row from the top. With transparentBackground, the colour of
// the bottom-left pixel is the GIF's transparent colour.
std::vector<std::uint8_t> gifPicture(int width, int height, std::span<const Rgb8> pixels, bool transparentBackground);
