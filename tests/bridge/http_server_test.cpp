// The bridge's HTTP server with handlers of its own: what the handler is given, what becomes of
// its failures, and a stop while a worker is busy. Hostile clients: hostile_clients.py.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge/HttpServer.h"
#include "support/Loopback.h"

namespace {

// A raw request on a new connection; the whole answer up to the server's close.
std::string Exchange(int port, std::string_view request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

int Status(const std::string& answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0; }

// A server running on its own thread.
class Running {
public:
    explicit Running(HttpHandler handler, ServerLimits limits = {})
        : server_((SkipWithoutLoopback(), 0), std::move(handler), {}, limits), thread_([this] { server_.Run(); }) {}
    ~Running() { Stop(); }
    void Stop() {
        server_.Stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return server_.port(); }

private:
    HttpServer server_;
    std::thread thread_;
};

TEST(HttpServer, TheHandlerGetsTheTargetAsSentAndItsFailuresAre500) {
    Running server([](std::string_view target, auto) -> Answer {
        if (target == "/throw") throw std::runtime_error("broken");
        return {200, "text/plain", "[" + std::string(target) + "]", {{"X-Extra", "1"}}, {}};
    });
    const struct {
        std::string request;
        int status;
        std::string_view body;  // the end of the answer
    } cases[] = {
        {"GET /a%20b/%D0%92?q=%41&x=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 200,
         "[/a%20b/%D0%92?q=%41&x=1]"},
        {"GET /w/%2E%2E%2Fetc HTTP/1.0\r\n\r\n", 200, "[/w/%2E%2E%2Fetc]"},
        {"HEAD /h?x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 200, "X-Extra: 1\r\n"},
        {"GET /throw HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 500, "Internal error: broken\n"},
    };
    for (const auto& c : cases) {
        const std::string answer = Exchange(server.port(), c.request);
        EXPECT_EQ(Status(answer), c.status) << c.request;
        EXPECT_TRUE(answer.find(c.body) != std::string::npos) << answer;
    }
}

// A stop waits for a handler at work (which still uses what the server gave it), and its
// answer still goes out.
TEST(HttpServer, AStopWaitsForTheHandlerAtWorkAndSendsItsAnswer) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false;
    Running server([&](std::string_view, auto) {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return Answer{200, "text/plain", "done", {}, {}};
    });
    std::string answer;
    std::thread client(
        [&] { answer = Exchange(server.port(), "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    client.join();
    EXPECT_EQ(Status(answer), 200);
    EXPECT_TRUE(answer.ends_with("done")) << answer;
}

}  // namespace
