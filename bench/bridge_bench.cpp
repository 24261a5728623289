// oblakin-bridge under load: 2,000 feed requests from 50 parallel clients, one new connection
// per request as the widget makes them, spread over the eight built-in cities, against a fresh
// bridge process whose forecast API is a stand-in here with 20 ms of latency. Counted: requests
// per second, the calls that reached the API (8 when the cache and the single flight work) and
// the bridge's peak RSS. The peers, in this process, serve a fixed feed of the same size from
// memory: the floor of the HTTP work alone, under the same load. Plain libmicrohttpd is the
// library the bridge serves with (its own thread, answers from the access handler); plain
// cpp-httplib, with the settings the bridge used to run it with, the library it served with before.
// Then the same load while the API hangs and every forecast has expired, so that old forecasts
// stand in: requests per second, and how long the first request for a place waits before its old
// forecast goes out (the bridge gives the API 2 s).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Places.h"
#include "tests/support/ChildServer.h"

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
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.set_tcp_nodelay(true);
        server_.set_read_timeout(5);
        server_.set_write_timeout(5);
        server_.set_keep_alive_timeout(5);
        int listening = -1;
        server_.set_socket_options([&listening](socket_t sock) {
            httplib::default_socket_options(sock);
            listening = sock;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen");
        // The library as packaged listens with a backlog of 5; Linux lets it be raised by
        // listening again.
        ::listen(listening, SOMAXCONN);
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

// A memory figure of /proc/PID/status, in kB.
long StatusKb(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    }
    return -1;
}

// The bridge executable, started afresh (cold cache) with its log thrown away.
class BridgeProcess {
public:
    // wrapper: a command that runs the bridge (its arguments follow).
    explicit BridgeProcess(int apiPort, const std::vector<std::string>& options = {},
                           const std::vector<std::string>& wrapper = {})
        : child_(Wrapped(wrapper, Args(apiPort, options)), true) {}
    int port() const { return child_.port(); }
    // User and system CPU time the bridge has used so far.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(child_.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
        double user = 0, system = 0;
        fields >> user >> system;
        return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    long PeakRssKb() const { return StatusKb(child_.pid(), "VmHWM:"); }
    long RssKb() const { return StatusKb(child_.pid(), "VmRSS:"); }

private:
    static std::vector<std::string> Wrapped(std::vector<std::string> wrapper, const std::vector<std::string>& args) {
        wrapper.insert(wrapper.end(), args.begin(), args.end());
        return wrapper;
    }
    static std::vector<std::string> Args(int apiPort, const std::vector<std::string>& options) {
        const std::string api = "http://127.0.0.1:" + std::to_string(apiPort);
        // OBLAKIN_BRIDGE_EXE in the environment runs another build of the bridge (before/after).
        const char* exe = std::getenv("OBLAKIN_BRIDGE_EXE");
        std::vector<std::string> args = {
            exe ? exe : OBLAKIN_BRIDGE_EXE, "--port", "0", "--upstream", api, "--geocoding", api};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    ChildServer child_;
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

// The forecast API's stand-in: 20 ms per answer, calls counted.
auto ForecastApi(std::atomic<int>& calls) {
    return [&calls](httplib::Server& s) {
        s.Get("/v1/forecast", [&calls](const httplib::Request&, httplib::Response& res) {
            ++calls;
            std::this_thread::sleep_for(20ms);
            res.set_content(kForecast, "application/json");
        });
    };
}

void BM_Bridge(benchmark::State& state) {
    std::atomic<int> apiCalls{0};
    LocalServer api(ForecastApi(apiCalls));
    int failures = 0, callsPerRun = 0;
    long peakRss = 0;
    double cpu = 0;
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
            cpu += bridge.CpuSeconds();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRequests), benchmark::Counter::kIsRate);
    state.counters["api_calls_per_run"] = callsPerRun;
    state.counters["failures"] = failures;
    state.counters["bridge_peak_rss_kB"] = static_cast<double>(peakRss);
    // Less at the mercy of a busy machine than requests per second.
    state.counters["bridge_cpu_us_per_request"] = cpu * 1e6 / static_cast<double>(state.iterations() * kRequests);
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
            firstWaitMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            state.ResumeTiming();
            failures += Load(bridge.port(), true);
            state.PauseTiming();
            hang = false;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRequests), benchmark::Counter::kIsRate);
    state.counters["first_request_ms"] = firstWaitMs / static_cast<double>(state.iterations());
    state.counters["failures"] = failures;
}

