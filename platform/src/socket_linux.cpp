/*
 * Implements the Linux side of the socket layer over POSIX descriptors: the handle mapping for the
 * protocol library, socket setup, a bounded connect, non-blocking probes and sends, and a poll
 * replacement built on select. Failures come back as return values and nothing throws.
 * connect_within puts the socket's flags back before it returns, and broken_pipe_guard puts the
 * thread's signal mask back when it ends. The chosen poll function is kept in one process-wide
 * atomic.
 */
#include "platform/socket_api.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

void* to_handle(socket_t socket) noexcept {
    // Any negative descriptor, not only invalid_socket, maps to null.
    if (socket < 0)
        return nullptr;
    // Adding one keeps descriptor 0 away from null: descriptor 0 becomes handle 1, and descriptor
    // 5 becomes handle 6.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(socket) + 1);
}

socket_t from_handle(const void* handle) noexcept {
    if (handle == nullptr)
        return invalid_socket;
    // Takes away the one that to_handle added, so handle 1 gives descriptor 0.
    return static_cast<socket_t>(reinterpret_cast<std::uintptr_t>(handle) - 1);
}

socket_t open_tcp_socket() noexcept {
    // SOCK_CLOEXEC sets close-on-exec in the same call, so there is no gap in which a child
    // process could inherit the socket.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? invalid_socket : s;
}

void close_socket(socket_t socket) noexcept {
    // The descriptor is released even when close() reports EINTR, so it is never retried.
    ::close(socket);
}

bool set_non_blocking(socket_t socket) noexcept {
    const int flags = ::fcntl(socket, F_GETFL);
    // The current status flags are read first so that they are kept; only O_NONBLOCK is added.
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

connect_outcome connect_within(socket_t socket, const sockaddr_in& address, int milliseconds) noexcept {
    // The original flags are saved so that the socket can be made blocking again at the end.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return connect_outcome::failed;
    connect_outcome outcome = connect_outcome::failed;
    // A non-blocking connect normally fails with EINPROGRESS; an immediate success skips the wait,
    // and any other errno leaves the outcome as failed.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        outcome = connect_outcome::connected;
    } else if (errno == EINPROGRESS) {
        // A signal may cut the wait short; the wait goes on for what is left of the bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Starting as timed_out covers a deadline that has already passed before the first poll,
        // for example when milliseconds is 0 or less.
        outcome = connect_outcome::timed_out;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd record{socket, POLLOUT, 0};
            const int ready = ::poll(&record, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                // Zero ready means the bound ran out; a negative result other than EINTR counts as
                // failed.
                outcome = ready == 0 ? connect_outcome::timed_out : connect_outcome::failed;
                break;
            }
            int error = 0;
            socklen_t size = sizeof error;
            // Writability only shows that the attempt has finished; SO_ERROR shows whether it
            // succeeded, so a refused connection comes out as failed.
            outcome = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0
                          ? connect_outcome::connected
                          : connect_outcome::failed;
            break;
        }
    }
    // This runs on every path after the first fcntl succeeds. A failed restore turns even a
    // connected outcome into failed, because the caller expects a blocking socket.
    if (::fcntl(socket, F_SETFL, flags) != 0)
        return connect_outcome::failed;
    return outcome;
}

void set_timeouts(socket_t socket, int milliseconds) noexcept {
    timeval tv{};
    // For example, 1500 ms gives 1 s and 500000 µs.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void set_abortive_close(socket_t socket) noexcept {
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

bool nothing_waiting(socket_t socket) noexcept {
    char byte = 0;
    // MSG_PEEK leaves any byte in place, and MSG_DONTWAIT keeps the probe from blocking on a
    // blocking socket. A result of 0 (end of stream) or an error other than would-block counts as
    // something waiting.
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool wait_ready(socket_t socket, short events, int milliseconds) noexcept {
    poll_record record{socket, events, 0};
    // A poll error and a timeout both give false. revents is not read, so any reported event
    // counts as ready.
    return ::poll(&record, 1, milliseconds) > 0;
}

long receive(socket_t socket, char* buffer, std::size_t size) noexcept {
    return static_cast<long>(::recv(socket, buffer, size, 0));
}

long send_some(socket_t socket, const char* data, std::size_t size) noexcept {
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which returns -1, instead of
        // raising SIGPIPE.
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n > 0)
            return static_cast<long>(n);
        // An interrupted send is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // A result of 0, which happens when size is 0, also ends here and returns -1.
        return -1;
    }
}

