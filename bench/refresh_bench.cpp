// A refresh in the real window from the click on the refresh tab until "Прогнозата е показана",
// against the local sample feed server: the waiting on a worker thread, beside the same refresh
// with its waiting on the GUI thread (as it was before: the window answered nothing meanwhile),
// and the forecast core's work alone. The worker must cost nothing a person could notice.
// Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "bench/WindowBench.h"
#include "forecast/Forecast.h"
#include "forecast/XmlDocument.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "tests/support/ChildServer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path workDir;
std::optional<ChildServer> server;

std::string FeedUrl() { return server->url("/feed/50"); }

// A window whose selected city (8) is a feed on the sample server; no local bridge.
struct Window {
    std::unique_ptr<TForm1> form;

    explicit Window(bool onGuiThread) {
        const std::filesystem::path settings = workDir / "Nastroiki_za_Oblakin.oblak";
        std::ofstream(settings, std::ios::binary) << "10\r\n8\r\n"
                                                  << "не"_cp
                                                  << "\r\nTest\r\n"
                                                  << FeedUrl() << "\r\n";
        form = std::make_unique<TForm1>(TFormPaths{settings.string(), (workDir / "run").string(), {}, {}},
                                        [](const QString&) {});
        form->workOnGuiThread = onGuiThread;
        form->show();
        QApplication::processEvents();
    }
    // One click on the refresh tab until its forecast shows; its time in seconds. Ends the run on
    // anything but a shown forecast.
    double refresh(benchmark::State& state) {
        const auto start = Clock::now();
        form->runHandler(&TForm1::Image4Click);
        // The worker's end comes as an event: the loop wakes for it at once.
        while (form->workRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = Clock::now() - start;
        if (form->Label11->text() != qs("Прогнозата е показана"_cp))
            state.SkipWithError(("refresh: " + form->Label11->text().toStdString()).c_str());
        return took.count();
    }
};

void BM_RefreshThroughTheWorker(benchmark::State& state) {
    Window w(false);
    for (auto _ : state) state.SetIterationTime(w.refresh(state));
}

void BM_RefreshOnTheGuiThread(benchmark::State& state) {
    Window w(true);
    for (auto _ : state) state.SetIterationTime(w.refresh(state));
}

// What both wait for: the downloads, the reading, the icon.
void BM_ForecastCoreAlone(benchmark::State& state) {
    ForecastRequest request;
    request.feedUrl = FeedUrl();
    request.feedFile = (workDir / "run" / "feed.xml").string();
    request.iconFile = (workDir / "run" / "icon.gif").string();
    TXMLDocument document;
    for (auto _ : state) {
        const auto start = Clock::now();
        const Forecast forecast = fetchForecast(request, document);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (forecast.fault != ForecastFault::None) state.SkipWithError(forecast.faultText.c_str());
    }
}

}  // namespace

BENCHMARK(BM_RefreshThroughTheWorker)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshOnTheGuiThread)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForecastCoreAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    try {
        server.emplace(
            std::vector<std::string>{"python3", OBLAKIN_SOURCE_DIR "/tools/sample-feed-server.py", "--port", "0"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the sample feed server did not start: %s\n", e.what());
        return 1;
    }
    const int code = RunWindowBenchmarks(argc, argv, workDir);
    server.reset();
    return code;
}
