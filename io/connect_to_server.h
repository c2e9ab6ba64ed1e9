#pragma once

#include "io/socket_registry.h"
#include "platform/socket.h"

#include <string>

namespace io {

struct tls_settings {
    // PEM file of extra trusted roots, added to the system's default ones; empty for none.
    std::string ca_file;
};

// Opens a TCP connection to the first IPv4 address of `host`, with TLS when `tls` is set.
// Resolution, connect and handshake block; each receive and send of the handshake is bounded by
// socket_timeout_ms. The socket is non-blocking once connected. A TLS server must present a
// certificate that chains to a trusted root and names `host`; the SSL objects then go into the
// registry's ssl_table. The socket itself is not registered.
//
// `*connected` becomes true on success and false when the connect fails; it is left alone when
// the name does not resolve. Returns invalid_socket on any failure, with nothing left open.
platform::socket_t connect_to_server(socket_registry& registry, const std::string& host, int port,
                                     bool* connected, bool tls, const tls_settings& settings);

} // namespace io
