#include "io/connect_to_server.h"

#include "io/socket_timeouts.h"
#include "platform/critical_section.h"
#include "platform/socket_api.h"
#include "platform/trusted_roots.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace io {

namespace {

struct addrinfo_free {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// The first IPv4 address of `host`, with `port`.
std::optional<sockaddr_in> resolve(const std::string& host, int port) {
    if (port < 0 || port > 65535)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    const std::unique_ptr<addrinfo, addrinfo_free> list(found);
    sockaddr_in address{};
    const auto* first = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    address.sin_family = AF_INET;
    address.sin_addr = first->sin_addr;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool is_ip_literal(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// What identifies the extra roots: their file's name, time of change and size, so that a file
// written anew under the same name is loaded again.
std::string roots_key(const tls_settings& settings) {
    if (settings.ca_file.empty())
        return {};
    std::error_code ignored;
    const auto changed = std::filesystem::last_write_time(settings.ca_file, ignored);
    const auto size = std::filesystem::file_size(settings.ca_file, ignored);
    return settings.ca_file + '\n' + std::to_string(changed.time_since_epoch().count()) + '\n' +
           std::to_string(size);
}

// Verifying a chain decodes and caches the extensions of the roots it meets, in the root objects
// themselves. Done here, while a new context is still ours alone, the worker threads that share
// it later only read them.
void cache_root_extensions(X509_STORE* store) {
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* root = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_get_extension_flags(root);
}

// The TLS client context every connection of the process shares, with the trusted roots loaded
// when it was made: loading the system's roots costs more than a handshake, and each copy of
// them takes about a megabyte. Made on first use and anew when the extra roots change; the one
// it replaces lives on while connections still hold it; the last one is freed at exit or unload. Null when it cannot be made. The
// caller gets a reference of its own.
ssl_ctx_ptr client_context(const tls_settings& settings) {
    // OpenSSL is initialised before the context holder exists, so that the holder is destroyed
    // (at exit, or when the plugin is unloaded) while OpenSSL is still alive.
    static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;
    static platform::critical_section lock;
    static ssl_ctx_ptr held;
    static std::string shared_key;
    if (!initialised)
        return nullptr;
    const std::string key = roots_key(settings);
    const std::lock_guard<platform::critical_section> guard(lock);
    if (!held || shared_key != key) {
        ssl_ctx_ptr ctx(SSL_CTX_new(TLS_client_method()));
        if (!ctx)
            return nullptr;
        // Without the system's roots only the extra CA file is trusted: every other server then
        // fails verification, as it should.
        platform::add_system_roots(SSL_CTX_get_cert_store(ctx.get()));
        if (!settings.ca_file.empty()
            && SSL_CTX_load_verify_locations(ctx.get(), settings.ca_file.c_str(), nullptr) != 1)
            return nullptr;
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        cache_root_extensions(SSL_CTX_get_cert_store(ctx.get()));
        held = std::move(ctx);
        shared_key = key;
    }
    if (SSL_CTX_up_ref(held.get()) != 1)
        return nullptr;
    return ssl_ctx_ptr(held.get());
}

// Runs the TLS handshake on the connected, still blocking socket and files its objects in the
// registry. On failure everything made here is freed without a close-notify, and `*failure`
// tells whether the certificate was the cause.
bool start_tls(socket_registry& registry, platform::socket_t socket, const std::string& host,
               const tls_settings& settings, connect_failure& failure) {
    failure = connect_failure::tls;
    ssl_ctx_ptr ctx = client_context(settings);
    if (!ctx)
        return false;

    ssl_ptr ssl(SSL_new(ctx.get()));
    if (!ssl)
        return false;
    BIO* const bio = BIO_new_socket(socket, BIO_NOCLOSE);
    if (bio == nullptr)
        return false;
    BIO_set_nbio(bio, 0);
    SSL_set_bio(ssl.get(), bio, bio);  // the SSL object owns the BIO from here on
    SSL_set_mode(ssl.get(), SSL_MODE_AUTO_RETRY);
    if (is_ip_literal(host)) {
        // An address is checked against the certificate's addresses and is not sent as a name.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
            return false;
    } else if (SSL_set1_host(ssl.get(), host.c_str()) != 1
               || SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) {
        return false;
    }

    const platform::broken_pipe_guard no_sigpipe;
    if (SSL_connect(ssl.get()) != 1) {
        // The verification result stays X509_V_OK unless a certificate was received and refused.
        if (SSL_get_verify_result(ssl.get()) != X509_V_OK)
            failure = connect_failure::certificate;
        return false;
    }
    registry.ssl_table.insert_or_assign(socket, SslInfo{std::move(ssl), std::move(ctx)});
    failure = connect_failure::none;
    return true;
}

platform::socket_t fail_with(connect_failure why, connect_failure* failure) {
    if (failure)
        *failure = why;
    return platform::invalid_socket;
}

} // namespace

platform::socket_t connect_to_server(socket_registry& registry, const std::string& host, int port,
                                     bool* connected, bool tls, const tls_settings& settings,
                                     connect_failure* failure) {
    const std::optional<sockaddr_in> address = resolve(host, port);
    if (!address)
        return fail_with(connect_failure::name, failure);
    const platform::socket_t socket = platform::open_tcp_socket();
    if (socket == platform::invalid_socket)
        return fail_with(connect_failure::refused, failure);
    platform::set_abortive_close(socket);

    const platform::connect_outcome outcome = platform::connect_within(socket, *address, connect_timeout_ms);
    if (outcome != platform::connect_outcome::connected) {
        if (connected)
            *connected = false;
        platform::close_socket(socket);
        return fail_with(outcome == platform::connect_outcome::timed_out ? connect_failure::timed_out
                                                                         : connect_failure::refused,
                         failure);
    }
    // Set only now: on some systems the send timeout bounds the connect too.
    platform::set_timeouts(socket, socket_timeout_ms);
    ERR_clear_error();
    connect_failure tls_failure = connect_failure::none;
    if (tls && !start_tls(registry, socket, host, settings, tls_failure)) {
        // OpenSSL's reasons are not reported; leave no trace of them for this thread's next call.
        ERR_clear_error();
        platform::close_socket(socket);
        return fail_with(tls_failure, failure);
    }
    if (!platform::set_non_blocking(socket)) {
        registry.ssl_table.erase(socket);
        platform::close_socket(socket);
        return fail_with(connect_failure::refused, failure);
    }
    if (connected)
        *connected = true;
    if (failure)
        *failure = connect_failure::none;
    return socket;
}

} // namespace io
