#include "bridge/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// SO_REUSEADDR only, so that a restarted bridge can bind while its old connections linger;
// never SO_REUSEPORT, with which a second bridge would share the port instead of failing.
int ListenOnLoopback(int port, int& boundPort) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) throw ListenError(port, errno);
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), SOMAXCONN) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0)
        throw ListenError(port, errno);
    boundPort = ntohs(addr.sin_port);
    return fd.Release();
}

Answer Refusal(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text) + "\n", {}, {}};
}

// Connections beyond the open-file limit could not be accepted anyway; keep some files for the
// upstream calls and the log.
unsigned WithinFileLimit(unsigned connections) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return connections;
    constexpr rlim_t kReserve = 64;
    const rlim_t room = files.rlim_cur > 2 * kReserve ? files.rlim_cur - kReserve : files.rlim_cur / 2;
    return static_cast<unsigned>(std::min<rlim_t>(connections, room));
}

}  // namespace

ListenError::ListenError(int port, int code)
    : std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(code)),
      port_(port),
      code_(code) {}

struct HttpServer::Impl {
    struct Request {
        enum class Stage { Head, Received, Working, Answered };
        MHD_Connection* connection = nullptr;
        std::string target;
        std::string method = "-";
        Stage stage = Stage::Head;
        Clock::time_point arrived;
        Answer answer;
    };