// A peer's answer: a fixed feed of the size of a bridge feed, from memory.
const std::string kPeerFeed(1536, 'x');

// A peer's run of the same load.
void LoadPeer(benchmark::State& state, int port) {
    int failures = 0;
    for (auto _ : state) failures += Load(port);
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRequests), benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
}

void ServeFixedFeed(httplib::Server& s) {
    s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPeerFeed, "application/rss+xml; charset=utf-8");
    });
}

void BM_PlainHttplib(benchmark::State& state) {
    LocalServer server(ServeFixedFeed);
    LoadPeer(state, server.port());
}

// Plain libmicrohttpd on a free port of 127.0.0.1, answering every GET with body from its own
// event thread.
class PlainMicrohttpd {
public:
    explicit PlainMicrohttpd(std::string body) : body_(std::move(body)) {
        daemon_ = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Answer, this,
                                   MHD_OPTION_CONNECTION_TIMEOUT, 5u, MHD_OPTION_END);
        if (!daemon_) throw std::runtime_error("cannot start libmicrohttpd");
        port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~PlainMicrohttpd() { MHD_stop_daemon(daemon_); }
    int port() const { return port_; }

private:
    static MHD_Result Answer(void* self, MHD_Connection* c, const char*, const char*, const char*, const char*,
                             std::size_t*, void** request) {
        // The first call brings the head; answering on the second keeps the connection usable.
        static int headSeen;
        if (*request == nullptr) {
            *request = &headSeen;
            return MHD_YES;
        }
        const std::string& body = static_cast<PlainMicrohttpd*>(self)->body_;
        MHD_Response* r =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "application/rss+xml; charset=utf-8");
        const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, r);
        MHD_destroy_response(r);
        return queued;
    }

    std::string body_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};

void BM_PlainMicrohttpd(benchmark::State& state) {
    const PlainMicrohttpd server(kPeerFeed);
    LoadPeer(state, server.port());
}

// --- Hostile clients ---

