#include "tls_server.h"

#include "io/ssl_info.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace io_test {

tls_server::tls_server(identity id, script run) : id_(std::move(id)) {
    thread_ = std::thread([this, run = std::move(run)] { serve(run); });
}

tls_server::~tls_server() { finish(); }

bool tls_server::finish() {
    if (thread_.joinable())
        thread_.join();
    return handshake_done_;
}

void tls_server::serve(script run) {
    const platform::socket_t socket = listener_.accept_one();
    if (socket < 0)
        return;
    timeval limit{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    io::ssl_ctx_ptr ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(ctx.get(), id_.cert.get());
    SSL_CTX_use_PrivateKey(ctx.get(), id_.key.get());
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    io::ssl_ptr ssl(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), socket);
    if (SSL_accept(ssl.get()) == 1) {
        handshake_done_ = true;
        run(ssl.get(), socket);
    }
    ssl.reset();
    close(socket);
}

} // namespace io_test
