#pragma once
// The HTTP server settings of oblakin-bridge, shared with its benchmark so that the plain
// cpp-httplib peer there runs under the same ones.
#include <httplib.h>
#include <sys/socket.h>

#include <memory>

class ServerSettings {
public:
    ServerSettings(httplib::Server& server, int workers) : listenSocket_(std::make_shared<int>(-1)) {
        // The library owns and deletes the queue it gets from this factory.
        server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        // Answers go out whole at once; waiting for acknowledgements only delays them.
        server.set_tcp_nodelay(true);
        server.set_read_timeout(5);
        server.set_write_timeout(5);
        server.set_keep_alive_timeout(5);
        server.set_keep_alive_max_count(100);
        server.set_payload_max_length(64 * 1024);
        server.set_socket_options([socket = listenSocket_](socket_t sock) {
            httplib::default_socket_options(sock);
            *socket = sock;
        });
    }

    // The library as packaged listens with a backlog of 5: fifty widgets connecting at once
    // would see most connection attempts dropped and retried a second later. Linux lets a
    // listening socket's backlog be raised by listening again; call this after binding.
    void RaiseBacklog() const {
        if (*listenSocket_ >= 0) ::listen(*listenSocket_, SOMAXCONN);
    }

private:
    std::shared_ptr<int> listenSocket_;
};
