// Decode throughput: TGifBitmap::LoadFromStream against giflib's DGifSlurp on the same in-memory
// files, in one run. Prints pixels/s and input MB/s per file and the speed ratio (CPU time, which
// other load on the machine disturbs less than wall time) per file and overall. Only single-image files are used, since DGifSlurp decodes every frame.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "tests/support/GiflibMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/GIF.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name;
    Bytes gif;
    long pixels = 0;
};

// A GIF written by giflib's encoder from a pixel function.
template <class F>
Bytes MakeGif(int w, int h, int colours, bool interlaced, F pixel) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GiflibWrite, &error);
    std::vector<GifColorType> table(colours);
    for (int i = 0; i < colours; ++i) table[i] = {GifByteType(i * 255 / std::max(1, colours - 1)), GifByteType(i * 7), GifByteType(255 - i)};
    ColorMapObject* map = GifMakeMapObject(colours, table.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
    std::vector<GifPixelType> row(w);
    // giflib takes rows in file order; for an interlaced file that is the pass order.
    std::vector<int> order;
    if (interlaced) {
        constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = start[p]; y < h; y += step[p]) order.push_back(y);
    } else {
        for (int y = 0; y < h; ++y) order.push_back(y);
    }
    for (int y : order) {
        for (int x = 0; x < w; ++x) row[x] = static_cast<GifPixelType>(pixel(x, y) % colours);
        EGifPutLine(gif, row.data(), w);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

Bytes ReadFile(const std::string& path) {
    TMemoryStream s;
    s.LoadFromFile(path);
    return s.Bytes();
}

std::vector<Sample> Samples() {
    std::uint32_t seed = 1;
    const auto rnd = [&] { return seed = seed * 1664525 + 1013904223, seed >> 16; };
    std::vector<Sample> s;
    s.push_back({"photo_800x600_256c", MakeGif(800, 600, 256, false, [&](int x, int y) {
                     return int(128 + 60 * std::sin(x / 37.0) + 50 * std::cos(y / 23.0 + x / 91.0)) + int(rnd() % 5);
                 })});
    s.push_back({"photo_800x600_256c_interlaced", MakeGif(800, 600, 256, true, [&](int x, int y) {
                     return int(128 + 60 * std::sin(x / 37.0) + 50 * std::cos(y / 23.0 + x / 91.0)) + int(rnd() % 5);
                 })});
    s.push_back({"graphic_1024x768_16c", MakeGif(1024, 768, 16, false, [](int x, int y) {
                     return ((x / 64) ^ (y / 48)) + ((x - 512) * (x - 512) + (y - 384) * (y - 384) < 200 * 200 ? 7 : 0);
                 })});
    s.push_back({"noise_640x480_256c", MakeGif(640, 480, 256, false, [&](int, int) { return int(rnd() & 255); })});
    s.push_back({"bilevel_1000x700_2c", MakeGif(1000, 700, 2, false, [&](int x, int y) {
                     return ((x / 9 + y / 13) % 3 == 0) ^ (rnd() % 50 == 0);
                 })});
    for (const char* name : {"big256.gif", "p256.gif", "interlaced.gif", "c16-odd.gif"}) {
        s.push_back({std::string("file_") + name, ReadFile(std::string(OBLAKIN_SOURCE_DIR) + "/tests/gif/data/decode/" + name)});
    }
    for (Sample& one : s) {
        TMemoryStream stream(one.gif);
        TGifBitmap b;
        b.LoadFromStream(stream);
        one.pixels = long(b.Width()) * b.Height();
        for (char& c : one.name) if (c == '.' || c == '-') c = '_';
    }
    return s;
}

void Oblakin(benchmark::State& state, const Sample* s) {
    TMemoryStream stream(s->gif);
    for (auto _ : state) {
        stream.SetPosition(0);
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * s->pixels);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(s->gif.size()));
}

void Giflib(benchmark::State& state, const Sample* s) {
    for (auto _ : state) {
        GiflibInput in{s->gif};
        int error = 0;
        GifFileType* gif = DGifOpen(&in, GiflibRead, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * s->pixels);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(s->gif.size()));
}

// Collects the time per iteration of each run and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const std::string name = r.benchmark_name();
            const std::size_t slash = name.find('/');
            // With repetitions, the fastest run of each stands: load on the machine only slows.
            double& best = times_[name.substr(slash + 1)][name.substr(0, slash)];
            const double t = r.cpu_accumulated_time / double(r.iterations);
            if (best == 0 || t < best) best = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %14s %14s %8s\n", "file", "oblakin cpu us", "giflib cpu us", "ratio");
        double logSum = 0, ours = 0, theirs = 0;
        int n = 0;
        for (const auto& [file, t] : times_) {
            if (!t.count("Oblakin") || !t.count("Giflib")) continue;
            const double a = t.at("Oblakin"), b = t.at("Giflib");
            std::printf("%-34s %14.1f %14.1f %7.2fx\n", file.c_str(), a * 1e6, b * 1e6, b / a);
            logSum += std::log(b / a);
            ours += a;
            theirs += b;
            ++n;
        }
        if (n) {
            std::printf("overall: geometric mean of ratios %.2fx, total time ratio %.2fx (giflib / oblakin)\n",
                        std::exp(logSum / n), theirs / ours);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Sample> samples = Samples();
    for (const Sample& s : samples) {
        benchmark::RegisterBenchmark(("Oblakin/" + s.name).c_str(), Oblakin, &s);
        benchmark::RegisterBenchmark(("Giflib/" + s.name).c_str(), Giflib, &s);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
