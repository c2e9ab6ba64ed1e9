#include "test_sockets.h"

#include "platform/socket_api.h"

#include <stdexcept>
#include <tuple>

namespace io_test {

socket_pair::socket_pair() {
    std::tie(ours_, peer_) = make_connected_pair();
    // watched_ keeps the handle after release_ours clears ours_, so close_peer and send_from_peer
    // can still wait on that end.
    watched_ = ours_;
}

socket_pair::~socket_pair() {
    if (ours_ != platform::invalid_socket)
        platform::close_socket(ours_);
    if (peer_ != platform::invalid_socket)
        platform::close_socket(peer_);
}

platform::socket_t socket_pair::release_ours() {
    const platform::socket_t s = ours_;
    // Clearing ours_ stops the destructor from closing a socket that is now owned elsewhere.
    ours_ = platform::invalid_socket;
    return s;
}

void socket_pair::close_peer() {
    if (peer_ == platform::invalid_socket)
        return;
    platform::close_socket(peer_);
    peer_ = platform::invalid_socket;
    // The result of the wait is ignored: if the end of stream is not seen within 5 s, the call
    // returns anyway.
    platform::wait_ready(watched_, POLLIN, 5000);
}

void socket_pair::send_from_peer(const std::string& bytes) {
    send_all(peer_, bytes.data(), bytes.size());
    // Readiness only shows that some bytes arrived, not that all of them did.
    if (!platform::wait_ready(watched_, POLLIN, 5000))
        throw std::runtime_error("what the pair's peer sent did not arrive");
}

namespace {

platform::socket_t bound_loopback_socket(int& port) {
    const platform::socket_t s = platform::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so bind lets the system choose a port, and getsockname then reads back the
    // port it chose.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The || chain short-circuits, so bind is not attempted on an invalid socket, and getsockname
    // runs only after a bind that succeeded.
    if (s == platform::invalid_socket || bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    port = ntohs(address.sin_port);
    return s;
}

} // namespace

loopback_listener::loopback_listener() {
    socket_ = bound_loopback_socket(port_);
    // The backlog of 8 lets connections complete at the TCP level before accept_one is called.
    if (listen(socket_, 8) != 0)
        throw std::runtime_error("listen failed");
}

loopback_listener::~loopback_listener() { platform::close_socket(socket_); }

platform::socket_t loopback_listener::accept_one() {
    if (!platform::wait_ready(socket_, POLLIN, 5000))
        return platform::invalid_socket;
    const platform::socket_t accepted = accept(socket_, nullptr, nullptr);
    // A return value of -1 converted to the socket type counts as failure and is returned as
    // platform::invalid_socket.
    return accepted == static_cast<platform::socket_t>(-1) ? platform::invalid_socket : accepted;
}

void send_all(platform::socket_t socket, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const long n = platform::send_some(socket, data + sent, size - sent);
        // n == 0 means the socket would block, so the loop waits up to 5 s for it to become
        // writable. A negative n, or a wait that times out, throws.
        if (n < 0 || (n == 0 && !platform::wait_ready(socket, POLLOUT, 5000)))
            throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

void reset_and_close(platform::socket_t socket) {
    // The abortive-close option makes the close that follows send a reset instead of an orderly
    // shutdown.
    platform::set_abortive_close(socket);
    platform::close_socket(socket);
}

int unused_port() {
    int port = 0;
    // The socket is bound and then closed at once, so the returned port is free but nothing
    // listens on it.
    platform::close_socket(bound_loopback_socket(port));
    return port;
}

} // namespace io_test
