#include "bridge/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0)
        throw ListenError(port, errno);
    boundPort = ntohs(addr.sin_port);
    return fd.Release();
}

HttpAnswer Refusal(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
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
        HttpAnswer answer;
    };

    // One client connection. Those still waiting for a whole head sit in waiting_, ordered by
    // deadline (every deadline is "now + the same time", so appending keeps the order); the rest
    // in others_.
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        bool waiting = true;
        std::list<Connection>::iterator self;
        std::unique_ptr<Request> request;
    };

    Impl(int port, HttpHandler handler, RequestLog log, ServerLimits limits)
        : limits_(limits),
          handler_(std::move(handler)),
          log_(std::move(log)),
          listener_(ListenOnLoopback(port, port_)),
          wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (wake_.get() < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
        // The pool holds the head, so it must take a head of the largest size allowed with room
        // to spare; larger heads run out of it and the library answers 431 (414 for the line).
        const std::size_t pool = std::max<std::size_t>(32 * 1024, 2 * limits_.maxHeadBytes);
        daemon_ = MHD_start_daemon(
            MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Impl::OnAccess, this,
            MHD_OPTION_LISTEN_SOCKET, listener_.get(),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, pool,
            MHD_OPTION_CONNECTION_LIMIT, WithinFileLimit(limits_.connections),
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.perAddress,
            MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, this,
            MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this,
            MHD_OPTION_END);
        if (!daemon_) throw std::runtime_error("cannot start the HTTP server");
        for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Work(); });
    }

    ~Impl() { Finish(); }

    // --- the event loop (one thread) ---

    bool Run() {
        const int events = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
        bool ok = true;
        bool draining = false;
        Clock::time_point drainEnd{};
        for (;;) {
            if (!draining && stop_.load()) {
                BeginStop();
                draining = true;
                drainEnd = Clock::now() + std::chrono::milliseconds(800);
            }
            // Stopping: wait for the workers' answers, then give the answers in hand a moment
            // to go out.
            if (draining && outstanding_ == 0 && (others_.empty() || Clock::now() >= drainEnd)) break;
            pollfd fds[] = {{events, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, PollTimeout(draining ? &drainEnd : nullptr)) < 0 && errno != EINTR) {
                ok = false;
                break;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
            }
            ResumeFinished();
            if (MHD_run(daemon_) != MHD_YES) {
                ok = false;
                break;
            }
            CutLateHeads(Clock::now());
        }
        Finish();
        return ok;
    }

    void Stop() {
        stop_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }

    int PollTimeout(const Clock::time_point* drainEnd) const {
        long long timeout = -1;
        MHD_UNSIGNED_LONG_LONG library = 0;
        if (MHD_get_timeout(daemon_, &library) == MHD_YES) timeout = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(library, INT_MAX));
        const auto until = [&](Clock::time_point t) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
            const long long wait = std::max<long long>(0, ms);
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        };
        if (!waiting_.empty()) until(waiting_.front().deadline);
        if (drainEnd) until(*drainEnd);
        return static_cast<int>(timeout);
    }

    // Closes the connections whose head is late. shutdown(), never close(): the socket stays the
    // library's, which sees the end of it and closes it in its own time.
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
    }

    // The library hands the listening socket back, and we close it: the port is free at once.
    void StopListening() {
        if (listener_.get() < 0) return;
        MHD_quiesce_daemon(daemon_);
        listener_.Reset();
    }

    void BeginStop() {
        StopListening();
        std::deque<Request*> unstarted;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            unstarted.swap(jobs_);
        }
        jobsReady_.notify_all();
        for (Request* r : unstarted) Answered(*r, Refusal(503, "The server is stopping."));
    }

    // Ends the workers and the library; every suspended connection is resumed first, as the
    // library requires.
    void Finish() {
        if (!daemon_) return;
        StopListening();
        std::deque<Request*> unstarted;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            unstarted.swap(jobs_);
        }
        jobsReady_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        for (Request* r : unstarted) Answered(*r, Refusal(503, "The server is stopping."));
        ResumeFinished();
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }

    void Answered(Request& r, HttpAnswer answer) {
        r.answer = std::move(answer);
        r.stage = Request::Stage::Answered;
        MHD_resume_connection(r.connection);
        --outstanding_;
    }

    void ResumeFinished() {
        std::vector<Request*> finished;
        {
            std::lock_guard lock(mutex_);
            finished.swap(finished_);
        }
        for (Request* r : finished) {
            r->stage = Request::Stage::Answered;
            MHD_resume_connection(r->connection);
            --outstanding_;
        }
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
            HttpAnswer answer;
            try {
                answer = handler_(r->target);
            } catch (const std::exception& e) {
                answer = Refusal(500, std::string("Internal error: ") + e.what());
            }
            {
                std::lock_guard lock(mutex_);
                r->answer = std::move(answer);
                finished_.push_back(r);
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
        }
    }

    // --- the library's callbacks, all on the event loop ---

    static Connection* ConnectionOf(MHD_Connection* c) {
        const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static void OnConnection(void* self, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
        auto& impl = *static_cast<Impl*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            Connection& conn = impl.waiting_.emplace_back();
            conn.fd = fd ? fd->connect_fd : -1;
            conn.deadline = Clock::now() + impl.limits_.headDeadline;
            conn.self = std::prev(impl.waiting_.end());
            *socketContext = &conn;
        } else if (auto* conn = static_cast<Connection*>(*socketContext)) {
            (conn->waiting ? impl.waiting_ : impl.others_).erase(conn->self);
            *socketContext = nullptr;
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

    static MHD_Result OnAccess(void* self, MHD_Connection* c, const char*, const char* method, const char*,
                               const char*, std::size_t* uploadSize, void** requestContext) {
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
            if (impl.closing()) {
                r->answer = Refusal(503, "The server is stopping.");
                return Send(c, *r);
            }
            r->stage = Request::Stage::Working;
            MHD_suspend_connection(c);
            ++impl.outstanding_;
            {
                std::lock_guard lock(impl.mutex_);
                impl.jobs_.push_back(r);
            }
            impl.jobsReady_.notify_one();
            return MHD_YES;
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
        r.method = method;
        if (Connection* conn = ConnectionOf(c)) MoveToOthers(*conn);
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

    static MHD_Result Send(MHD_Connection* c, Request& r) {
        const HttpAnswer& a = r.answer;
        MHD_Response* response =
            MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        if (!a.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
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
            impl.log_({r->method, r->target, static_cast<int>(status->http_status), r->answer.body});
        }
        // A kept-alive connection waits for its next head under a fresh deadline.
        if (Connection* conn = ConnectionOf(c)) {
            conn->request.reset();
            impl.WaitForHead(*conn);
        }
    }

    bool closing() {
        std::lock_guard lock(mutex_);
        return closing_;
    }

    const ServerLimits limits_;
    const HttpHandler handler_;
    const RequestLog log_;
    int port_ = 0;
    UniqueFd listener_;
    UniqueFd wake_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<bool> stop_{false};

    // Event loop only.
    std::list<Connection> waiting_, others_;
    std::size_t outstanding_ = 0;  // requests with the workers

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable jobsReady_;
    std::deque<Request*> jobs_;
    std::vector<Request*> finished_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

HttpServer::HttpServer(int port, HttpHandler handler, RequestLog log, ServerLimits limits)
    : impl_(std::make_unique<Impl>(port, std::move(handler), std::move(log), limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::port() const { return impl_->port_; }

bool HttpServer::Run() { return impl_->Run(); }

void HttpServer::Stop() { impl_->Stop(); }
