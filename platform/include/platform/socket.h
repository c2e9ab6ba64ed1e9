// Sockets and polling as the worker loop and the socket layer need them.
#pragma once

// The system's part, one header per system (native/<os>/): socket_t and invalid_socket, the
// poll record and count types, the poll_events masks, PLATFORM_POLL_CALL and broken_pipe_guard.
// It declares no system function: code that calls the socket API includes platform/socket_api.h.
#include "platform/socket_native.h"

#include <atomic>
#include <cstddef>

struct in_addr;      // an IPv4 address, as the system's socket API declares it
struct sockaddr_in;  // an IPv4 address with a port

namespace platform {

// The protocol library carries sockets in an opaque pointer and takes null for "no connection";
// invalid_socket maps to null and back. On Linux, where descriptor 0 is a valid socket, a handle
// is the descriptor plus one; on Windows it is the SOCKET value itself.
void* to_handle(socket_t socket) noexcept;
socket_t from_handle(const void* handle) noexcept;

// A TCP socket over IPv4, not inherited by child processes; invalid_socket on failure.
socket_t open_tcp_socket() noexcept;
void close_socket(socket_t socket) noexcept;
bool set_non_blocking(socket_t socket) noexcept;
// How a bounded connect ended.
enum class connect_outcome { connected, failed, timed_out };
// Connects the blocking socket, waiting at most `milliseconds` for the connection to complete,
// whatever the socket's own timeouts say. The socket is blocking again afterwards.
connect_outcome connect_within(socket_t socket, const sockaddr_in& address, int milliseconds) noexcept;
// Bounds every blocking receive and send on the socket.
void set_timeouts(socket_t socket, int milliseconds) noexcept;
// SO_LINGER {1, 0}: closing resets the connection at once instead of draining it.
void set_abortive_close(socket_t socket) noexcept;
// True only when a receive would block: no byte, no end of stream and no error is waiting.
bool nothing_waiting(socket_t socket) noexcept;
// Waits up to `milliseconds` for `events` (POLLIN or POLLOUT) on one socket; true when ready.
bool wait_ready(socket_t socket, short events, int milliseconds) noexcept;
// recv(): the count read, 0 when the peer has closed, -1 when nothing is waiting or on error.
long receive(socket_t socket, char* buffer, std::size_t size) noexcept;
// Sends what the socket takes now, never raising a signal: the count sent (more than 0), 0 when
// the socket would block, -1 on error.
long send_some(socket_t socket, const char* data, std::size_t size) noexcept;
// The first IPv4 address of this machine's own name.
bool own_address(in_addr& address) noexcept;

// Fills the returned events of `count` records, waiting up to `timeout_ms`; the result counts
// the records with events (or is -1 on error).
using poll_fn = int(PLATFORM_POLL_CALL*)(poll_record* records, poll_count count, int timeout_ms);

// The poll function shared by every worker of the process, chosen on first use.
extern std::atomic<poll_fn> poll_function;

// Returns poll_function, choosing and storing it first when it is still unset: the system's
// poll() where it exists, select_poll otherwise.
poll_fn chosen_poll_function() noexcept;

// Most sockets select_poll watches per direction; the rest are never reported.
inline constexpr int select_poll_limit = 64;

// poll() built on select(): reports reading and writing only, never hang-up or failure. A socket
// beyond select_poll_limit in its direction, or one that select() cannot represent, is left out.
int PLATFORM_POLL_CALL select_poll(poll_record* records, poll_count count, int timeout_ms) noexcept;

} // namespace platform
