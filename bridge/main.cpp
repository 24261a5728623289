// oblakin-bridge: serves the widget's feed addresses on 127.0.0.1 with weather from the
// Open-Meteo forecast API. See --help.
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Bridge.h"
#include "bridge/HttpServer.h"
#include "bridge/Options.h"
#include "platform/LogLine.h"
#include "tools/common/StandardOptions.h"

namespace {

void Log(const RequestRecord& r) {
    std::string line = logSafe(r.method) + " \"" + logSafe(r.target) + "\" " + std::to_string(r.status) + " " +
                       std::to_string(r.body.size()) + "B";
    // The answer's own note says why a feed was refused or an old one stood in; the server's
    // refusals carry none, and their short texts say it.
    if (!r.note.empty()) {
        line += " " + logSafe(r.note);
    } else if (r.status >= 400 && r.body.size() < 300) {
        line += " " + logSafe(r.body.substr(0, r.body.find('\n')));
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

// Every slow client holds an open file while its head is due; the usual soft limit of 1,024
// would stop accepting long before the server's own connection limits.
void RaiseOpenFileLimit(rlim_t wanted) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) return;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

int main(int argc, char** argv) {
    const Command cmd = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), processEnvironment());
    if (cmd.version) {
        char name[] = "oblakin-bridge", option[] = "--version";
        char* args[] = {name, option, nullptr};
        return answerStandardOptions(2, args, {"oblakin-bridge", {}}).value_or(1);
    }
    if (!cmd.run) {
        if (cmd.exitStatus != 0) {
            std::fputs(cmd.text.c_str(), stderr);
            return cmd.exitStatus;
        }
        // A full disk or a closed pipe must not pass for success.
        const bool written =
            std::fputs(cmd.text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
        if (!written) std::fputs("oblakin-bridge: cannot write to standard output\n", stderr);
        return written ? 0 : 1;
    }
    const Options& options = cmd.options;

    // SIGINT/SIGTERM end the server through a thread that waits for them; every other thread
    // inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("oblakin-bridge: cannot initialise libcurl\n", stderr);
        return 1;
    }

    const ServerLimits limits{.workers = options.workers};
    RaiseOpenFileLimit(limits.connections + 256);

    // Upstream calls end early once a stop is asked for, so the workers are free within a second.
    std::atomic<bool> stopping{false};
    BridgeConfig config;
    std::optional<Bridge> bridge;  // outlives the server, whose workers use it
    std::unique_ptr<HttpServer> server;
    const std::string selfHost = "127.0.0.1";
    try {
        server = std::make_unique<HttpServer>(
            options.port,
            [&bridge, &config](std::string_view target, std::chrono::steady_clock::time_point arrived) {
                return bridge->Handle(target, arrived + config.answerWithin);
            },
            Log, limits, [&bridge](std::string_view target) { return bridge->Quick(target); });
    } catch (const ListenError& e) {
        if (e.code() == EADDRINUSE) {
            std::fprintf(stderr, "oblakin-bridge: %s:%d is already in use (is another oblakin-bridge running?)\n",
                         selfHost.c_str(), e.port());
        } else {
            std::fprintf(stderr, "oblakin-bridge: cannot listen on %s:%d: %s\n", selfHost.c_str(), e.port(),
                         std::strerror(e.code()));
        }
        curl_global_cleanup();
        return 1;
    }
    const int port = server->port();

    config.forecastBase = options.forecastBase;
    config.placeSearchBase = options.placeSearchBase;
    config.forecastTtl = std::chrono::seconds(options.maxAgeSeconds);
    config.selfHost = selfHost + ":" + std::to_string(port);
    config.budget = options.budget;
    TransferLimits fetchLimits = options.limits;
    fetchLimits.cancel = &stopping;
    bridge.emplace(config, [fetchLimits](const std::string& url) { return httpGet(url, fetchLimits); });

    std::printf("listening on http://%s:%d/\n", selfHost.c_str(), port);
    std::fflush(stdout);
    std::fprintf(stderr, "oblakin-bridge %s listening on %s:%d, forecasts from %s\n", OBLAKIN_VERSION, selfHost.c_str(),
                 port, options.forecastBase.c_str());

    std::thread stopper([&server, &stopping, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        stopping = true;
        server->Stop();
    });
    int status = 0;
    try {
        server->Run();  // only now, with the bridge in place, requests reach it
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oblakin-bridge: %s\n", e.what());
        status = 1;
    }
    if (!stopping) kill(getpid(), SIGTERM);  // wake the waiting thread so it can be joined
    stopper.join();
    server.reset();
    curl_global_cleanup();
    if (status == 0) std::fputs("oblakin-bridge stopped\n", stderr);
    return status;
}
