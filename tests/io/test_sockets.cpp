#include "test_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace io_test {

bool is_open(platform::socket_t socket) { return fcntl(socket, F_GETFD) != -1; }

socket_pair::socket_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    ours_ = fds[0];
    peer_ = fds[1];
}

socket_pair::~socket_pair() {
    if (ours_ >= 0)
        close(ours_);
    close_peer();
}

platform::socket_t socket_pair::release_ours() {
    const platform::socket_t s = ours_;
    ours_ = -1;
    return s;
}

void socket_pair::close_peer() {
    if (peer_ >= 0)
        close(peer_);
    peer_ = -1;
}

void socket_pair::send_from_peer(const std::string& bytes) {
    if (send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send to the pair failed");
}

namespace {

platform::socket_t bound_loopback_socket(int& port) {
    const platform::socket_t s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    port = ntohs(address.sin_port);
    return s;
}

} // namespace

loopback_listener::loopback_listener() {
    socket_ = bound_loopback_socket(port_);
    if (listen(socket_, 8) != 0)
        throw std::runtime_error("listen failed");
}

loopback_listener::~loopback_listener() { close(socket_); }

platform::socket_t loopback_listener::accept_one() {
    pollfd record{socket_, POLLIN, 0};
    if (poll(&record, 1, 5000) != 1)
        return -1;
    return accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
}

void reset_and_close(platform::socket_t socket) {
    linger option{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(socket);
}

int unused_port() {
    int port = 0;
    close(bound_loopback_socket(port));
    return port;
}

} // namespace io_test
