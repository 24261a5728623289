#pragma once
// oblakin-bridge's HTTP server. A few event loops (libmicrohttpd) read and write every
// connection, so a client that sends its request slowly holds no thread; a fixed pool of
// workers runs the handler once a request has arrived whole. Limits: the whole head within a
// deadline, a cap on the head's size, a cap on connections per client address.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/Answer.h"

// Runs on a worker for each GET or HEAD; target is the request's path and query as sent (still
// percent-encoded), arrived the time its head had come whole (time spent waiting for a worker
// counts from there).
using HttpHandler = std::function<Answer(std::string_view target, std::chrono::steady_clock::time_point arrived)>;
// Runs on the event thread first, for an answer that needs no waiting (e.g. one from a cache);
// nothing hands the request to a worker. Must be quick: every connection of its thread waits.
using QuickHandler = std::function<std::optional<Answer>(std::string_view target)>;

// One finished request: its method and target, the status sent and the body of the answer
// (empty for the server's own refusals).
struct RequestRecord {
    std::string_view method;
    std::string_view target;
    int status = 0;
    std::string_view body;
    std::span<const std::pair<std::string, std::string>> headers;  // the answer's further fields
    std::string_view note;                                         // the answer's note for the log
};
// Runs on the event loop once an answer has gone out; keep it short.
using RequestLog = std::function<void(const RequestRecord&)>;

struct ServerLimits {
    // The whole head of a request must arrive within this time of the connection, or of the
    // previous answer on a kept-alive connection; otherwise the connection is closed.
    std::chrono::milliseconds headDeadline{5000};
    std::size_t maxHeadBytes = 16 * 1024;  // larger heads are answered 431
    unsigned perAddress = 1024;            // connections one client address may hold
    unsigned connections = 2048;           // all connections (also bounded by the open-file limit)
    unsigned idleSeconds = 5;              // no byte moving while an answer is written
    int eventThreads = 4;                  // read and write the connections
    int workers = 16;                      // run the handler
};

// Why the server could not listen on its port.
class ListenError : public std::runtime_error {
public:
    ListenError(int port, int code);
    int port() const { return port_; }
    int code() const { return code_; }  // errno

private:
    int port_;
    int code_;
};

class HttpServer {
public:
    // Listens on 127.0.0.1:port (0: a free port) at once, so the port is known and held, but
    // serves only from Run(); throws ListenError when the port is taken or cannot be used.
    HttpServer(int port, HttpHandler handler, RequestLog log, ServerLimits limits = {}, QuickHandler quick = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const;

    // Serves until Stop(), closing the connections whose head is late from the calling thread.
    // Then takes no new connection, answers the requests in hand (those no worker has started
    // with 503), closes every connection and returns: within about a second when the handler
    // honours its own cancellation. Throws std::runtime_error when serving cannot start.
    void Run();

    // Safe from any thread, also before Run().
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
