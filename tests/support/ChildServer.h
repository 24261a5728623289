#pragma once
// A server run as a child process for the lifetime of the object: it listens on a free port of
// 127.0.0.1 and says so in its first line on standard output, "listening on
// http://127.0.0.1:PORT/". SIGTERM and a wait when the object goes. Requests from this process
// to it bypass any proxy set for the machine.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class ChildServer {
public:
    // argv[0] is looked up in PATH; quiet sends the child's standard error to /dev/null.
    explicit ChildServer(std::vector<std::string> argv, bool quiet = false) {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        int out[2];
        if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot start a child server");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
        // Only the first line: the pipe closes after it, as nothing else of the output is read.
        FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        const bool got = in && std::fgets(line, sizeof line, in) != nullptr;
        if (in) {
            std::fclose(in);
        } else {
            ::close(out[0]);
        }
        int port = 0;
        char slash = 0;
        if (!got || std::sscanf(line, "listening on http://127.0.0.1:%d%c", &port, &slash) != 2 || slash != '/' ||
            port <= 0 || port > 65535) {
            Stop();
            throw std::runtime_error(argv[0] + " did not start: " + line);
        }
        port_ = port;
    }
    ~ChildServer() { Stop(); }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};
