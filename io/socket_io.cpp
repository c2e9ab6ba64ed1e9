/*
 * Moves bytes between a caller's buffer and a registered socket: through OpenSSL when the
 * registry's ssl_table has an entry for the socket, straight through the platform calls otherwise.
 * get_data and write_data pick the path on each call; read_tls folds OpenSSL's error kinds into
 * the count, 0 or -1 convention, and the write loops run until everything is sent or a wait gives
 * up. Each TLS call clears OpenSSL's error queue first, so that SSL_get_error judges that call
 * alone.
 */
#include "io/socket_io.h"

#include "io/socket_timeouts.h"
#include "platform/socket_api.h"

#include <openssl/err.h>

#include <chrono>
#include <climits>

namespace io {

namespace {

using clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, 0 once it has passed.
int remaining_ms(clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // A passed deadline gives a negative count; it is clamped so no negative timeout reaches
    // wait_ready.
    return left > 0 ? static_cast<int>(left) : 0;
}

// SSL_read and SSL_write take an int length; a larger size is cut to INT_MAX and the write loop
// sends the rest on its next pass.
int clamp_to_int(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

long read_tls(SSL* ssl, platform::socket_t socket, char* buffer, std::size_t size) {
    const platform::broken_pipe_guard no_sigpipe;
    // One deadline covers the whole read and every wait shares it, so a record arriving in small
    // pieces still ends within stall_limit_ms.
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(stall_limit_ms);
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(ssl, buffer, clamp_to_int(size));
        switch (SSL_get_error(ssl, n)) {
        case SSL_ERROR_NONE:
            return n;
        case SSL_ERROR_WANT_READ:
            // Nothing of the next record is buffered yet: answer -1 at once instead of waiting.
            if (SSL_has_pending(ssl) == 0)
                return -1;
            if (!platform::wait_ready(socket, POLLIN, remaining_ms(deadline)))
                return -1;
            break;
        // A TLS read can need to write first, for example during renegotiation.
        case SSL_ERROR_WANT_WRITE:
            if (!platform::wait_ready(socket, POLLOUT, remaining_ms(deadline)))
                return -1;
            break;
        // A fatal error, a failed system call and the peer's close-notify all read as 0, the end
        // of the connection.
        case SSL_ERROR_SSL:
        case SSL_ERROR_SYSCALL:
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            return 0;
        // SSL_get_error reports anything but SSL_ERROR_NONE only when n is 0 or less, so this
        // passes on a non-positive result.
        default:
            ERR_clear_error();
            return n;
        }
    }
}

// Writes as much as the connection takes; returns the count written.
std::size_t write_tls(SSL* ssl, platform::socket_t socket, const char* data, std::size_t length) {
    const platform::broken_pipe_guard no_sigpipe;
    std::size_t written = 0;
    while (written < length) {
        ERR_clear_error();
        const int n = SSL_write(ssl, data + written, clamp_to_int(length - written));
        switch (SSL_get_error(ssl, n)) {
        case SSL_ERROR_NONE:
            written += static_cast<std::size_t>(n);
            break;
        case SSL_ERROR_WANT_READ:
            // Unlike a read, each wait gets the full stall_limit_ms, so a slow peer that keeps
            // taking bytes is not cut off; only a wait without progress ends the write.
            if (!platform::wait_ready(socket, POLLIN, stall_limit_ms))
                return written;
            break;
        case SSL_ERROR_WANT_WRITE:
            if (!platform::wait_ready(socket, POLLOUT, stall_limit_ms))
                return written;
            break;
        // Any other error returns the partial count, which write_data turns into failed.
        default:
            ERR_clear_error();
            return written;
        }
    }
    return written;
}

std::size_t write_plain(platform::socket_t socket, const char* data, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        const long n = platform::send_some(socket, data + written, length - written);
        if (n < 0)
            return written;
        // A count of 0 means the socket cannot take more now, so wait for room before trying
        // again.
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (!platform::wait_ready(socket, POLLOUT, stall_limit_ms))
            return written;
    }
    return written;
}

} // namespace

long get_data(const socket_registry& registry, platform::socket_t socket, char* buffer, std::size_t size) {
    const auto entry = registry.ssl_table.find(socket);
    if (entry == registry.ssl_table.end())
        return platform::receive(socket, buffer, size);
    SSL* const ssl = entry->second.ssl.get();
    // An empty TLS record, as register_socket creates, has no SSL object and reads as a closed
    // connection.
    if (ssl == nullptr)
        return 0;
    return read_tls(ssl, socket, buffer, size);
}

write_result write_data(const socket_registry& registry, platform::socket_t socket, const char* data,
                        std::size_t length) {
    if (length == 0)
        return {};
    std::size_t written = 0;
    const auto entry = registry.ssl_table.find(socket);
    if (entry == registry.ssl_table.end())
        written = write_plain(socket, data, length);
    else if (SSL* const ssl = entry->second.ssl.get())
        written = write_tls(ssl, socket, data, length);
    // Example: 100 bytes asked for and 60 taken before a wait gave up yields {60, true}.
    return {written, written < length};
}

} // namespace io
