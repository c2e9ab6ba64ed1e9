#pragma once

#include "platform/socket.h"
#include "test_pki.h"
#include "test_sockets.h"

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <thread>

namespace io_test {

// A TLS server on 127.0.0.1 for one connection: accepts it, runs the handshake with its
// identity and then the script, and closes the connection when the script returns.
class tls_server {
public:
    using script = std::function<void(SSL* ssl, platform::socket_t socket)>;

    tls_server(identity id, script run);
    ~tls_server();
    tls_server(const tls_server&) = delete;
    tls_server& operator=(const tls_server&) = delete;

    int port() const { return listener_.port(); }
    // Waits for the connection to end; true when its handshake succeeded.
    bool finish();

private:
    void serve(script run);

    identity id_;
    loopback_listener listener_;
    std::atomic<bool> handshake_done_{false};
    std::thread thread_;
};

} // namespace io_test
