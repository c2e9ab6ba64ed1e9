// The parts of the socket fixture that differ by system: Windows.
#include "test_sockets.h"

#include "platform/socket_api.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>

namespace io_test {

bool is_open(platform::socket_t socket) {
    int type = 0;
    int size = sizeof type;
    return getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

socket_options options_of(platform::socket_t socket) {
    socket_options found;
    // Windows cannot tell whether a socket blocks; a peek at an empty socket that fails at once
    // with WSAEWOULDBLOCK shows it (a blocking one would wait out its receive timeout).
    char byte = 0;
    found.non_blocking =
        recv(socket, &byte, 1, MSG_PEEK) == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    DWORD timeout = 0;
    int size = sizeof timeout;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), &size) == 0)
        found.receive_timeout_ms = static_cast<int>(timeout);
    size = sizeof timeout;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&timeout), &size) == 0)
        found.send_timeout_ms = static_cast<int>(timeout);
    linger option{};
    size = sizeof option;
    if (getsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&option), &size) == 0) {
        found.linger_on = option.l_onoff != 0;
        found.linger_seconds = option.l_linger;
    }
    return found;
}

// The sockets among the process's handles. A count of all handles would not do: wine answers
// GetProcessHandleCount with 0 whatever is open, and the first connection of a process leaves
// handles of the system's own behind (name resolution, the certificate store). Handles are
// handed out from low, free slots of the process's table, so the probe stops after a long run
// of free ones.
int open_handles() {
    constexpr std::uintptr_t slot = 4;  // handle values are multiples of 4
    constexpr int free_run_limit = 256;
    int sockets = 0;
    int free_run = 0;
    for (std::uintptr_t value = slot; free_run < free_run_limit; value += slot) {
        DWORD flags = 0;
        if (!GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++free_run;
            continue;
        }
        free_run = 0;
        if (is_open(static_cast<platform::socket_t>(value)))
            ++sockets;
    }
    return sockets;
}

// Windows has no socketpair(): a loopback TCP connection stands in for it.
std::pair<platform::socket_t, platform::socket_t> make_connected_pair() {
    loopback_listener listener;
    const platform::socket_t ours = platform::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(listener.port()));
    if (ours == platform::invalid_socket
        || connect(ours, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect a loopback pair");
    const platform::socket_t peer = listener.accept_one();
    if (peer == platform::invalid_socket)
        throw std::runtime_error("cannot accept a loopback pair");
    platform::set_non_blocking(ours);
    platform::set_non_blocking(peer);
    return {ours, peer};
}

} // namespace io_test
