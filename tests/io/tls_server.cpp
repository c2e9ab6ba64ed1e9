/*
 * Runs a one-shot TLS server on a thread of its own. The constructor starts serve. serve accepts a
 * single connection from listener_, builds an SSL context from the identity, runs the handshake
 * and then the script, and closes the connection. finish and the destructor join the thread.
 * handshake_done_ reports whether the handshake succeeded.
 */
#include "tls_server.h"

#include "io/ssl_info.h"

namespace io_test {

tls_server::tls_server(identity id, script run) : id_(std::move(id)) {
    // The thread is started in the body, after id_ and listener_ are fully built, so the port can
    // be read as soon as the constructor returns.
    thread_ = std::thread([this, run = std::move(run)] { serve(run); });
}

tls_server::~tls_server() { finish(); }

bool tls_server::finish() {
    if (thread_.joinable())
        thread_.join();
    // After the join, the value that serve stored is final; if no connection came it stays false.
    return handshake_done_;
}

void tls_server::serve(script run) {
    const platform::socket_t socket = listener_.accept_one();
    // If no client connects within 5 s, the thread ends without a handshake.
    if (socket == platform::invalid_socket)
        return;
    platform::set_timeouts(socket, 5000);
    io::ssl_ctx_ptr ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(ctx.get(), id_.cert.get());
    SSL_CTX_use_PrivateKey(ctx.get(), id_.key.get());
    // With no session tickets, nothing is sent after the handshake except what the script writes.
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    io::ssl_ptr ssl(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), static_cast<int>(socket));  // OpenSSL keeps a Windows SOCKET in an int
    if (SSL_accept(ssl.get()) == 1) {
        handshake_done_ = true;
        run(ssl.get(), socket);
    }
    // The SSL object is freed before the socket is closed. Nothing calls SSL_shutdown, so the
    // client sees the TCP connection end.
    ssl.reset();
    platform::close_socket(socket);
}

} // namespace io_test
