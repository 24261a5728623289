/*
 * Makes sure a bridge owned by this user answers before one of its addresses is downloaded.
 * EnsureFor compares the address with the configured host, probes the port, asks the kernel's
 * socket tables who owns the listener, and starts a child process when no usable bridge is there.
 * The child is kept in child_ together with the port it announced, and Route derives from these
 * two where downloads should connect. Route therefore reflects the latest EnsureFor and should be
 * asked after it. The free functions above the class do the address parsing, probing and program
 * lookup and keep no state.
 */
#include "forecast/LocalBridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/ChildProcess.h"

namespace {

constexpr std::string_view kProgram = "oblakin-bridge";
constexpr std::string_view kLoopback = "127.0.0.1";
// Loopback connections are accepted or refused at once; the time-out only matters for a
// listener whose queue is full.
constexpr std::chrono::milliseconds kProbeTimeout{500};
// After a start that ended before it listened, how long the program may take to go.
constexpr std::chrono::milliseconds kExitWait{500};
// How often the wait for the listening line looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{50};

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is lowered; prefix must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != prefix[i]) return false;
    return true;
}

struct Authority {
    std::string host;  // lower case; "localhost" is taken for 127.0.0.1
    int port = 0;
};

// Host and port of an http:// address; nullopt for another scheme or a port that is no port.
std::optional<Authority> HttpAuthority(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (!StartsWithNoCase(url, kScheme)) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    // The authority ends at the first slash, question mark or hash. If there is none,
    // find_first_of gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    std::string_view port;
    // Colons inside brackets belong to an IPv6 address, not to the port: "[::1]:80" gives host
    // "[::1]" and port "80". The brackets stay in the host.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        port = rest.empty() ? rest : rest.substr(1);
    } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    Authority a;
    for (const char c : host) a.host += Lower(c);
    if (a.host == "localhost") a.host = kLoopback;
    if (port.empty()) {
        a.port = 80;
        return a;
    }
    long value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays at or below 655359 before it is refused and a
        // long digit string cannot overflow.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    a.port = static_cast<int>(value);
    return a;
}

// The regular-file test matters because folders usually carry the execute bit too. stat follows
// symbolic links, so a link to a program qualifies.
bool Runnable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Wraps the host in an address so that configured hosts and download addresses go through the same
// parser and compare alike.
std::optional<int> LocalBridgePort(std::string_view host) {
    const auto a = HttpAuthority("http://" + std::string(host) + "/");
    if (!a || a->host != kLoopback) return std::nullopt;
    return a->port;
}

bool IsLocalBridgeAddress(std::string_view url, std::string_view host) {
    const auto bridgePort = LocalBridgePort(host);
    const auto a = HttpAuthority(url);
    return bridgePort && a && a->host == kLoopback && a->port == *bridgePort;
}

// Connects without blocking, so that the wait is bounded by timeout and not by the system's own
// connect time-out. Failure to create the socket counts as nobody listening.
bool SomethingListens(int port, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool listens = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        listens = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        if (ready == 0) {
            listens = true;  // not refused: something holds the port but does not take calls yet
        } else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
            // The socket turns writable on failure as well as on success; SO_ERROR tells a made
            // connection (0) from a refused one.
            listens = error == 0;
        }
    }
    ::close(fd);
    return listens;
}