    // One client connection. Those still waiting for a whole head sit in waiting_, ordered by
    // deadline (every deadline is "now + the same time", so appending keeps the order); the rest
    // in others_. The lists are shared with the watchdog; the request belongs to the
    // connection's event thread, and to a worker while the connection is suspended.
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        bool waiting = true;
        std::list<Connection>::iterator self;
        std::unique_ptr<Request> request;
    };

    Impl(int port, HttpHandler handler, RequestLog log, ServerLimits limits, QuickHandler quick)
        : limits_(limits),
          handler_(std::move(handler)),
          quick_(std::move(quick)),
          log_(std::move(log)),
          listener_(ListenOnLoopback(port, port_)) {}

    // The library's event thread and the workers; until now connections wait in the listening
    // socket's queue.
    void Start() {
        // A small pool of event threads: with one, every request's suspend and resume queue on
        // that thread and cached feeds go out at half the rate the bridge had with cpp-httplib;
        // four bring it back for about a fifth more CPU per request (bench/bridge_bench). Turbo
        // tries reads and writes before asking epoll, about a tenth less CPU per request.
        // The pool holds the head, so it must take a head of the largest size allowed with room
        // to spare; larger heads run out of it and the library answers 431 (414 for the line).
        const std::size_t pool = std::max<std::size_t>(32 * 1024, 2 * limits_.maxHeadBytes);
        daemon_ = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
            &Impl::OnAccess, this, MHD_OPTION_LISTEN_SOCKET, listener_.get(), MHD_OPTION_CONNECTION_MEMORY_LIMIT, pool,
            MHD_OPTION_CONNECTION_LIMIT, WithinFileLimit(limits_.connections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
            limits_.perAddress, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
            &Impl::OnConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this, MHD_OPTION_THREAD_POOL_SIZE,
            static_cast<unsigned>(std::max(1, limits_.eventThreads)), MHD_OPTION_END);
        if (!daemon_) throw std::runtime_error("cannot start the HTTP server");
        for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Work(); });
    }

    ~Impl() { Finish(); }

    // --- the watchdog, on the thread that runs the server ---

    void Run() {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        Start();
        std::unique_lock lock(mutex_);
        // Every deadline is set to now + headDeadline, so it falls after any wake-up planned
        // before it was set: nobody needs to wake the watchdog for a new one, except when it
        // sleeps for good because nothing is connected.
        while (!stop_) {
            CutLateHeads(Clock::now());
            if (!waiting_.empty()) {
                const Clock::time_point next = waiting_.front().deadline;  // a copy: the connection
                wake_.wait_until(lock, next);                              // may go while we wait
            } else if (!others_.empty()) {
                wake_.wait_for(lock, limits_.headDeadline);
            } else {
                idle_ = true;
                wake_.wait(lock);
                idle_ = false;
            }
        }
        lock.unlock();
        Finish();
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }

    // Closes the connections whose head is late. shutdown(), never close(): the socket stays the
    // library's, which sees it end and closes it. Under the lock the socket is still open: the
    // library reports a connection closed before it closes the socket.
    void CutLateHeads(Clock::time_point now) {
        while (!waiting_.empty() && waiting_.front().deadline <= now) {
            Connection& c = waiting_.front();
            ::shutdown(c.fd, SHUT_RDWR);
            MoveToOthers(c);
        }
    }

    void MoveToOthers(Connection& c) {
        if (!c.waiting) return;
        others_.splice(others_.end(), waiting_, c.self);
        c.waiting = false;
    }

    void WaitForHead(Connection& c) {
        c.deadline = Clock::now() + limits_.headDeadline;
        waiting_.splice(waiting_.end(), c.waiting ? waiting_ : others_, c.self);
        c.waiting = true;
        if (idle_ || closing_) wake_.notify_all();
    }

    // Takes no new connection, answers the requests in hand (those no worker has started with
    // 503), gives the answers a moment to go out, then ends the workers and the library. Every
    // suspended connection is resumed before the library stops, as it requires.
    void Finish() {
        if (!daemon_) return;
        MHD_quiesce_daemon(daemon_);
        std::deque<Request*> unstarted;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            unstarted.swap(jobs_);
        }
        jobsReady_.notify_all();
        for (Request* r : unstarted) Deliver(*r, Refusal(503, "The server is stopping."));
        {
            std::unique_lock lock(mutex_);
            const auto drainEnd = Clock::now() + std::chrono::milliseconds(800);
            wake_.wait(lock, [this] { return outstanding_ == 0; });
            wake_.wait_until(lock, drainEnd, [this] { return others_.empty(); });
        }
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        listener_.Reset();  // only now: the library's threads may still look at it until they end
    }

    // Hands an answer to a suspended connection; its event thread sends it.
    void Deliver(Request& r, ::Answer answer) {
        r.answer = std::move(answer);
        r.stage = Request::Stage::Answered;
        MHD_resume_connection(r.connection);
        std::lock_guard lock(mutex_);
        --outstanding_;
        if (closing_) wake_.notify_all();  // Finish waits for the last one
    }

    // --- the workers ---

    void Work() {
        for (;;) {
            Request* r = nullptr;
            {
                std::unique_lock lock(mutex_);
                jobsReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                r = jobs_.front();
                jobs_.pop_front();
            }
            Answer answer;
            try {
                answer = handler_(r->target, r->arrived);
            } catch (const std::exception& e) {
                answer = Refusal(500, std::string("Internal error: ") + e.what());
            } catch (...) {
                answer = Refusal(500, "Internal error.");
            }
            Deliver(*r, std::move(answer));
        }
    }

    // --- the library's callbacks, on its event threads ---

    static Connection* ConnectionOf(MHD_Connection* c) {
        const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static void OnConnection(void* self, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
        auto& impl = *static_cast<Impl*>(self);
        std::lock_guard lock(impl.mutex_);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            Connection& conn = impl.others_.emplace_back();
            conn.fd = fd ? fd->connect_fd : -1;
            conn.waiting = false;
            conn.self = std::prev(impl.others_.end());
            impl.WaitForHead(conn);
            *socketContext = &conn;
        } else if (auto* conn = static_cast<Connection*>(*socketContext)) {
            (conn->waiting ? impl.waiting_ : impl.others_).erase(conn->self);
            *socketContext = nullptr;
            if (impl.closing_) impl.wake_.notify_all();
        }
    }

    // Called with the request line, before the head's fields: the target exactly as sent.
    static void* OnRequestLine(void*, const char* uri, MHD_Connection* c) {
        Connection* conn = ConnectionOf(c);
        if (!conn) return nullptr;
        conn->request = std::make_unique<Request>();
        conn->request->connection = c;
        conn->request->target = uri;
        return conn->request.get();
    }

    static MHD_Result OnAccess(void* self, MHD_Connection* c, const char*, const char* method, const char*, const char*,
                               std::size_t* uploadSize, void** requestContext) {
        auto& impl = *static_cast<Impl*>(self);
        auto* r = static_cast<Request*>(*requestContext);
        if (!r) return MHD_NO;
        switch (r->stage) {
        case Request::Stage::Head:
            return impl.HeadArrived(c, *r, method);
        case Request::Stage::Received:
            if (*uploadSize != 0) {
                *uploadSize = 0;
                return MHD_YES;
            }
            return impl.Hand(c, *r);
        case Request::Stage::Working:
            return MHD_YES;
        case Request::Stage::Answered:
            return Send(c, *r);
        }
        return MHD_NO;
    }

    // The head is whole: no deadline any more; refuse at once what the handler never sees.
    // Answering before the request counts as received makes the library close the connection
    // after the answer, which is what a refusal wants.
    MHD_Result HeadArrived(MHD_Connection* c, Request& r, const char* method) {
        r.stage = Request::Stage::Received;
        r.arrived = Clock::now();
        r.method = method;
        if (Connection* conn = ConnectionOf(c)) {
            std::lock_guard lock(mutex_);
            MoveToOthers(*conn);
        }
        const auto* head = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        if (r.target.size() > limits_.maxHeadBytes) {
            r.answer = Refusal(414, "The address is too long.");
            return Send(c, r);
        }
        if (head && head->header_size > limits_.maxHeadBytes) {
            r.answer = Refusal(431, "The request head is too large.");
            return Send(c, r);
        }
        if (r.method != "GET" && r.method != "HEAD") {
            r.answer = Refusal(405, "Only GET and HEAD are served.");
            r.answer.headers.emplace_back("Allow", "GET, HEAD");
            return Send(c, r);
        }
        // A GET carries no body; one announced would have to be read past the head's limits.
        if (MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) ||
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
            r.answer = Refusal(400, "A GET request has no body.");
            return Send(c, r);
        }
        return MHD_YES;
    }

    // The request is whole: a worker answers it while the connection waits suspended.
    MHD_Result Hand(MHD_Connection* c, Request& r) {
        if (quick_) {
            std::optional<Answer> answer;
            try {
                answer = quick_(r.target);
            } catch (...) {
                answer.reset();  // the worker tries again and says what went wrong
            }
            if (answer) {
                r.answer = std::move(*answer);
                r.stage = Request::Stage::Answered;
                return Send(c, r);
            }
        }
        bool handed = false;
        {
            std::lock_guard lock(mutex_);
            if (!closing_) {
                r.stage = Request::Stage::Working;
                MHD_suspend_connection(c);
                ++outstanding_;
                jobs_.push_back(&r);
                handed = true;
            }
        }
        if (!handed) {
            r.answer = Refusal(503, "The server is stopping.");
            return Send(c, r);
        }
        jobsReady_.notify_one();
        return MHD_YES;
    }

    static MHD_Result Send(MHD_Connection* c, Request& r) {
        const Answer& a = r.answer;
        MHD_Response* response =
            MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        if (!a.contentType.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
        for (const auto& [name, value] : a.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(a.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void OnCompleted(void* self, MHD_Connection* c, void** requestContext, MHD_RequestTerminationCode) {
        auto& impl = *static_cast<Impl*>(self);
        auto* r = static_cast<Request*>(*requestContext);
        *requestContext = nullptr;
        const auto* status = MHD_get_connection_info(c, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (r && status && impl.log_) {
            impl.log_({r->method, r->target, static_cast<int>(status->http_status), r->answer.body, r->answer.headers,
                       r->answer.note});
        }
        // A kept-alive connection waits for its next head under a fresh deadline.
        if (Connection* conn = ConnectionOf(c)) {
            conn->request.reset();
            std::lock_guard lock(impl.mutex_);
            impl.WaitForHead(*conn);
        }
    }

    const ServerLimits limits_;
    const HttpHandler handler_;
    const QuickHandler quick_;
    const RequestLog log_;
    int port_ = 0;
    UniqueFd listener_;
    MHD_Daemon* daemon_ = nullptr;

    std::mutex mutex_;
    std::condition_variable wake_;       // the watchdog and Finish
    std::condition_variable jobsReady_;  // the workers
    std::list<Connection> waiting_, others_;
    std::deque<Request*> jobs_;
    std::size_t outstanding_ = 0;  // requests with the workers
    bool stop_ = false;
    bool idle_ = false;  // the watchdog sleeps until woken
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

HttpServer::HttpServer(int port, HttpHandler handler, RequestLog log, ServerLimits limits, QuickHandler quick)
    : impl_(std::make_unique<Impl>(port, std::move(handler), std::move(log), limits, std::move(quick))) {}

HttpServer::~HttpServer() = default;

int HttpServer::port() const { return impl_->port_; }

void HttpServer::Run() { impl_->Run(); }

void HttpServer::Stop() { impl_->Stop(); }
