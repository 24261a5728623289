// The forecast path against the local sample feed server: one refresh's work (feed, cutting,
// translation, icon) beside the same transfers done with libcurl's defaults, pugixml and
// giflib; translation of a typical feed line; and a 100 MB body streamed to show that memory
// stays flat (peak RSS growth reported as a counter).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <gif_lib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "forecast/Download.h"
#include "forecast/Forecast.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "gif/GIF.h"
#include "tests/support/GiflibMemory.h"
#include "tests/support/SampleServer.h"
#include "tests/support/TempDir.h"

namespace {

SampleServer& Server() {
    static SampleServer server;
    return server;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peer: libcurl with its default buffer, the body collected in memory.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void CurlFetch(const std::string& url, curl_write_callback write, void* user) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, user);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
}

void BM_Refresh_Oblakin(benchmark::State& state) {
    TempDir dir;
    const ForecastRequest request{
        Server().url("/weather/rss/local/BUXX0008"), dir.file("feed.xml"), dir.file("icon.gif"), {}};
    TXMLDocument document;
    for (auto _ : state) {
        const Forecast forecast = fetchForecast(request, document);
        benchmark::DoNotOptimize(forecast.icon.get());
    }
}
BENCHMARK(BM_Refresh_Oblakin)->Unit(benchmark::kMicrosecond);

void BM_Refresh_Peer(benchmark::State& state) {
    const std::string feed = Server().url("/weather/rss/local/BUXX0008");
    const std::string icon = Server().url("/icons/cloudy.gif");
    for (auto _ : state) {
        std::string body;
        CurlFetch(feed, Collect, &body);
        pugi::xml_document doc;
        doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_comments);
        benchmark::DoNotOptimize(doc.document_element());
        std::string gifBytes;
        CurlFetch(icon, Collect, &gifBytes);
        GiflibInput src{{reinterpret_cast<const std::uint8_t*>(gifBytes.data()), gifBytes.size()}};
        int error = 0;
        GifFileType* gif = DGifOpen(&src, GiflibRead, &error);
        if (gif) {
            DGifSlurp(gif);
            DGifCloseFile(gif, &error);
        }
    }
}
BENCHMARK(BM_Refresh_Peer)->Unit(benchmark::kMicrosecond);

void BM_TranslatePhrases(benchmark::State& state) {
    const std::string line = "Wed: Mostly Cloudy/Wind, High 39&deg;F Low 32&deg;F ";
    for (auto _ : state) {
        std::string text = line;
        translatePhrases(text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TranslatePhrases);

// Hostile feed texts: a million hits of one phrase, or a million temperatures.
void BM_TranslateMillionHits(benchmark::State& state) {
    std::string input;
    for (int i = 0; i < 1000000; ++i) input += state.range(0) == 0 ? "&" : "1&deg;F";
    for (auto _ : state) {
        std::string text = input;
        translatePhrases(text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TranslateMillionHits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr TransferLimits kUncapped{10, 10, 300, 0};

// 100 MB through our 1024-byte streaming download into /dev/null; the peak RSS must not grow
// with the body.
void BM_Download100MB_Oblakin(benchmark::State& state) {
    const std::string url = Server().url("/fault/huge");
    const long before = PeakRssKb();
    for (auto _ : state) {
        downloadUrlToFile(url, "/dev/null", kUncapped);
    }
    state.counters["peak_rss_growth_kB"] = static_cast<double>(PeakRssKb() - before);
    state.counters["peak_rss_kB"] = static_cast<double>(PeakRssKb());
    state.SetBytesProcessed(state.iterations() * 100LL * 1024 * 1024);
}
BENCHMARK(BM_Download100MB_Oblakin)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Download100MB_CurlDefault(benchmark::State& state) {
    const std::string url = Server().url("/fault/huge");
    for (auto _ : state) CurlFetch(url, Discard, nullptr);
    state.SetBytesProcessed(state.iterations() * 100LL * 1024 * 1024);
}
BENCHMARK(BM_Download100MB_CurlDefault)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