bool PortTaken(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only EADDRINUSE counts; a bind refused for lack of permission is not "taken". Port 0 asks
    // for any free port, so it is not reported as held by someone.
    const bool taken =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

std::string FindBridgeExecutable(std::string_view ownDir, std::string_view pathList) {
    if (!ownDir.empty()) {
        const std::string beside = std::string(ownDir) + "/" + std::string(kProgram);
        if (Runnable(beside)) return beside;
    }
    while (!pathList.empty()) {
        const auto colon = pathList.find(':');
        const std::string_view folder = pathList.substr(0, colon);
        pathList = colon == std::string_view::npos ? std::string_view{} : pathList.substr(colon + 1);
        // Also skips empty entries, as in "/usr/bin::/bin", which by convention mean the current
        // folder.
        if (!folder.starts_with('/')) continue;
        const std::string candidate = std::string(folder) + "/" + std::string(kProgram);
        if (Runnable(candidate)) return candidate;
    }
    return {};
}

std::string DefaultBridgeExecutable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const char* path = std::getenv("PATH");
    // If the link cannot be read, the empty folder makes the search go straight to PATH.
    return FindBridgeExecutable(error ? std::string() : self.parent_path().string(),
                                path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::optional<uid_t> ListenerUid(int port) {
    // Local addresses as the kernel writes them: 127.0.0.1 and the wildcard of either family,
    // then the port; the most specific bind is the one a connection reaches.
    char hexPort[8];
    // Four upper-case hex digits, as in the table: port 8186 becomes ":1FFA".
    std::snprintf(hexPort, sizeof hexPort, ":%04X", static_cast<unsigned>(port));
    const std::string exact[] = {std::string("0100007F") + hexPort,
                                 std::string("0000000000000000FFFF00000100007F") + hexPort};
    const std::string wildcard[] = {std::string("00000000") + hexPort,
                                    std::string("00000000000000000000000000000000") + hexPort};
    // Kept apart so that an exact bind wins over a wildcard one whichever table or row comes
    // first.
    std::optional<uid_t> exactUid, wildcardUid;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::FILE* f = std::fopen(table, "re");
        // A table that cannot be opened, such as tcp6 without IPv6, is passed over.
        if (!f) continue;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            char local[64], remote[64], state[8];
            unsigned slot = 0, uid = 0;
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
            if (std::sscanf(line, " %u: %63s %63s %7s %*s %*s %*s %u", &slot, local, remote, state, &uid) != 5)
                continue;
            if (std::string_view(state) != "0A") continue;  // LISTEN
            if (std::ranges::find(exact, std::string_view(local)) != std::end(exact)) exactUid = uid;
            if (std::ranges::find(wildcard, std::string_view(local)) != std::end(wildcard)) wildcardUid = uid;
        }
        std::fclose(f);
    }
    return exactUid ? exactUid : wildcardUid;
}

// port_ is computed from config_, not from the moved-from parameter. This relies on config_ being
// declared before port_ in the class.
LocalBridge::LocalBridge(LocalBridgeConfig config) : config_(std::move(config)), port_(LocalBridgePort(config_.host)) {}

// Defined here, where ChildProcess is complete, since the header only forward-declares it.
LocalBridge::~LocalBridge() = default;

pid_t LocalBridge::ChildPid() { return child_ && child_->Running() ? child_->pid() : 0; }

// childPort_ keeps its old value after child_ is reset, so child_ has to be tested before the port
// is used. A child on the configured port needs no detour.
LoopbackRoute LocalBridge::Route() const {
    if (!port_ || !child_ || childPort_ == *port_) return {};
    return {*port_, childPort_};
}

// An owner that cannot be determined counts as not ours, so an unidentified listener is not used.
bool LocalBridge::OwnBridgeAnswers(int port) const {
    if (!SomethingListens(port, kProbeTimeout)) return false;
    const auto owner = ListenerUid(port);
    return owner && *owner == ::geteuid();
}

