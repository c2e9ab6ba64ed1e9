#pragma once

namespace io {

// Bound of each blocking receive and send of a connection socket (the TLS handshake's).
inline constexpr int socket_timeout_ms = 1000;

// Bound of a connect: a lost SYN is sent again after 1 s, 3 s, 7 s, ..., so one lost packet
// must not fail it, while an address that never answers must not hold the worker for minutes.
inline constexpr int connect_timeout_ms = 30000;

// How long a read or write that cannot go on waits for the socket before it gives up, so that a
// stalled peer cannot hold the worker.
inline constexpr int stall_limit_ms = 1000;

} // namespace io
