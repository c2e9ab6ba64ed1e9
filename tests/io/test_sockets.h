#pragma once

#include "platform/socket.h"

#include <cstddef>
#include <string>
#include <utility>

namespace io_test {

// True while the socket is open in this process.
bool is_open(platform::socket_t socket);

// The options of a socket that the socket layer sets, as the system reports them.
struct socket_options {
    bool non_blocking = false;
    int receive_timeout_ms = -1;
    int send_timeout_ms = -1;
    bool linger_on = false;
    int linger_seconds = -1;
};
socket_options options_of(platform::socket_t socket);

// How many descriptors this process holds open (on Windows: how many sockets).
int open_handles();

// A connected pair of local stream sockets, both non-blocking; closed on destruction unless
// released. On Linux a socketpair(), on Windows a loopback TCP connection.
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
    // Closes the peer's end and waits (up to 5 s) until `ours` sees the end of the stream.
    void close_peer();
    // Sends from the peer and waits (up to 5 s) until the bytes can be read from `ours`.
    void send_from_peer(const std::string& bytes);

private:
    platform::socket_t ours_ = platform::invalid_socket;
    platform::socket_t peer_ = platform::invalid_socket;
    platform::socket_t watched_ = platform::invalid_socket;  // `ours`, also once released
};

// A TCP listener on 127.0.0.1 with a port chosen by the system.
class loopback_listener {
public:
    loopback_listener();
    ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    int port() const { return port_; }
    // Waits up to 5 s for a connection; invalid_socket when none came. The accepted socket
    // blocks.
    platform::socket_t accept_one();

private:
    platform::socket_t socket_ = platform::invalid_socket;
    int port_ = 0;
};

// Sends all of `size` bytes on a socket, waiting while it would block; throws on failure.
void send_all(platform::socket_t socket, const char* data, std::size_t size);

// Closes `socket` with a reset instead of an orderly close.
void reset_and_close(platform::socket_t socket);

// A port on 127.0.0.1 where nothing listens (it was just bound and released).
int unused_port();

// The connected pair for socket_pair, both ends non-blocking: {ours, peer}.
std::pair<platform::socket_t, platform::socket_t> make_connected_pair();

} // namespace io_test
