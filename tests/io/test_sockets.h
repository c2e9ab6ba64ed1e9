#pragma once

#include "platform/socket.h"

#include <string>
#include <utility>

namespace io_test {

// True while the descriptor is open in this process.
bool is_open(platform::socket_t socket);

// A connected pair of local stream sockets, both non-blocking; closed on destruction unless
// released.
class socket_pair {
public:
    socket_pair();
    ~socket_pair();
    socket_pair(const socket_pair&) = delete;
    socket_pair& operator=(const socket_pair&) = delete;

    platform::socket_t ours() const { return ours_; }
    platform::socket_t peer() const { return peer_; }
    // Hands `ours` over to a registry that will close it.
    platform::socket_t release_ours();
    void close_peer();
    void send_from_peer(const std::string& bytes);

private:
    platform::socket_t ours_ = -1;
    platform::socket_t peer_ = -1;
};

// A TCP listener on 127.0.0.1 with a port chosen by the system.
class loopback_listener {
public:
    loopback_listener();
    ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    int port() const { return port_; }
    // Waits up to 5 s for a connection; -1 when none came.
    platform::socket_t accept_one();

private:
    platform::socket_t socket_ = -1;
    int port_ = 0;
};

// Closes `socket` with a reset instead of an orderly close.
void reset_and_close(platform::socket_t socket);

// A port on 127.0.0.1 where nothing listens (it was just bound and released).
int unused_port();

} // namespace io_test
