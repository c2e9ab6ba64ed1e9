#include "network/cnetwork.h"

#include "io/connect_to_server.h"
#include "io/listen_on_port.h"
#include "io/network_info.h"
#include "io/socket_io.h"

// The library's sockets. A handle is the platform socket in the library's opaque pointer, null
// for "no connection"; every callback maps it back through getSocketFileDescriptor.

namespace mslm {
namespace {

platform::socket_t socket_of(const void* handle) { return platform::from_handle(handle); }

} // namespace

void cnetwork::registerSocket(void* sock, int read, int write, bool isSSL) {
    const platform::socket_t socket = socket_of(sock);
    if (socket != platform::invalid_socket)
        sockets.register_socket(socket, read != 0, write != 0, isSSL);
}

void cnetwork::unregisterSocket(void* sock) {
    const platform::socket_t socket = socket_of(sock);
    if (socket != platform::invalid_socket)
        sockets.unregister_socket(socket);
}

// The close waits for the end of the current poll cycle.
void cnetwork::closeSocket(void* sock) {
    const platform::socket_t socket = socket_of(sock);
    if (socket != platform::invalid_socket)
        sockets.close_socket(socket);
}

// A failed connect is remembered: whether a certificate or the network was at fault tells the
// host why a sign-in failed.
void* cnetwork::connectToServer(std::string server, int port, bool* connected, bool isSSL) {
    io::connect_failure failure = io::connect_failure::none;
    const platform::socket_t socket =
        io::connect_to_server(sockets, server, port, connected, isSSL, settings.tls, &failure);
    if (socket == platform::invalid_socket) {
        last_connect_failure = failure;
        return nullptr;
    }
    return platform::to_handle(socket);
}

int cnetwork::listenOnPort(int port) { return io::listen_on_port(port); }

std::string cnetwork::getOurIP() { return io::get_our_ip(); }

std::string cnetwork::getSecureHTTPProxy() { return io::get_secure_http_proxy(); }

int cnetwork::getSocketFileDescriptor(void* sock) { return static_cast<int>(socket_of(sock)); }

// The count read, 0 when the peer has closed, (size_t)-1 when nothing is waiting.
size_t cnetwork::getDataFromSocket(void* sock, char* data, size_t size) {
    const platform::socket_t socket = socket_of(sock);
    if (socket == platform::invalid_socket)
        return 0;
    return static_cast<size_t>(io::get_data(sockets, socket, data, size));
}

// Writes everything or drops the socket: the connection learns of the failure from the short
// count.
size_t cnetwork::writeDataToSocket(void* sock, char* data, size_t size) {
    const platform::socket_t socket = socket_of(sock);
    if (socket == platform::invalid_socket)
        return 0;
    const io::write_result result = io::write_data(sockets, socket, data, size);
    if (result.failed) {
        showError(nullptr, "Error on socket");
        unregisterSocket(sock);
        closeSocket(sock);
    }
    return result.written;
}

} // namespace mslm
