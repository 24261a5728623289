#pragma once
// Whether this host's 127.0.0.1 works: a build chroot or a network namespace may have its
// loopback down. A test that needs a local server ends at once as skipped without it (the
// "[  SKIPPED ]" line for ctest's gtest runs, exit status 77 for the rest), rather than failing
// after its timeouts.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

inline bool LoopbackWorks() {
    static const bool works = [] {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        const bool ok = server >= 0 && client >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        ::listen(server, 1) == 0 &&
                        ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
                        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
        return ok;
    }();
    return works;
}

inline void SkipWithoutLoopback() {
    if (LoopbackWorks()) return;
    std::fputs("[  SKIPPED ] 127.0.0.1 does not work on this host: no local server can run for this test\n", stdout);
    std::fflush(stdout);
    std::_Exit(77);
}
