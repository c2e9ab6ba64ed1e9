// The system's side of platform/socket.h on Windows. It includes no Windows header, so that the
// macros of <windows.h> never reach the code that only passes sockets around; the types below
// are the Windows Sockets ones in all but name (socket_windows.cpp checks them against those).
#pragma once

#include <cstdint>

// WSAPoll's calling convention (WSAAPI), which select_poll shares so that either fits
// poll_function.
#define PLATFORM_POLL_CALL __stdcall

namespace platform {

// A socket as the system knows it: the SOCKET value (UINT_PTR).
using socket_t = std::uintptr_t;
inline constexpr socket_t invalid_socket = ~socket_t{0};  // INVALID_SOCKET

// Poll records have WSAPOLLFD's layout, so a vector of them is handed to the poll function in
// place.
struct poll_record {
    socket_t fd;
    short events;
    short revents;
};
using poll_count = unsigned long;  // ULONG

// Event masks as the loop uses them, in Windows Sockets' values: reading is asked for and
// recognised as POLLRDNORM | POLLRDBAND (the system's POLLIN), writing as POLLWRNORM (POLLOUT).
namespace poll_events {
inline constexpr short read_interest = 0x0300;
inline constexpr short write_interest = 0x0010;
inline constexpr short readable = read_interest;
inline constexpr short writable = write_interest;
inline constexpr short dispatch = 0x0710;  // both of the above and POLLPRI
inline constexpr short failed = 0x0005;    // POLLERR | POLLNVAL
inline constexpr short hang_up = 0x0002;   // POLLHUP
} // namespace poll_events

// Windows raises no signal for a write to a closed connection; the guard has nothing to do.
class broken_pipe_guard {
public:
    broken_pipe_guard() noexcept {}
    ~broken_pipe_guard() {}
    broken_pipe_guard(const broken_pipe_guard&) = delete;
    broken_pipe_guard& operator=(const broken_pipe_guard&) = delete;
};

} // namespace platform
