#pragma once
// The local oblakin-bridge, started on demand: before a refresh downloads one of the bridge's
// addresses and nothing answers there, the bridge is started as this program's child and waited
// for until it listens. A bridge of this user that already runs (the systemd user unit) is used
// as it is; a program of another user on the port is never read: this user's own bridge is
// started on a port of its own, and the downloads are routed there (Route). One started
// here ends when this object goes.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Curl.h"

class ChildProcess;

struct LocalBridgeConfig {
    // host:port of the bridge's feeds, e.g. "127.0.0.1:8186". The bridge listens on 127.0.0.1
    // only, so for any other host (or none) nothing is ever started.
    std::string host;
    // The program to start; empty: oblakin-bridge beside this program's executable, else the
    // first on PATH, looked up at each start.
    std::string executable;
    // How long a started bridge may take until it listens.
    std::chrono::milliseconds listenWait{2000};
};

// The port a bridge serving host listens on: 8186 for "127.0.0.1:8186" (or "localhost:8186"),
// 80 without a port; nullopt when host is not 127.0.0.1.
std::optional<int> LocalBridgePort(std::string_view host);
// Whether url (an http address) names the same host and port as host, a local bridge's.
bool IsLocalBridgeAddress(std::string_view url, std::string_view host);
// Whether something holds 127.0.0.1:port: a connection there is accepted, or not refused
// within timeout.
bool SomethingListens(int port, std::chrono::milliseconds timeout);
// The user id owning the listening socket that a connection to 127.0.0.1:port reaches (as
// /proc/net/tcp and tcp6 list it); nothing when none listens there or it cannot be told.
std::optional<uid_t> ListenerUid(int port);
// Whether 127.0.0.1:port cannot be bound the way the bridge binds it (SO_REUSEADDR), because
// another socket holds it.
bool PortTaken(int port);
// ownDir/oblakin-bridge when it is a program this user may run, else the first such
// oblakin-bridge in pathList's folders (":"-separated; relative ones are skipped, so the current
// folder never decides what runs); empty when there is none.
std::string FindBridgeExecutable(std::string_view ownDir, std::string_view pathList);
// The same for this process: the folder of its own executable, and PATH.
std::string DefaultBridgeExecutable();

// What EnsureFor found or did.
enum class BridgeState {
    NotNeeded,     // the address is not the local bridge's
    Answering,     // something answers there already
    Started,       // started now, and it listens
    NotFound,      // no bridge program to start
    CannotStart,   // the program could not be run
    PortTaken,     // it ended before it listened: another program holds the port
    ExitedAtOnce,  // it ended before it listened, for another reason
    NoListen,      // it did not listen within listenWait, and was ended again
    Cancelled,     // *cancel was set while it was waited for; it was ended again
    OtherUser,     // another user's program holds the port, and no bridge of our own could start
};

class LocalBridge {
public:
    explicit LocalBridge(LocalBridgeConfig config);
    ~LocalBridge();  // ends the bridge started here, if it runs
    LocalBridge(const LocalBridge&) = delete;
    LocalBridge& operator=(const LocalBridge&) = delete;

    // Call before downloading url. When url is the bridge's and nothing answers there, starts
    // the bridge (calling `starting` first) and waits until it listens; a bridge started here
    // earlier that has died since is started again. Blocks for at most listenWait and a little,
    // less once *cancel (when given) is set: the program is on its way out.
    BridgeState EnsureFor(std::string_view url, const std::function<void()>& starting = {},
                          const std::atomic<bool>* cancel = nullptr);

    const LocalBridgeConfig& config() const { return config_; }
    // The port of the configured host; nullopt when the host is not a local one.
    std::optional<int> port() const { return port_; }
    // The process id of the bridge started here while it runs, else 0.
    pid_t ChildPid();

    // Where downloads of the bridge's addresses must connect: none while the bridge on the
    // configured port is this user's, else to the port of the bridge started here beside
    // another user's program.
    LoopbackRoute Route() const;

private:
    // Starts the bridge on port (0: any free one) and waits until it listens.
    BridgeState Start(int port, const std::function<void()>& starting, const std::atomic<bool>* cancel);
    bool OwnBridgeAnswers(int port) const;

    LocalBridgeConfig config_;
    std::optional<int> port_;
    std::unique_ptr<ChildProcess> child_;
    int childPort_ = 0;  // where the child listens
};
