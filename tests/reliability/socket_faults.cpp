/*
 * Stands between the plugin and the C library and OpenSSL. Each wrapper finds the next definition
 * of its own name once, then forwards to it. getaddrinfo, connect, recv, send, SSL_connect,
 * SSL_read and SSL_write go through operation(), which logs them and picks the one to fail.
 * socket, close, SSL_new and SSL_free are not logged and never fail; they only keep the balances.
 * Every wrapper and reader shares one fault_state under its mutex, and arm_socket_faults resets it
 * before each run.
 */
#include "socket_faults.h"

#include <openssl/ssl.h>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

namespace reliability {
namespace {

// sockets holds only the descriptors that socket() counted, so close() lowers open_sockets for
// those and not for files or pipes.
struct fault_state {
    std::mutex lock;
    std::size_t fail_at = 0;
    bool fired = false;
    std::vector<std::string> operations;
    std::set<int> sockets;
    socket_balance balance;
};

fault_state& state() {
    static fault_state* s = new fault_state;  // never destroyed: closes can come during exit
    return *s;
}

// Logs one operation; true when it is the one to fail.
bool operation(const char* name) {
    fault_state& s = state();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.operations.emplace_back(name);
    // The count is 1-based. With fail_at 3, the third logged operation makes size() equal 3 and
    // fails; later ones pass it by. A fail_at of 0 never fires.
    if (s.fail_at != 0 && s.operations.size() == s.fail_at) {
        s.fired = true;
        return true;
    }
    return false;
}

template <typename F>
F real(const char* name) {
    // RTLD_NEXT skips this binary's definition and yields the library's one; without it there is
    // nothing to forward to.
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr)
        std::abort();
    return reinterpret_cast<F>(f);
}

} // namespace

void arm_socket_faults(std::size_t fail_at) {
    fault_state& s = state();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.fail_at = fail_at;
    s.fired = false;
    s.operations.clear();
    s.sockets.clear();
    s.balance = {};
}

std::vector<std::string> socket_operations() {
    fault_state& s = state();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.operations;
}

bool socket_fault_fired() {
    fault_state& s = state();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.fired;
}

socket_balance current_socket_balance() {
    fault_state& s = state();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.balance;
}

} // namespace reliability

using reliability::operation;
using reliability::real;
using reliability::state;

extern "C" {

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    // The function-local static resolves the real function once, and thread-safely, on first use.
    static const auto next = real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    if (operation("resolve"))
        return EAI_FAIL;
    return next(node, service, hints, res);
}

int socket(int domain, int type, int protocol) {
    static const auto next = real<int (*)(int, int, int)>("socket");
    const int fd = next(domain, type, protocol);
    if (fd >= 0 && domain == AF_INET && (type & SOCK_STREAM) != 0) {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        s.sockets.insert(fd);
        ++s.balance.open_sockets;
    }
    return fd;
}

int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        // The descriptor is erased before the real close. Erased after, another thread's socket()
        // could be handed the freed number first and lose its own entry here.
        if (s.sockets.erase(fd) != 0)
            --s.balance.open_sockets;
    }
    const int result = next(fd);
    // errno is read right after the real close, before anything else can change it.
    if (result != 0 && errno == EBADF) {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        ++s.balance.bad_closes;
    }
    return result;
}

int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto next = real<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (operation("connect")) {
        errno = ECONNREFUSED;
        return -1;
    }
    return next(fd, address, length);
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, int)>("recv");
    const ssize_t n = next(fd, buffer, size, flags);
    // A peek consumes nothing and a -1 (nothing waiting) is no operation. When the fault fires,
    // the bytes the real recv took are discarded behind the 0.
    if ((flags & MSG_PEEK) == 0 && n >= 0 && operation("read"))
        return 0;
    return n;
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, int)>("send");
    // The fault fires before the real send, so no byte of that write leaves.
    if (operation("write")) {
        errno = ECONNRESET;
        return -1;
    }
    return next(fd, data, size, flags);
}

int SSL_connect(SSL* ssl) {
    static const auto next = real<int (*)(SSL*)>("SSL_connect");
    if (operation("handshake"))
        return -1;
    return next(ssl);
}

int SSL_read(SSL* ssl, void* buffer, int size) {
    static const auto next = real<int (*)(SSL*, void*, int)>("SSL_read");
    const int n = next(ssl, buffer, size);
    // Only a read that returned bytes counts; answering 0 throws those bytes away.
    if (n > 0 && operation("tls-read"))
        return 0;
    return n;
}

int SSL_write(SSL* ssl, const void* data, int size) {
    static const auto next = real<int (*)(SSL*, const void*, int)>("SSL_write");
    if (operation("tls-write"))
        return -1;
    return next(ssl, data, size);
}

SSL* SSL_new(SSL_CTX* ctx) {
    static const auto next = real<SSL* (*)(SSL_CTX*)>("SSL_new");
    SSL* ssl = next(ctx);
    if (ssl != nullptr) {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        ++s.balance.live_ssl;
    }
    return ssl;
}

void SSL_free(SSL* ssl) {
    static const auto next = real<void (*)(SSL*)>("SSL_free");
    // A null is left out of the balance, just as SSL_new counts only non-null results, but it is
    // still forwarded.
    if (ssl != nullptr) {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        --s.balance.live_ssl;
    }
    next(ssl);
}

} // extern "C"
