#pragma once
// Ports of 127.0.0.1 for the tests: a socket that holds one for as long as it lives (listening,
// or only bound, as a program that takes no calls), and a port that was free a moment ago.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "Loopback.h"

class PortHolder {
public:
    explicit PortHolder(bool listening = false) : fd_(Socket()) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && ::listen(fd_, 4) != 0) || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("cannot hold a port of 127.0.0.1");
        }
        port_ = ntohs(a.sin_port);
    }
    ~PortHolder() { ::close(fd_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    int port() const { return port_; }

private:
    static int Socket() {
        SkipWithoutLoopback();
        return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }

    int fd_;
    int port_ = 0;
};

// Free when this returns; another program may take it before the caller does.
inline int FreePort() { return PortHolder().port(); }

// A port whose listener takes no more connections: its one-place queue is held by a connection
// of its own, so the kernel drops every further handshake and a connect waits until it times
// out (a host that is down, or a firewall that drops).
class UnansweredPort {
public:
    UnansweredPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), holder_(-1) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
            (holder_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0 ||
            ::connect(holder_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (holder_ >= 0) ::close(holder_);
            if (listener_ >= 0) ::close(listener_);
            throw std::runtime_error("cannot make an unanswered port of 127.0.0.1");
        }
        port_ = ntohs(a.sin_port);
    }
    ~UnansweredPort() {
        ::close(holder_);
        ::close(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const { return port_; }

private:
    int listener_;
    int holder_;
    int port_ = 0;
};
