/*
 * Runs the server as a child process whose standard output goes into a pipe. The constructor waits
 * for the first line, takes the number after its last colon as the port and keeps it for url(), so
 * the address can be used as soon as the object exists.
 */
#pragma once
// Starts tools/sample-feed-server.py on a free port for the lifetime of the object.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

class SampleServer {
public:
    SampleServer() {
        // Requests to the local server must not go through a proxy set for the machine.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string script = std::string(OBLAKIN_SOURCE_DIR) + "/tools/sample-feed-server.py";
            ::execlp("python3", "python3", script.c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        const bool got = in && std::fgets(line, sizeof line, in);
        if (in) std::fclose(in);
        const std::string text = got ? line : "";
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("sample server did not start");
        port_ = std::stoi(text.substr(colon + 1));
    }
    // Waiting after the signal collects the child, so no zombie is left.
    ~SampleServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SampleServer(const SampleServer&) = delete;
    SampleServer& operator=(const SampleServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
