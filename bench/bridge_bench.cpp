// oblakin-bridge under load: 2,000 feed requests from 50 parallel clients, one new connection
// per request as the widget makes them, spread over the eight built-in cities, against a fresh
// bridge process whose forecast API is a stand-in here with 20 ms of latency. Counted: requests
// per second, the calls that reached the API (8 when the cache and the single flight work) and
// the bridge's peak RSS. The peer is plain cpp-httplib in this process, with the bridge's server
// settings, serving a fixed feed of the same size from memory: the floor of the HTTP work alone,
// under the same load.
// Then the same load while the API hangs and every forecast has expired, so that old forecasts
// stand in: requests per second, and how long the first request for a place waits before its old
// forecast goes out (the bridge gives the API 2 s).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/HttpServer.h"
#include "bridge/Places.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kClients = 50;
constexpr int kRequests = 2000;

constexpr const char* kForecast = R"({"latitude":43.2,"longitude":23.56,"timezone":"Europe/Sofia",
 "current":{"time":"2026-12-16T14:00","interval":900,"temperature_2m":5.2,"weather_code":3,"is_day":1},
 "daily":{"time":["2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19"],"weather_code":[0,3,61,71,0],
          "temperature_2m_max":[6.0,7.3,8.7,2.2,1.0],"temperature_2m_min":[-1.0,-1.5,1.0,-5.0,-6.0]}})";

// An httplib server on a free port of 127.0.0.1, listening on its own thread.
class LocalServer {
public:
    template <class Setup>
    explicit LocalServer(Setup&& setup) {
        setup(server_);
        const ServerSettings settings(server_, 16);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen");
        settings.RaiseBacklog();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// The bridge executable, started afresh (cold cache) with its log thrown away.
class BridgeProcess {
public:
    explicit BridgeProcess(int apiPort, const std::vector<std::string>& options = {}) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string api = "http://127.0.0.1:" + std::to_string(apiPort);
        std::vector<std::string> args = {OBLAKIN_BRIDGE_EXE, "--port", "0", "--upstream", api, "--geocoding", api};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start the bridge");
        FILE* in = ::fdopen(out[0], "r");
        char line[128] = {};
        const bool got = in && std::fgets(line, sizeof line, in);
        if (in) std::fclose(in);
        const std::string text = got ? line : "";
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("the bridge did not start");
        port_ = std::stoi(text.substr(colon + 1));
    }
    ~BridgeProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    long PeakRssKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

std::vector<std::string> FeedPaths() {
    std::vector<std::string> paths;
    for (const BuiltInPlace& p : builtInPlaces())
        paths.push_back("/weather/rss/local/" + std::string(p.code) + "?cm_ven=LWO&cm_cat=rss&par=LWO_rss");
    return paths;
}

// Whether one GET gives a whole feed (an old one, when asked).
bool GetFeed(int port, const std::string& path, bool old = false) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(false);
    client.set_tcp_nodelay(true);  // as libcurl, the widget's client, does
    const auto res = client.Get(path);
    return res && res->status == 200 && res->body.size() >= 1000 &&
           (res->body.find("<description>Old forecast") != std::string::npos) == old;
}

// kRequests GETs from kClients threads, each on a new connection; returns the failures.
int Load(int port, bool old = false) {
    const std::vector<std::string> paths = FeedPaths();
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = c; i < kRequests; i += kClients) failures += !GetFeed(port, paths[i % paths.size()], old);
        });
    }
    for (auto& t : clients) t.join();
    return failures;
}

void BM_Bridge(benchmark::State& state) {
    std::atomic<int> apiCalls{0};
    LocalServer api([&](httplib::Server& s) {
        s.Get("/v1/forecast", [&](const httplib::Request&, httplib::Response& res) {
            ++apiCalls;
            std::this_thread::sleep_for(20ms);
            res.set_content(kForecast, "application/json");
        });
    });
    int failures = 0, callsPerRun = 0;
    long peakRss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BridgeProcess bridge(api.port());
            apiCalls = 0;
            state.ResumeTiming();
            failures += Load(bridge.port());
            state.PauseTiming();
            callsPerRun = std::max(callsPerRun, apiCalls.load());
            peakRss = std::max(peakRss, bridge.PeakRssKb());
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRequests),
                                                          benchmark::Counter::kIsRate);
    state.counters["api_calls_per_run"] = callsPerRun;
    state.counters["failures"] = failures;
    state.counters["bridge_peak_rss_kB"] = static_cast<double>(peakRss);
}

void BM_BridgeOldForecastsWhileTheApiHangs(benchmark::State& state) {
    std::atomic<bool> hang{false};
    LocalServer api([&](httplib::Server& s) {
        s.Get("/v1/forecast", [&](const httplib::Request&, httplib::Response& res) {
            while (hang) std::this_thread::sleep_for(10ms);
            res.set_content(kForecast, "application/json");
        });
    });
    int failures = 0;
    double firstWaitMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Fresh for a second; the API's hang outlasts the timed part, and is never cut short.
            BridgeProcess bridge(api.port(), {"--max-age", "1", "--timeout", "20"});
            for (const std::string& path : FeedPaths()) failures += !GetFeed(bridge.port(), path);
            std::this_thread::sleep_for(1100ms);
            hang = true;
            // The first request for each place, all at once: each waits for the API's 2 s.
            const auto started = std::chrono::steady_clock::now();
            std::atomic<int> firstFailures{0};
            std::vector<std::thread> firsts;
            for (const std::string& path : FeedPaths()) {
                firsts.emplace_back([&, path] { firstFailures += !GetFeed(bridge.port(), path, true); });
            }
            for (auto& t : firsts) t.join();
            failures += firstFailures;
            firstWaitMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            state.ResumeTiming();
            failures += Load(bridge.port(), true);
            state.PauseTiming();
            hang = false;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRequests),
                                                          benchmark::Counter::kIsRate);
    state.counters["first_request_ms"] = firstWaitMs / static_cast<double>(state.iterations());
    state.counters["failures"] = failures;
}

void BM_PlainHttplib(benchmark::State& state) {
    const std::string feed(1536, 'x');  // the size of a bridge feed
    LocalServer server([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(feed, "application/rss+xml; charset=utf-8");
        });
    });
    int failures = 0;
    for (auto _ : state) failures += Load(server.port());
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRequests),
                                                          benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
}

}  // namespace

BENCHMARK(BM_Bridge)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeOldForecastsWhileTheApiHangs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainHttplib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
