// The window's refresh from the local bridge, timed from the click on the refresh tab until
// "Прогнозата е показана": the first one, clicked as the window appears, which waits for the
// bridge that the window's start starts because none runs, beside one with the bridge already
// running. The real oblakin-bridge over the stand-in forecast API in
// both; each refresh asks for a place the bridge has not seen yet, so the API is called every
// time. Also: a refresh answered from the running bridge's cache, and the start alone.
// Offscreen. The bridge's request log goes to standard error: run with 2>/dev/null.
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
#include <vector>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "bench/WindowBench.h"
#include "forecast/LocalBridge.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"
#include "tests/support/ChildServer.h"
#include "tests/support/LocalPort.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path workDir;

// A place by coordinates that no earlier refresh of this run has asked for.
std::string NewPlace() {
    static int n = 0;
    ++n;
    char place[32];
    std::snprintf(place, sizeof place, "%d.%02d,%d.%02d", 41 + n / 10000, n / 100 % 100, 22 + n / 10000, n % 100);
    return place;
}

// A window whose local bridge is the real one at a free port, and whose selected city (8) is a
// place on that bridge.
struct Window {
    int port = FreePort();
    std::unique_ptr<TForm1> form;

    // settle: returns once the start's bridge start has ended.
    explicit Window(bool settle = true) {
        const std::filesystem::path settings = workDir / "Nastroiki_za_Oblakin.oblak";
        std::ofstream(settings, std::ios::binary) << "10\r\n8\r\n"
                                                  << "не"_cp
                                                  << "\r\nTest\r\n"
                                                  << feed(NewPlace()) << "\r\n";
        TFormPaths paths{settings.string(), (workDir / "run").string()};
        paths.localBridge = {"127.0.0.1:" + std::to_string(port), OBLAKIN_BRIDGE_EXE, std::chrono::milliseconds(2000)};
        form = std::make_unique<TForm1>(paths, [](const QString&) {});
        form->show();
        QApplication::processEvents();
        if (settle) waitForWork();
    }
    // The worker's end comes as an event: the loop wakes for it at once.
    void waitForWork() {
        while (form->workRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::string feed(const std::string& place) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/weather/rss/local/" + place;
    }
    void place(const std::string& where) { cityFeedUrls[8] = feed(where); }
    // One click on the refresh tab; its time in seconds. Ends the run on anything but a shown
    // forecast.
    double refresh(benchmark::State& state) {
        const auto start = Clock::now();
        form->runHandler(&TForm1::Image4Click);
        waitForWork();
        const std::chrono::duration<double> took = Clock::now() - start;
        if (form->Label11->text() != qs("Прогнозата е показана"_cp))
            state.SkipWithError(("refresh: " + form->Label11->text().toStdString()).c_str());
        return took.count();
    }
};

void BM_FirstRefreshStartsTheBridge(benchmark::State& state) {
    for (auto _ : state) {
        Window w(false);  // no bridge runs on its port yet; the start starts one
        state.SetIterationTime(w.refresh(state));
        if (w.form->localBridge().ChildPid() == 0) state.SkipWithError("no bridge was started");
    }  // the window ends its bridge
}

void BM_RefreshWithTheBridgeRunning(benchmark::State& state) {
    Window w;
    w.refresh(state);  // starts it
    for (auto _ : state) {
        w.place(NewPlace());
        state.SetIterationTime(w.refresh(state));
    }
}

void BM_RefreshFromTheRunningBridgesCache(benchmark::State& state) {
    Window w;
    w.refresh(state);
    for (auto _ : state) state.SetIterationTime(w.refresh(state));
}

// The part of the first refresh that starting takes: probe, start, listening line.
void BM_BridgeStartAlone(benchmark::State& state) {
    for (auto _ : state) {
        const int port = FreePort();
        LocalBridge bridge({"127.0.0.1:" + std::to_string(port), OBLAKIN_BRIDGE_EXE, std::chrono::milliseconds(2000)});
        const auto start = Clock::now();
        if (bridge.EnsureFor("http://127.0.0.1:" + std::to_string(port) + "/") != BridgeState::Started)
            state.SkipWithError("the bridge did not start");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK(BM_FirstRefreshStartsTheBridge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshWithTheBridgeRunning)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshFromTheRunningBridgesCache)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeStartAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The stand-in forecast API; the bridges find it through the variables they read.
    std::optional<ChildServer> upstream;
    try {
        upstream.emplace(
            std::vector<std::string>{"python3", OBLAKIN_SOURCE_DIR "/tests/bridge/fake-upstream.py", "--port", "0"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the stand-in forecast API did not start: %s\n", e.what());
        return 1;
    }
    setenv("OBLAKIN_FORECAST_URL", upstream->url("/").c_str(), 1);
    setenv("OBLAKIN_GEOCODING_URL", upstream->url("/").c_str(), 1);

    return RunWindowBenchmarks(argc, argv, workDir);
}