bool own_address(in_addr& address) noexcept {
    char name[1024] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name is
    // truncated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // With AF_INET in the hints, ai_addr holds a sockaddr_in; only the first result is used, and
    // it is copied before the list is freed.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

std::atomic<poll_fn> poll_function{nullptr};

poll_fn chosen_poll_function() noexcept {
    poll_fn current = poll_function.load();
    if (current == nullptr) {
        // Every thread that gets here chooses the same function, so a race only stores it twice.
        current = &::poll;
        poll_function.store(current);
    }
    return current;
}

namespace {

// Adds a socket to one direction's set the way select_poll promises: at most select_poll_limit
// sockets, each once, and never a descriptor outside the fixed-size bitmap of fd_set.
void add_to_set(socket_t socket, fd_set& set, int& used, int& highest) noexcept {
    // FD_SET on a descriptor at or above FD_SETSIZE would write past the bitmap, so such a socket
    // is dropped.
    if (socket < 0 || socket >= FD_SETSIZE)
        return;
    // A socket that appears in two records is added only once, so it counts only once toward the
    // limit.
    if (FD_ISSET(socket, &set))
        return;
    if (used == select_poll_limit)
        return;
    FD_SET(socket, &set);
    ++used;
    // highest tracks the largest descriptor across both sets, because select needs it plus one.
    if (socket > highest)
        highest = socket;
}

bool in_set(socket_t socket, const fd_set& set) noexcept {
    return socket >= 0 && socket < FD_SETSIZE && FD_ISSET(socket, &set);
}

} // namespace

int select_poll(poll_record* records, poll_count count, int timeout_ms) noexcept {
    timeval timeout{};
    timeout.tv_sec = timeout_ms / 1000;
    // For example, 250 ms gives 0 s and 250000 µs.
    timeout.tv_usec = (timeout_ms % 1000) * 1000;

    fd_set read_set;
    fd_set write_set;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    int reads = 0;
    int writes = 0;
    // highest stays -1 when no socket was added, so select gets 0 descriptors and only waits out
    // the timeout.
    int highest = -1;
    for (poll_count i = 0; i < count; ++i) {
        poll_record& record = records[i];
        if (record.events & poll_events::read_interest)
            add_to_set(record.fd, read_set, reads, highest);
        if (record.events & poll_events::write_interest)
            add_to_set(record.fd, write_set, writes, highest);
        // revents is cleared for every record, including those left out of the sets, so those
        // records report nothing.
        record.revents = 0;
    }

    ::select(highest + 1, &read_set, &write_set, nullptr, &timeout);

    int ready = 0;
    for (poll_count i = 0; i < count; ++i) {
        poll_record& record = records[i];
        if ((record.events & poll_events::read_interest) && in_set(record.fd, read_set))
            record.revents |= poll_events::readable;
        if ((record.events & poll_events::write_interest) && in_set(record.fd, write_set))
            record.revents |= poll_events::writable;
        // Records are counted, not events, so a socket that is both readable and writable counts
        // once, as poll counts it.
        if (record.revents != 0) ++ready;
    }
    return ready;
}

broken_pipe_guard::broken_pipe_guard() noexcept {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Remembers whether a SIGPIPE was already pending before the guard, so that the destructor
    // leaves that one for normal delivery.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    // Blocks only SIGPIPE, and only for this thread; saved_mask_ receives the mask that was there
    // before.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask_);
}

broken_pipe_guard::~broken_pipe_guard() {
    if (!was_pending_) {
        // Consume a SIGPIPE raised while the guard was up, so that unblocking does not deliver it.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec no_wait{0, 0};
            // The zero timeout takes the pending signal without waiting.
            sigtimedwait(&pipe_only, nullptr, &no_wait);
        }
    }
    // Puts back the earlier mask, so SIGPIPE is unblocked again only if it was unblocked before
    // the guard.
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

} // namespace platform
