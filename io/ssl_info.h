#pragma once

#include <openssl/ssl.h>

#include <memory>

namespace io {

// Frees an SSL object without sending a close-notify: the connection is being dropped, not
// closed politely, and the socket is closed separately.
struct ssl_free {
    void operator()(SSL* ssl) const noexcept {
        SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(ssl);
    }
};

struct ssl_ctx_free {
    void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};

using ssl_ptr = std::unique_ptr<SSL, ssl_free>;
using ssl_ctx_ptr = std::unique_ptr<SSL_CTX, ssl_ctx_free>;

// The TLS objects of one socket. Either may be null: a socket registered as TLS before any
// handshake has a record with neither. An SSL object holds its own reference on its context,
// so the order in which the two are freed does not matter.
struct SslInfo {
    ssl_ptr ssl;
    ssl_ctx_ptr ctx;
};

} // namespace io
