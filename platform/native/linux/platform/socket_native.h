// The system's side of platform/socket.h on Linux: descriptors and poll() records.
#pragma once

#include <poll.h>

#include <csignal>

// The calling convention of the poll functions (the system's own poll() has none of its own).
#define PLATFORM_POLL_CALL

namespace platform {

// A socket as the system knows it: a file descriptor.
using socket_t = int;
inline constexpr socket_t invalid_socket = -1;

// Poll records are the system's own, so a vector of them is handed to the poll function in place.
using poll_record = ::pollfd;
using poll_count = ::nfds_t;

// Event masks as the loop uses them. Each names a meaning; the bits are this system's: reading
// is asked for and recognised as POLLIN together with the normal and priority band bits, writing
// as POLLOUT with POLLWRNORM, whichever of them the kernel reports.
namespace poll_events {
inline constexpr short read_interest = POLLIN | POLLRDNORM | POLLRDBAND;
inline constexpr short write_interest = POLLOUT | POLLWRNORM;
inline constexpr short readable = read_interest;
inline constexpr short writable = write_interest;
inline constexpr short dispatch = readable | writable | POLLPRI;
inline constexpr short failed = POLLERR | POLLNVAL;
inline constexpr short hang_up = POLLHUP;
} // namespace poll_events

// Keeps a write to a connection the peer has closed from raising SIGPIPE in this thread for the
// guard's life, without touching the process's signal handling.
class broken_pipe_guard {
public:
    broken_pipe_guard() noexcept;
    ~broken_pipe_guard();
    broken_pipe_guard(const broken_pipe_guard&) = delete;
    broken_pipe_guard& operator=(const broken_pipe_guard&) = delete;

private:
    sigset_t saved_mask_{};
    bool was_pending_ = false;
};

} // namespace platform
