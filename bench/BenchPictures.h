#pragma once
// Procedural test pictures for the GIF benchmarks: photo-like true colour (gradients, noise and
// hard-edged shapes), flat art and noise as 8-bit indices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/Bitmap.h"

inline void FillPhoto(TBitmap& bmp, int w, int h, unsigned seed) {
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 5);
    const double cx = w * (0.3 + 0.4 * (seed % 3) / 2.0), cy = h * 0.35;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // sky to ground gradient with a soft sinusoidal texture
            double r = 60 + 150.0 * y / h + 20 * std::sin(x * 0.031 + seed);
            double g = 110 + 80 * std::sin(y * 0.013) * std::cos(x * 0.007);
            double b = 230 - 170.0 * y / h;
            const double dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            if (d2 < h * h / 30.0) {  // a shaded ball
                const double shade = 1.0 - d2 / (h * h / 30.0);
                r = 120 + 130 * shade, g = 40 + 120 * shade, b = 30 + 40 * shade;
            }
            if (y > h * 2 / 3 && ((x / 23 + y / 17) % 4 == 0)) r = 40, g = 100 + (x * 3 + y) % 50, b = 45;  // foliage
            if (x > w * 3 / 4 && y > h / 5 && y < h / 2) r = 200, g = 200, b = 205;                         // a wall
            auto c = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0, 255.0)); };
            std::uint8_t* p = bmp.ScanLine(y) + 3 * static_cast<std::size_t>(x);
            p[0] = c(b), p[1] = c(g), p[2] = c(r);
        }
}

inline void FillFlatArt(TBitmap& bmp, int w, int h) {
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = (x / 64 + y / 48 * 3) % 12;
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9) v = 12 + (x / 8 + y / 8) % 2;
            bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(v);
        }
}

inline void FillNoise(TBitmap& bmp, int w, int h, unsigned seed) {
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(rng());
}

// A line drawing: white paper, thin coloured lines, outlined circles and a few filled boxes, in
// 32 colours.
inline void FillDrawing(TBitmap& bmp, int w, int h) {
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 0;                              // paper
            if (x % 97 == 0 || y % 83 == 0) v = 1;  // grid
            const int dx = x - w / 3, dy = y - h / 2, r2 = dx * dx + dy * dy, r = h / 4;
            if (r2 > (r - 2) * (r - 2) && r2 < r * r) v = 2 + (x / 40) % 6;  // a ring
            if ((x + 2 * y) % 211 < 2) v = 8 + (y / 50) % 8;                 // slanted strokes
            if (x > w * 2 / 3 && x < w * 2 / 3 + 120 && y > h / 5 && y < h / 5 + 90) v = 16 + (y / 30);  // boxes
            if (x > w / 2 && (x - w / 2) % 160 < 70 && y > h * 3 / 4 && y < h * 3 / 4 + 40) v = 20 + (x / 160) % 10;
            bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(v);
        }
}

// A two-colour page: text-like lines of small dark blocks on white, with margins and a frame.
inline void FillBilevelPage(TBitmap& bmp, int w, int h, unsigned seed) {
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) std::fill_n(bmp.ScanLine(y), w, std::uint8_t{0});
    for (int line = h / 12; line + 18 < h - h / 12; line += 28) {
        int x = w / 10;
        while (x < w - w / 10) {
            const int word = 20 + static_cast<int>(rng() % 90);
            for (int y = line; y < line + 16; ++y)
                for (int i = 0; i < word && x + i < w - w / 10; ++i)
                    if ((i % 9) != 8 && (rng() % 16) != 0) bmp.ScanLine(y)[x + i] = 1;
            x += word + 12;
        }
    }
    for (int x = 0; x < w; ++x) bmp.ScanLine(4)[x] = bmp.ScanLine(h - 5)[x] = 1;
}
