#pragma once

#include "io/socket_registry.h"
#include "platform/socket.h"

#include <cstddef>

namespace io {

// Reads up to `size` bytes (TLS sockets: decrypted). Returns the count read; 0 when the peer has
// closed the connection or the TLS connection has failed or ended (also for a TLS socket that has
// no SSL object); -1 when nothing is waiting or on a plain socket's error.
//
// A TLS read that needs more network data returns -1 at once when OpenSSL holds nothing of the
// next record yet; when a record has arrived in part it waits up to stall_limit_ms for the rest
// and then returns -1. Such a socket stays readable for the worker (see tls_read_would_stall).
long get_data(const socket_registry& registry, platform::socket_t socket, char* buffer, std::size_t size);

struct write_result {
    std::size_t written = 0;
    // The connection could not take everything: the caller reports "Error on socket" and drops
    // the socket (unregisters it and asks for its close).
    bool failed = false;
};

// Writes all of `data`, waiting for the socket whenever it cannot take more; gives up when it
// makes no progress for stall_limit_ms, on any error, and at once for a TLS socket without an SSL
// object. An empty write succeeds without touching the socket.
write_result write_data(const socket_registry& registry, platform::socket_t socket, const char* data,
                        std::size_t length);

} // namespace io
