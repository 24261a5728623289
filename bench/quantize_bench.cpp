// Reduction of true-colour photos to 256 colours with dithering: our ReduceToPalette against
// libimagequant on the same pictures. Counter PSNR: the result against the original, in dB.
#include <benchmark/benchmark.h>
#include <libimagequant.h>

#include <array>
#include <cmath>
#include <vector>

#include "bench/BenchPictures.h"
#include "gif/graph41.h"

namespace {

// The same picture in the two layouts the contestants take. Psnr also uses rgba as the original
// for both results, so its pixel order must stay row by row from the top.
struct Photo {
    TBitmap bitmap;                  // 24-bit blue, green, red
    std::vector<std::uint8_t> rgba;  // the same pixels for libimagequant
};

const Photo& Get(int which) {
    static const std::array<Photo, 2> photos = [] {
        std::array<Photo, 2> out;
        FillPhoto(out[0].bitmap, 640, 480, 3);
        FillPhoto(out[1].bitmap, 1600, 1200, 4);
        for (Photo& p : out) {
            for (int y = 0; y < p.bitmap.Height(); ++y)
                for (int x = 0; x < p.bitmap.Width(); ++x) {
                    const std::uint8_t* s = p.bitmap.ScanLine(y) + 3 * x;
                    // Blue, green, red becomes red, green, blue plus an opaque alpha: bytes 10,
                    // 20, 30 are stored as 30, 20, 10, 255.
                    p.rgba.insert(p.rgba.end(), {s[2], s[1], s[0], 255});
                }
        }
        return out;
    }();
    return photos[static_cast<std::size_t>(which)];
}

// Expects rgb to be non-empty and in the same row-major order as p.rgba; the index 4 * i + c steps
// over the alpha byte.
double Psnr(const Photo& p, const std::vector<std::array<std::uint8_t, 3>>& rgb) {
    double sum = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(p.rgba[4 * i + c]) - rgb[i][c];
            sum += d * d;
        }
    const double mse = sum / (3.0 * rgb.size());
    // Identical pictures would divide by zero, so they report 99 dB. Otherwise a mean squared
    // error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_Ours_ReduceToPalette(benchmark::State& state) {
    const Photo& p = Get(static_cast<int>(state.range(0)));
    // Declared outside the loop because the result of the last round is what the PSNR below
    // measures.
    TBitmap work;
    std::int32_t colors = 0;
    for (auto _ : state) {
        // Each round needs the true-colour original again, and the copy is kept out of the
        // measured time.
        state.PauseTiming();
        work = p.bitmap;  // the reduction works in place
        state.ResumeTiming();
        ReduceToPalette(&work, 256, dmFloydSteinberg, colors);
        benchmark::DoNotOptimize(work.ScanLine(0));
    }
    std::vector<std::array<std::uint8_t, 3>> rgb;
    for (int y = 0; y < work.Height(); ++y)
        for (int x = 0; x < work.Width(); ++x) {
            const TRGB c = work.PixelColor(x, y);
            rgb.push_back({c.r, c.g, c.b});
        }
    state.counters["PSNR"] = Psnr(p, rgb);
    state.counters["colors"] = colors;
    // The cast comes first so the product is 64-bit: 1200 rounds of 1600 x 1200 pixels already
    // exceed a 32-bit int.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * work.Width() * work.Height());
}

void BM_Libimagequant(benchmark::State& state) {
    const Photo& p = Get(static_cast<int>(state.range(0)));
    const int w = p.bitmap.Width(), h = p.bitmap.Height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (auto _ : state) {
        liq_attr* attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        liq_set_speed(attr, static_cast<int>(state.range(1)));
        // libimagequant reads the caller's pixels without copying them, so they must outlive img;
        // the static photo does. A gamma of 0 selects the library's default.
        liq_image* img = liq_image_create_rgba(attr, p.rgba.data(), w, h, 0);
        liq_result* res = nullptr;
        if (liq_image_quantize(img, attr, &res) != LIQ_OK) {
            state.SkipWithError("libimagequant failed");
            break;
        }
        // Full dithering, to match the Floyd-Steinberg run above. It has to be set before the
        // remapping that applies it.
        liq_set_dithering_level(res, 1.0f);
        liq_write_remapped_image(res, img, out.data(), out.size());
        // Fetched after the remapping, which may still adjust the palette. It belongs to res, so
        // its colours are copied out before res is destroyed.
        const liq_palette* pal = liq_get_palette(res);
        palette.clear();
        for (unsigned i = 0; i < pal->count; ++i)
            palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
        liq_result_destroy(res);
        liq_image_destroy(img);
        liq_attr_destroy(attr);
        benchmark::DoNotOptimize(out.data());
    }
    std::vector<std::array<std::uint8_t, 3>> rgb;
    for (std::uint8_t i : out) rgb.push_back(palette.at(i));
    state.counters["PSNR"] = Psnr(p, rgb);
    state.counters["colors"] = static_cast<double>(palette.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
}

}  // namespace

// Argument 0: 640x480 or 1600x1200. libimagequant's second argument is its speed (1 best, 10 fastest; 4 default).
BENCHMARK(BM_Ours_ReduceToPalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libimagequant)->Args({0, 4})->Args({0, 10})->Args({1, 4})->Args({1, 10})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
