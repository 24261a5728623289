// LZW encoding of 8-bit pictures: our EncodePixels against giflib's EGifPutLine, same pixels,
// same code size. Counters: output bytes of the whole file (ours: WriteGif) for the size ratio.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "tests/support/GiflibMemory.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "bench/BenchPictures.h"
#include "gif/GIF.h"
#include "gif/GifWrite.h"
#include "gif/graph41.h"
#include "platform/Stream.h"

namespace {

// One test picture as palette indices, one byte per pixel with no padding between rows. FromBitmap
// sets bits from the largest index in use, and both encoder benchmarks derive their code width or
// colour table from it.
struct Picture {
    int width = 0, height = 0, bits = 8;
    std::vector<std::uint8_t> pixels;  // row-major indices
};

Picture FromBitmap(TBitmap& bmp) {
    Picture p{bmp.Width(), bmp.Height(), 0, {}};
    int most = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            p.pixels.push_back(bmp.ScanLine(y)[x]);
            most = std::max<int>(most, bmp.ScanLine(y)[x]);
        }
    // Bits needed for the largest index: 255 gives 8, 4 gives 3. A picture of nothing but index 0
    // would give 0, so it is raised to 1.
    p.bits = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(most))));
    return p;
}

const Picture& Get(int which) {
    // Built on the first call and shared afterwards. Each benchmark calls Get before its loop,
    // which keeps the drawing and the colour reduction out of the timing.
    static const std::array<Picture, 3> pictures = [] {
        TBitmap photo, flat, noise;
        FillPhoto(photo, 800, 600, 1);
        ReduceTo256Colors(&photo);
        FillFlatArt(flat, 800, 600);
        FillNoise(noise, 800, 600, 2);
        return std::array{FromBitmap(photo), FromBitmap(flat), FromBitmap(noise)};
    }();
    return pictures[static_cast<std::size_t>(which)];
}

// Indexed by the benchmark argument, so the order must match the array in Get.
const char* kNames[] = {"photo", "flat", "noise"};

void BM_Ours_EncodePixels(benchmark::State& state) {
    const Picture& p = Get(static_cast<int>(state.range(0)));
    TMemoryStream pixels(p.pixels);
    TMemoryStream out;
    const int tableBits = ((p.bits - 1) & 7) + 1;
    for (auto _ : state) {
        pixels.SetPosition(0);
        out.SetSize(0);
        // GIF allows no LZW minimum code size below 2, and the first codes are one bit wider than
        // that size: 8-bit pixels pass 9, 1-bit pixels pass 3.
        EncodePixels(std::max(tableBits, 2) + 1, pixels, out);
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    // The whole file, for the size comparison.
    TMemoryStream file;
    pixels.SetPosition(0);
    std::array<std::uint8_t, 768> table{};
    WriteGif(pixels, file, p.bits, static_cast<std::uint16_t>(p.width), static_cast<std::uint16_t>(p.height), table, "",
             false, 0);
    state.counters["file_bytes"] = static_cast<double>(file.Size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.pixels.size()));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_Giflib_EGifPutLine(benchmark::State& state) {
    const Picture& p = Get(static_cast<int>(state.range(0)));
    // EGifPutLine takes a non-const pointer, so it works on a copy and the shared picture stays
    // untouched.
    std::vector<std::uint8_t> pixels = p.pixels;
    std::vector<std::uint8_t> out;
    // clear keeps this capacity, so output of up to twice the pixel count causes no reallocation
    // inside the timed loop.
    out.reserve(p.pixels.size() * 2);
    // GifMakeMapObject accepts only a power of two as the count; 8 bits make 256 entries.
    std::vector<GifColorType> colors(std::size_t{1} << p.bits);
    for (auto _ : state) {
        out.clear();
        int err = 0;
        GifFileType* gif = EGifOpen(&out, GiflibWrite, &err);
        ColorMapObject* map = GifMakeMapObject(1 << p.bits, colors.data());
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr);
        for (int y = 0; y < p.height; ++y)
            EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * p.width, p.width);
        EGifCloseFile(gif, &err);
        // EGifPutScreenDesc made its own copy of the map, so this one has to be freed separately
        // each round.
        GifFreeMapObject(map);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(out.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.pixels.size()));
    state.SetLabel(kNames[state.range(0)]);
}

// The whole save of an 8-bit bitmap through TGifBitmap, for reference.
void BM_Ours_SaveToStream(benchmark::State& state) {
    const Picture& p = Get(static_cast<int>(state.range(0)));
    TGifBitmap bmp;
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(p.width, p.height);
    // Copied row by row through ScanLine, so nothing here depends on how the bitmap spaces its
    // rows.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(bmp.ScanLine(y), p.pixels.data() + static_cast<std::size_t>(y) * p.width, p.width);
    TMemoryStream out;
    for (auto _ : state) {
        out.SetSize(0);
        bmp.SaveToStream(out);
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    state.counters["file_bytes"] = static_cast<double>(out.Size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.pixels.size()));
    state.SetLabel(kNames[state.range(0)]);
}

}  // namespace

// DenseRange includes both ends: 0, 1 and 2 are the three pictures of Get.
BENCHMARK(BM_Ours_EncodePixels)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib_EGifPutLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_SaveToStream)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
