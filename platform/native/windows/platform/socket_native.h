// The system's side of platform/socket.h on Windows: Windows Sockets 2, its SOCKET values and
// WSAPOLLFD records. The project builds with WIN32_LEAN_AND_MEAN, so <windows.h> never drags in
// the old <winsock.h> before these.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// WSAPoll's calling convention, which select_poll shares so that either fits poll_function.
#define PLATFORM_POLL_CALL WSAAPI

namespace platform {

// A socket as the system knows it: the SOCKET value.
using socket_t = SOCKET;
inline constexpr socket_t invalid_socket = INVALID_SOCKET;

// Poll records are WSAPoll's own, so a vector of them is handed to the poll function in place.
using poll_record = ::WSAPOLLFD;
using poll_count = ::ULONG;

// Windows raises no signal for a write to a closed connection; the guard has nothing to do.
class broken_pipe_guard {
public:
    broken_pipe_guard() noexcept {}
    ~broken_pipe_guard() {}
    broken_pipe_guard(const broken_pipe_guard&) = delete;
    broken_pipe_guard& operator=(const broken_pipe_guard&) = delete;
};

} // namespace platform