BridgeState LocalBridge::EnsureFor(std::string_view url, const std::function<void()>& starting,
                                   const std::atomic<bool>* cancel) {
    if (!port_ || !IsLocalBridgeAddress(url, config_.host)) return BridgeState::NotNeeded;
    if (SomethingListens(*port_, kProbeTimeout)) {
        if (OwnBridgeAnswers(*port_)) {
            if (childPort_ != *port_) child_.reset();  // ours beside is no longer needed
            return BridgeState::Answering;
        }
        // Another user's program: its answers could be anything. Our own beside it, once.
        if (child_ && childPort_ != *port_ && OwnBridgeAnswers(childPort_)) return BridgeState::Answering;
        // Reached when the earlier child no longer answers under this user or lost the configured
        // port; it goes before another is started.
        child_.reset();
        // Port 0 lets the bridge choose a free port, which Start learns from its listening line.
        const BridgeState own = Start(0, starting, cancel);
        if (own == BridgeState::Started || own == BridgeState::Cancelled) return own;
        // A program that could not run, ended early or did not listen in time is reported as
        // OtherUser here, since the foreign listener is why a second bridge was needed.
        return own == BridgeState::NotFound ? BridgeState::NotFound : BridgeState::OtherUser;
    }
    // Nothing answers: a bridge started here earlier has died or stopped listening.
    child_.reset();
    const BridgeState state = Start(*port_, starting, cancel);
    // Only an early end leaves open who has the port; the other states are already final.
    if (state != BridgeState::ExitedAtOnce && state != BridgeState::PortTaken) return state;
    // It ended without listening. Another bridge of ours may have taken the port just now,
    // which serves as well; else say whether the port is what stopped it.
    if (OwnBridgeAnswers(*port_)) return BridgeState::Answering;
    // Still not ours, yet something accepts or holds connections. A port merely bound without a
    // listener stays PortTaken.
    if (SomethingListens(*port_, kProbeTimeout)) return BridgeState::OtherUser;
    return state;
}

// Launches the program and reads its output until it announces its port, closes the output or runs
// out of time. The process belongs to the local child until it listens, so an early return ends it
// and leaves child_ empty.
BridgeState LocalBridge::Start(int port, const std::function<void()>& starting, const std::atomic<bool>* cancel) {
    const std::string program = config_.executable.empty() ? DefaultBridgeExecutable() : config_.executable;
    if (program.empty()) return BridgeState::NotFound;
    // Called only once there is a program path to try, so the caller announces no start when none
    // was found.
    if (starting) starting();
    const std::array<std::string, 2> args{"--port", std::to_string(port)};
    auto child = std::make_unique<ChildProcess>(program, args);
    if (!child->started()) return child->startError() == ENOENT ? BridgeState::NotFound : BridgeState::CannotStart;

    // The bridge says on its standard output when it listens, and nothing else there.
    constexpr std::string_view kListening = "listening on http://127.0.0.1:";
    // A steady clock, so setting the system time neither shortens nor extends the wait.
    const auto deadline = std::chrono::steady_clock::now() + config_.listenWait;
    for (;;) {
        if (cancel && cancel->load()) return BridgeState::Cancelled;  // ended with child
        // Rounded up so that a remaining 0.4 ms waits 1 ms instead of spinning with zero waits; a
        // passed deadline gives 0, not a negative wait.
        const auto left =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                     std::chrono::milliseconds(0));
        // With a cancel flag and 2000 ms left, the read waits 50 ms at most before the flag is
        // looked at again. Without one, a single read may use all the time left.
        const auto slice = cancel ? std::min(left, kCancelPoll) : left;
        const ChildProcess::Line line = child->ReadLine(slice);
        if (line.end == ChildProcess::Line::End::Line) {
            const std::string_view text = line.text;
            if (!text.starts_with(kListening) || !text.ends_with("/")) continue;
            const std::string_view number = text.substr(kListening.size(), text.size() - kListening.size() - 1);
            int listening = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), listening);
            // from_chars stops quietly at the first non-digit, so the end must be reached too:
            // "81x" is refused. A requested port must be the one announced; for port 0 any
            // positive number will do.
            if (ec != std::errc() || end != number.data() + number.size() || listening <= 0 ||
                (port != 0 && listening != port))
                continue;
            child->CloseOutput();
            // child_ and childPort_ are set together here, and only after the announcement,
            // because Route reads them as a pair.
            child_ = std::move(child);
            childPort_ = listening;
            return BridgeState::Started;
        }
        if (line.end == ChildProcess::Line::End::Closed) break;
        // True when this slice covered all the time left: 30 ms left ends the wait, 120 ms left
        // with a 50 ms slice goes round again.
        if (left <= slice) return BridgeState::NoListen;  // ended with child
    }
    child->WaitForExit(kExitWait);
    // The child has to be gone before the port is tested, or a port it still held itself would be
    // blamed on another program.
    child.reset();
    return PortTaken(port) ? BridgeState::PortTaken : BridgeState::ExitedAtOnce;
}
