#pragma once

#include "io/ssl_info.h"
#include "platform/socket.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace io {

// The sockets of one network object: what the worker polls, the TLS objects of its TLS sockets
// and the closes waiting for the end of the current poll cycle. Used by the worker thread only
// (and by the thread that destroys the network object once the worker has ended).
//
// Sockets are closed only at the end of a cycle, never while the poll results are being
// dispatched, so records keep their places during a dispatch and a socket number cannot be
// reused by a new connection while an old one may still name it.
struct socket_registry {
    // One record per socket, in the order of first registration; handed to the poll function in
    // place.
    std::vector<platform::poll_record> poll_set;
    std::map<platform::socket_t, SslInfo> ssl_table;
    std::set<platform::socket_t> closing_sockets;
    // The tick at which each socket in poll_set got its record: how old a connection is.
    std::map<platform::socket_t, std::uint32_t> registered_at;

    socket_registry() = default;
    socket_registry(const socket_registry&) = delete;
    socket_registry& operator=(const socket_registry&) = delete;
    // Closes the sockets still registered and frees their TLS objects.
    ~socket_registry();

    // Adds read and write interest (never removes any); a TLS socket gets an empty TLS record
    // when it has none yet.
    void register_socket(platform::socket_t socket, bool read, bool write, bool tls);
    // Stops watching the socket; its record stays until the socket is closed.
    void unregister_socket(platform::socket_t socket);
    // Asks for the socket to be closed at the end of the current poll cycle.
    void close_socket(platform::socket_t socket);
    void close_pending_sockets();
    // Closes a socket that has a poll record and frees its TLS objects. A socket without a
    // record is not closed: its number may already belong to another connection.
    void close_socket_now(platform::socket_t socket);
    void close_all();

    // The socket's SSL object, or null for a plain socket or an empty TLS record.
    SSL* ssl_of(platform::socket_t socket) const;
    bool is_tls(platform::socket_t socket) const;

    // True when reading the TLS socket now could not make progress: its SSL object is waiting
    // for network data, holds none of its own, and nothing (no byte, no end of stream, no
    // error) is waiting on the socket either.
    bool tls_read_would_stall(platform::socket_t socket) const;
};

} // namespace io
