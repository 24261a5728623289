// Decode speed: TGifBitmap::LoadFromStream against giflib's DGifSlurp on the same in-memory files,
// in one run, over every kind of picture the widget may meet: dithered and undithered 256-colour
// photos, a 16-colour photo, 16-colour flat art (as an 8-bit and as a 4-bit bitmap), a two-colour
// page, a line drawing, noise, a tiny icon-sized picture, an interlaced photo, photos of about
// 2 Mpx reduced to 2, 4 and 8 colours (with and without error diffusion; long runs of one colour
// make long LZW strings), a dithered two-colour photo of odd width as a 1-bit bitmap, and the
// decoder test files. All files are single images, since DGifSlurp decodes every frame.
//
// Times are CPU time per decode (other load on the machine disturbs it less than wall time). Run
// with repetitions and random interleaving, e.g.
//   gif_decode_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and the table at the end gives, per file, the median of the repetitions for each decoder and
// the ratio giflib / ours.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "tests/support/GiflibMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchPictures.h"
#include "gif/GIF.h"
#include "gif/graph41.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name;
    Bytes gif;
    long pixels = 0;
};

// A GIF written by giflib's encoder: w x h indices from pixel(x, y), a table of `colours` entries
// (a power of two) taken from palette where it has them.
template <class F>
Bytes MakeGif(int w, int h, int colours, bool interlaced, F pixel, std::span<const TPaletteEntry> palette = {}) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GiflibWrite, &error);
    std::vector<GifColorType> table(colours);
    for (int i = 0; i < colours; ++i) {
        table[i] = i < static_cast<int>(palette.size())
                       ? GifColorType{palette[i].peRed, palette[i].peGreen, palette[i].peBlue}
                       : GifColorType{GifByteType(i * 255 / std::max(1, colours - 1)), GifByteType(i * 7),
                                      GifByteType(255 - i)};
    }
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

// An 8-bit bitmap written with a table of `colours` entries.
Bytes FromBitmap(const TBitmap& b, int colours, bool interlaced = false) {
    return MakeGif(
        b.Width(), b.Height(), colours, interlaced, [&](int x, int y) { return b.ScanLine(y)[x]; }, b.Palette());
}

// A photo reduced to `colours` colours by the widget's own colour reduction.
TBitmap Photo(int w, int h, unsigned seed, int colours, TDitherMode dither) {
    TBitmap b;
    FillPhoto(b, w, h, seed);
    std::int32_t actual = 0;
    ReduceToPalette(&b, static_cast<std::uint16_t>(colours), dither, actual);
    return b;
}

Bytes ReadFile(const std::string& path) {
    TMemoryStream s;
    s.LoadFromFile(path);
    return s.Bytes();
}

std::vector<Sample> Samples() {
    std::vector<Sample> s;
    const TBitmap dithered = Photo(800, 600, 1, 256, dmFloydSteinberg);
    s.push_back({"photo256_dithered_800x600", FromBitmap(dithered, 256)});
    s.push_back({"photo256_plain_800x600", FromBitmap(Photo(800, 600, 2, 256, dmNone), 256)});
    s.push_back({"photo16_dithered_1280x960_4bit", FromBitmap(Photo(1280, 960, 3, 16, dmFloydSteinberg), 16)});
    s.push_back({"photo256_interlaced_800x600", FromBitmap(dithered, 256, true)});
    {
        TBitmap flat;
        FillFlatArt(flat, 1024, 768);
        s.push_back({"flat16_1024x768_8bit", FromBitmap(flat, 256)});
        s.push_back({"flat16_1024x768_4bit", FromBitmap(flat, 16)});
    }
    {
        TBitmap page;
        FillBilevelPage(page, 1917, 1199, 4);
        s.push_back({"bilevel_page_1917x1199", FromBitmap(page, 2)});
    }
    {
        TBitmap drawing;
        FillDrawing(drawing, 1200, 900);
        s.push_back({"drawing32_1200x900", FromBitmap(drawing, 256)});
    }
    {
        TBitmap noise;
        FillNoise(noise, 640, 480, 5);
        s.push_back({"noise256_640x480", FromBitmap(noise, 256)});
    }
    // Few colours: each stored with a table of its own size, so 2 colours give a 1-bit bitmap and
    // 4 or 8 a 4-bit one.
    for (const int colours : {2, 4, 8}) {
        for (const TDitherMode dither : {dmNone, dmFloydSteinberg}) {
            const std::string name =
                "photo" + std::to_string(colours) + (dither == dmNone ? "_plain" : "_dithered") + "_1920x1200";
            s.push_back({name, FromBitmap(Photo(1920, 1200, 7 + colours, colours, dither), colours)});
        }
    }
    s.push_back({"photo2_dithered_1917x1199_1bit", FromBitmap(Photo(1917, 1199, 11, 2, dmFloydSteinberg), 2)});
    s.push_back({"tiny_icon_150x100", FromBitmap(Photo(150, 100, 6, 64, dmFloydSteinberg), 64)});
    for (const char* name : {"big256.gif", "p256.gif", "interlaced.gif", "c16-odd.gif"}) {
        s.push_back({std::string("file_") + name,
                     ReadFile(std::string(OBLAKIN_SOURCE_DIR) + "/tests/gif/data/decode/" + name)});
    }
    for (Sample& one : s) {
        TMemoryStream stream(one.gif);
        TGifBitmap b;
        b.LoadFromStream(stream);
        one.pixels = long(b.Width()) * b.Height();
        for (char& c : one.name)
            if (c == '.' || c == '-') c = '_';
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Collects the CPU time per decode of every run and prints the medians and ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const std::string name = r.benchmark_name();
            const std::size_t slash = name.find('/');
            const std::size_t end = name.find('/', slash + 1);  // drops "/repeats:N" and the like
            times_[name.substr(slash + 1, end - slash - 1)][name.substr(0, slash)].push_back(r.cpu_accumulated_time /
                                                                                             double(r.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %14s %14s %8s %5s\n", "file", "oblakin cpu us", "giflib cpu us", "ratio", "runs");
        double logSum = 0, ours = 0, theirs = 0;
        int n = 0;
        for (const auto& [file, t] : times_) {
            if (!t.count("Oblakin") || !t.count("Giflib")) continue;
            const double a = Median(t.at("Oblakin")), b = Median(t.at("Giflib"));
            std::printf("%-34s %14.1f %14.1f %7.2fx %5zu\n", file.c_str(), a * 1e6, b * 1e6, b / a,
                        t.at("Oblakin").size());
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
    std::map<std::string, std::map<std::string, std::vector<double>>> times_;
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
