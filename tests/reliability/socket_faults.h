// Socket operations of the whole test process, counted and failed one at a time: the test binary
// defines the system and OpenSSL functions the plugin's socket layer calls (the linker binds the
// plugin's calls to these), and each forwards to the real one unless it is the operation chosen
// to fail. Linux only.
//
// Counted operations and how each fails:
//   resolve    getaddrinfo            EAI_FAIL
//   connect    connect                -1, ECONNREFUSED
//   handshake  SSL_connect            -1 (the handshake failed)
//   read       recv that delivered    0: the bytes are dropped and the peer seems to have closed
//   write      send                   -1, ECONNRESET
//   tls-read   SSL_read that delivered  0: the bytes are dropped and the connection seems lost
//   tls-write  SSL_write              -1 (the connection failed)
// A receive that finds nothing waiting is not an operation.
//
// Alongside, the balances the failure matrix checks: TCP sockets made and not yet closed,
// close() calls on a descriptor that was not open, SSL objects made and not yet freed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace reliability {

// Starts a new count: the `fail_at`-th operation from now on fails (1-based; 0: none fails).
// Balances and the operation log start again from zero.
void arm_socket_faults(std::size_t fail_at);

// The operations since arm_socket_faults, by name ("connect", "tls-read", ...).
std::vector<std::string> socket_operations();
// True once the chosen operation has been failed.
bool socket_fault_fired();

struct socket_balance {
    long open_sockets = 0;  // socket() results not yet closed
    long bad_closes = 0;    // close() answered EBADF: a descriptor closed twice (or never opened)
    long live_ssl = 0;      // SSL_new results not yet passed to SSL_free
};
socket_balance current_socket_balance();

} // namespace reliability
