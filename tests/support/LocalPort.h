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
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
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
