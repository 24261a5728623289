// oblakin-bridge: serves the widget's feed addresses on 127.0.0.1 with weather from the
// Open-Meteo forecast API. See --help.
#include <curl/curl.h>
#include <httplib.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Bridge.h"
#include "bridge/HttpServer.h"
#include "bridge/Options.h"
#include "tools/common/StandardOptions.h"

namespace {

// Text fit for a one-line log: bytes outside printable ASCII (and quotes) as %XX,
// long addresses cut.
std::string LogSafe(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s.substr(0, 300)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (s.size() > 300) out += "...";
    return out;
}

void Log(const httplib::Request& req, const httplib::Response& res) {
    std::string line = (req.method.empty() ? std::string("-") : LogSafe(req.method)) + " \"" + LogSafe(req.target) + "\" " + std::to_string(res.status) + " " +
                       std::to_string(res.body.size()) + "B";
    // Failure texts are short one-liners; they say why a feed was refused.
    if (res.status >= 400 && res.body.size() < 300) line += " " + LogSafe(res.body.substr(0, res.body.find('\n')));
    if (res.has_header("Warning")) line += " old forecast";
    line += "\n";
    std::fputs(line.c_str(), stderr);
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
        const bool written = std::fputs(cmd.text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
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

    httplib::Server server;
    const ServerSettings settings(server, options.workers);
    server.set_logger(Log);
    server.set_error_handler(httplib::Server::Handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content("HTTP status " + std::to_string(res.status) + "\n", "text/plain");
    }));
    const std::string selfHost = "127.0.0.1";
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(selfHost);
        if (port <= 0) port = -1;
    } else if (!server.bind_to_port(selfHost, port)) {
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "oblakin-bridge: cannot listen on %s:%d: %s\n", selfHost.c_str(), options.port,
                     std::strerror(errno));
        curl_global_cleanup();
        return 1;
    }
    BridgeConfig config;
    config.forecastBase = options.forecastBase;
    config.placeSearchBase = options.placeSearchBase;
    config.forecastTtl = std::chrono::seconds(options.maxAgeSeconds);
    settings.RaiseBacklog();
    // Icon addresses in the feeds use this when a request carries no usable Host header.
    config.selfHost = selfHost + ":" + std::to_string(port);
    const FetchLimits limits = options.limits;
    Bridge bridge(config, [limits](const std::string& url) { return httpGet(url, limits); });
    server.Get(".*", [&bridge](const httplib::Request& req, httplib::Response& res) {
        Reply reply = bridge.Handle(req.target, req.get_header_value("Host"));
        res.status = reply.status;
        // HTTP's own mark for an answer served past its freshness.
        if (reply.old) res.set_header("Warning", "110 oblakin-bridge \"Response is Stale\"");
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(std::move(reply.body), reply.contentType);
    });

    std::printf("listening on http://%s:%d/\n", selfHost.c_str(), port);
    std::fflush(stdout);
    std::fprintf(stderr, "oblakin-bridge %s listening on %s:%d, forecasts from %s\n", OBLAKIN_VERSION, selfHost.c_str(),
                 port, options.forecastBase.c_str());

    std::atomic<bool> stopping{false};
    std::thread stopper([&server, &stopping, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        stopping = true;
        server.stop();
    });
    const bool ok = server.listen_after_bind() || stopping;
    if (!stopping) {
        // The server ended by itself: wake the waiting thread so it can be joined.
        kill(getpid(), SIGTERM);
    }
    stopper.join();
    curl_global_cleanup();
    std::fputs(ok ? "oblakin-bridge stopped\n" : "oblakin-bridge: the server failed\n", stderr);
    return ok ? 0 : 1;
}
