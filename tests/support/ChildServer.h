#pragma once
// A server run as a child process for the lifetime of the object: it listens on a free port of
// 127.0.0.1 and says so in its first line on standard output, "listening on
// http://127.0.0.1:PORT/". SIGTERM to its process group and a wait when the object goes; it gets
// SIGTERM too when this process dies first (setpriv --pdeathsig; for a server started on the main
// thread), so no server outlives a crashed or killed test. Requests from this process to it bypass any proxy set for
// the machine. Without a working 127.0.0.1 the test ends as skipped (Loopback.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Loopback.h"

extern char** environ;

class ChildServer {
public:
    // argv[0] is looked up in PATH; quiet sends the child's standard error to /dev/null. A child
    // that has not said where it listens within `within` is ended, and so is one that says
    // something else.
    explicit ChildServer(std::vector<std::string> argv, bool quiet = false,
                         std::chrono::milliseconds within = std::chrono::seconds(20)) {
        SkipWithoutLoopback();
        if (argv.empty()) throw std::runtime_error("cannot start a child server");
        // setpriv (util-linux) sets the signal for its parent's death, then runs the server in
        // its place, under the same process id. The kernel sends it when the thread that started
        // the server ends, so a server started by a passing thread (one that comes up late, say)
        // goes without: the test ends it.
        if (::gettid() == ::getpid()) argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "TERM", "--"});
        const std::string name = argv.front() == "setpriv" ? argv[4] : argv[0];
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot start a child server");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Default signals, whatever this process blocks or ignores: the SIGTERM that ends it
        // must arrive.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // A process group of its own, so that whatever it starts goes with it.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + name);
        }
        // Only the first line: the pipe closes after it, as nothing else of the output is read.
        const std::string line = FirstLine(out[0], within);
        ::close(out[0]);
        int port = 0;
        char slash = 0, end = 0;
        if (std::sscanf(line.c_str(), "listening on http://127.0.0.1:%d%c%c", &port, &slash, &end) != 3 ||
            slash != '/' || end != '\n' || port <= 0 || port > 65535) {
            Stop();
            throw std::runtime_error(name + " did not start: " + line);
        }
        port_ = port;
    }
    ~ChildServer() { Stop(); }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Whether it still runs; one that has ended is reaped here (and pid() is -1 from then on).
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

private:
    // The first line with its line feed; what came before the end of the output or of the wait
    // when no whole line came.
    static std::string FirstLine(int fd, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::string line;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return line;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            char c = 0;
            if (ready <= 0 || ::read(fd, &c, 1) != 1 || line.size() >= 256) return line;
            line += c;
            if (c == '\n') return line;
        }
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};