// A socket connected to 127.0.0.1:port, or -1.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// n connections that send the start of a request and then a header line a second, never the
// end of the head; those the server closes are opened again, so n stay connected.
class SlowClients {
public:
    SlowClients(int port, int n) : port_(port) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
        for (int i = 0; i < n; ++i) fds_.push_back(Open());
        thread_ = std::thread([this] { Trickle(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_) ::close(fd);
    }
    int Reopened() const { return reopened_.load(); }

private:
    int Open() const {
        const int fd = ConnectLoopback(port_);
        if (fd < 0) throw std::runtime_error("cannot connect a slow client");
        const std::string_view line = "GET /weather/rss/local/BUXX0008 HTTP/1.1\r\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }
    void Trickle() {
        while (!stop_) {
            for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(50ms);
            for (int& fd : fds_) {
                char byte;
                const bool closed = ::recv(fd, &byte, 1, 0) == 0 || ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0;
                if (!closed) continue;
                ::close(fd);
                fd = Open();
                ++reopened_;
            }
        }
    }

    const int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

// One GET on a new connection, as the widget makes it; the seconds it took, or timeout.
double TimedRequest(int port, const std::string& path, double timeout, bool& ok) {
    const auto started = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(false);
    client.set_connection_timeout(static_cast<time_t>(timeout));
    client.set_read_timeout(static_cast<time_t>(timeout));
    const auto res = client.Get(path);
    ok = res && res->status == 200;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return ok ? took : std::max(took, timeout);
}

constexpr double kWaitCap = 3;  // a request that waits longer counts as unanswered

// The time one normal request waits while state.range(0) slow clients are connected.
void NormalRequestAmongSlowClients(benchmark::State& state, int port) {
    const SlowClients slow(port, static_cast<int>(state.range(0)));
    std::this_thread::sleep_for(1s);
    double longest = 0;
    int unanswered = 0;
    for (auto _ : state) {
        bool ok = false;
        const double wait = TimedRequest(port, "/weather/rss/local/BUXX0008", kWaitCap, ok);
        state.SetIterationTime(wait);
        longest = std::max(longest, wait);
        unanswered += ok ? 0 : 1;
    }
    state.counters["longest_wait_s"] = longest;
    state.counters["unanswered"] = unanswered;
    state.counters["slow_clients_reopened"] = slow.Reopened();
}

void BM_SlowClientsBridge(benchmark::State& state) {
    std::atomic<int> calls{0};
    LocalServer api(ForecastApi(calls));
    BridgeProcess bridge(api.port());
    bool ok = false;
    TimedRequest(bridge.port(), "/weather/rss/local/BUXX0008", 10, ok);  // into the cache
    NormalRequestAmongSlowClients(state, bridge.port());
}

// --- Upstream that fails slowly ---

// A forecast API that answers, then (once told) hangs: takes connections and never answers,
// trickles an answer a byte at a time, or is a black hole whose connections never complete.
class FaultyApi {
public:
    enum class Mode { Answer, Hang, Trickle, BlackHole };

    FaultyApi() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~FaultyApi() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : connections_) t.join();
        for (const int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    int port() const { return port_; }

    void Set(Mode mode) {
        mode_ = mode;
        if (mode != Mode::BlackHole) return;
        // A queue of one that two connections fill: the handshakes of any others never complete.
        ::listen(listener_, 0);
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        std::this_thread::sleep_for(100ms);
    }

private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (mode_ == Mode::BlackHole || ::poll(&p, 1, 50) <= 0) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_.emplace_back([this, fd, mode = mode_.load()] { Serve(fd, mode); });
        }
    }

    void Serve(int fd, Mode mode) {
        char buf[4096];
        const timeval second{1, 0};  // a filler of the black hole sends nothing
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
        ::recv(fd, buf, sizeof buf, 0);  // the request, in one piece on loopback
        if (mode == Mode::Answer) {
            const std::string body = kForecast;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        } else if (mode == Mode::Trickle) {
            const std::string_view head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            for (int i = 0; !stop_ && i < 100000; ++i) {
                if (::send(fd, " ", 1, MSG_NOSIGNAL) < 0) break;
                for (int t = 0; t < 10 && !stop_; ++t) std::this_thread::sleep_for(50ms);
            }
        } else {
            while (!stop_ && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) != 0) std::this_thread::sleep_for(50ms);
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;  // only the accepting thread adds to it
    std::vector<int> fillers_;
};

// A name server that takes every question and never answers, for a bridge run in a mount
// namespace of its own whose resolv.conf names it (root only).
class SilentNameServer {
public:
    SilentNameServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        char dir[] = "/tmp/bridge-bench-XXXXXX";
        if (ok_ && ::mkdtemp(dir)) {
            resolvConf_ = std::string(dir) + "/resolv.conf";
            std::ofstream(resolvConf_) << "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n";
        }
    }
    ~SilentNameServer() {
        if (fd_ >= 0) ::close(fd_);
        if (!resolvConf_.empty()) {
            std::remove(resolvConf_.c_str());
            ::rmdir(resolvConf_.substr(0, resolvConf_.rfind('/')).c_str());
        }
    }
    bool ok() const { return ok_ && !resolvConf_.empty(); }
    // Runs a program with this name server as its only one.
    std::vector<std::string> Wrapper() const {
        return {"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolvConf_};
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string resolvConf_;
};

// A feed fresh in the cache, asked for while 64 requests for new places wait on an API that
// hangs, trickles, is a black hole, or whose name never resolves (the place search): how long it
// takes (each iteration one request), and the longest any of the 64 waited for its answer (502,
// the bridge says it within 2.5 s).
void BM_CachedFeedAmongHangingUpstreamCalls(benchmark::State& state) {
    constexpr int kPending = 64;
    const bool dns = state.range(0) == 4;
    const auto mode = dns ? FaultyApi::Mode::Answer : static_cast<FaultyApi::Mode>(state.range(0));
    FaultyApi api;
    // The budget wide open, so that all 64 go to the API. Another build (OBLAKIN_BRIDGE_EXE) may
    // not know the options.
    std::vector<std::string> options = std::getenv("OBLAKIN_BRIDGE_EXE")
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{"--calls-per-minute", "600"};
    const SilentNameServer names;
    if (dns) {
        if (::geteuid() != 0 || !names.ok()) {
            state.SkipWithError("a name server that never answers needs root");
            return;
        }
        options.insert(options.end(), {"--geocoding", "http://meteo.lan"});
    }
    BridgeProcess bridge(api.port(), options, dns ? names.Wrapper() : std::vector<std::string>{});
    bool ok = false;
    TimedRequest(bridge.port(), "/weather/rss/local/BUXX0008", 10, ok);
    if (!ok) state.SkipWithError("the cached feed did not come");
    api.Set(mode);

    std::vector<std::thread> pending;
    std::vector<double> waits(kPending);
    std::atomic<int> answered502{0};
    for (int i = 0; i < kPending; ++i) {
        pending.emplace_back([&, i] {
            char path[64];
            if (dns) {
                std::snprintf(path, sizeof path, "/weather/rss/local/Place%02d", i);
            } else {
                std::snprintf(path, sizeof path, "/weather/rss/local/1.%02d,2", i);
            }
            const auto started = std::chrono::steady_clock::now();
            httplib::Client client("127.0.0.1", bridge.port());
            client.set_read_timeout(60);
            const auto res = client.Get(path);
            waits[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            answered502 += res && res->status == 502;
        });
    }
    std::this_thread::sleep_for(300ms);  // all of them at the bridge, waiting
    double worst = 0;
    for (auto _ : state) {
        const double wait = TimedRequest(bridge.port(), "/weather/rss/local/BUXX0008", 30, ok);
        state.SetIterationTime(wait);
        worst = std::max(worst, wait);
        if (!ok) state.SkipWithError("the cached feed did not come");
    }
    for (std::thread& t : pending) t.join();
    state.counters["cached_worst_ms"] = worst * 1e3;
    state.counters["pending_worst_ms"] = *std::max_element(waits.begin(), waits.end()) * 1e3;
    state.counters["pending_answered_502"] = answered502.load();
}

void BM_SlowClientsPlainMicrohttpd(benchmark::State& state) {
    const PlainMicrohttpd server(kPeerFeed);
    NormalRequestAmongSlowClients(state, server.port());
}

// The settings the bridge ran cpp-httplib with: 16 workers, 5 s per read.
void BM_SlowClientsPlainHttplib(benchmark::State& state) {
    LocalServer server(ServeFixedFeed);
    NormalRequestAmongSlowClients(state, server.port());
}

// Sixteen clients at once each send a request head of 50 MB in short lines; the server's RSS
// before and after, and how many were refused with 431.
template <class Rss>
void HeaderFlood(benchmark::State& state, int port, Rss rss) {
    const long before = rss();
    std::atomic<int> refused{0};
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back([&] {
                const int fd = ConnectLoopback(port);
                if (fd >= 0) {
                    std::string lines = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                    lines.reserve(96 * 1024);
                    while (lines.size() < 96 * 1024) lines += "X-Flood: 1\r\n";
                    for (std::size_t sent = 0; sent < (50u << 20);) {
                        const ssize_t n = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
                        if (n <= 0) break;
                        sent += static_cast<std::size_t>(n);
                    }
                    char answer[16] = {};
                    if (::recv(fd, answer, sizeof answer - 1, 0) > 0 &&
                        std::string_view(answer).find(" 431") != std::string_view::npos)
                        ++refused;
                }
                if (fd >= 0) ::close(fd);
            });
        }
        for (auto& t : clients) t.join();
    }
    std::this_thread::sleep_for(200ms);
    const long after = rss();
    state.counters["rss_before_kB"] = static_cast<double>(before);
    state.counters["rss_after_kB"] = static_cast<double>(after);
    state.counters["rss_grown_kB"] = static_cast<double>(after - before);
    state.counters["refused_431"] = refused.load();
}

void BM_HeaderFloodBridge(benchmark::State& state) {
    std::atomic<int> calls{0};
    LocalServer api(ForecastApi(calls));
    BridgeProcess bridge(api.port());
    HeaderFlood(state, bridge.port(), [&] { return bridge.RssKb(); });
}

// In this process, so its RSS is this process's.
void BM_HeaderFloodPlainMicrohttpd(benchmark::State& state) {
    const PlainMicrohttpd server(kPeerFeed);
    HeaderFlood(state, server.port(), [] { return StatusKb(::getpid(), "VmRSS:"); });
}

}  // namespace

BENCHMARK(BM_Bridge)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeOldForecastsWhileTheApiHangs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainMicrohttpd)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainHttplib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlowClientsBridge)
    ->Arg(16)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowClientsPlainMicrohttpd)
    ->Arg(16)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Sixteen slow clients already hold all its workers; each request waits out the cap.
BENCHMARK(BM_SlowClientsPlainHttplib)->Arg(16)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// 1: the API hangs, 2: it trickles, 3: a black hole, 4: the place search's name never resolves.
BENCHMARK(BM_CachedFeedAmongHangingUpstreamCalls)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderFloodBridge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderFloodPlainMicrohttpd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
