/*
 * Range-checks the port, binds it on every IPv4 address and listens, closing the socket on any
 * failure so the caller owns it only on success.
 */
#include "io/listen_on_port.h"

#include "platform/socket_api.h"

#include <cstdint>

namespace io {

int listen_on_port(int port) {
    // Port 0 passes the check and lets the system choose a free port.
    if (port < 0 || port > 65535)
        return -1;
    const platform::socket_t socket = platform::open_tcp_socket();
    if (socket == platform::invalid_socket)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(socket, 1) != 0) {
        platform::close_socket(socket);
        return -1;
    }
    return static_cast<int>(socket);
}

} // namespace io
