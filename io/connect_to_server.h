#pragma once

#include "io/socket_registry.h"
#include "platform/socket.h"

#include <string>

namespace io {

struct tls_settings {
    // PEM file of extra trusted roots, added to the system's default ones; empty for none.
    std::string ca_file;
};

// Which step of connect_to_server failed.
enum class connect_failure {
    none,
    name,         // the host name did not resolve (or the port is out of range)
    refused,      // the connect failed: refused, unreachable, reset, or no socket to make it with
    timed_out,    // the connect did not complete within connect_timeout_ms
    tls,          // the TLS handshake failed for another reason than the certificate
    certificate,  // the server's certificate is not trusted or does not name the host
};

// Opens a TCP connection to the first IPv4 address of `host`, with TLS when `tls` is set.
// Resolution, connect and handshake block: the connect for at most connect_timeout_ms, each
// receive and send of the handshake for at most socket_timeout_ms (the socket timeouts are set
// once the connection is made, so that they do not bound the connect). The socket is
// non-blocking once connected. A TLS server must present a certificate that chains to a trusted
// root and names `host`; the SSL objects then go into the registry's ssl_table. The socket
// itself is not registered.
//
// `*connected` becomes true on success and false when the connect fails; it is left alone when
// the name does not resolve. Returns invalid_socket on any failure, with nothing left open, and
// then tells which step failed through `*failure` (when given; none on success).
platform::socket_t connect_to_server(socket_registry& registry, const std::string& host, int port,
                                     bool* connected, bool tls, const tls_settings& settings,
                                     connect_failure* failure = nullptr);

} // namespace io
