#include "platform/socket_api.h"

#include <windows.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform {

namespace {

// Windows Sockets 2.2, started once when this module is loaded, before any name lookup or socket,
// and cleaned up when it is unloaded.
class winsock_session {
public:
    winsock_session() noexcept {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~winsock_session() {
        if (started_)
            WSACleanup();
    }
    winsock_session(const winsock_session&) = delete;
    winsock_session& operator=(const winsock_session&) = delete;

private:
    bool started_ = false;
};

const winsock_session winsock;

// Fills `set` the way select_poll promises: at most select_poll_limit sockets, each once.
void add_to_set(socket_t socket, fd_set& set) noexcept {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == socket)
            return;
    if (set.fd_count == static_cast<u_int>(select_poll_limit))
        return;
    set.fd_array[set.fd_count++] = socket;
}

// Windows Sockets counts bytes in an int.
int clamp_to_int(std::size_t size) noexcept {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

timeval to_timeval(int milliseconds) noexcept {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

} // namespace

// The header's stand-ins are the system's types and values.
static_assert(std::is_same_v<socket_t, SOCKET>);
static_assert(invalid_socket == INVALID_SOCKET);
static_assert(std::is_same_v<poll_count, ULONG>);
static_assert(sizeof(poll_record) == sizeof(WSAPOLLFD) && alignof(poll_record) == alignof(WSAPOLLFD));
static_assert(offsetof(poll_record, fd) == offsetof(WSAPOLLFD, fd));
static_assert(offsetof(poll_record, events) == offsetof(WSAPOLLFD, events));
static_assert(offsetof(poll_record, revents) == offsetof(WSAPOLLFD, revents));
static_assert(poll_events::read_interest == POLLIN && poll_events::write_interest == POLLOUT);
static_assert(poll_events::dispatch == (POLLRDNORM | POLLRDBAND | POLLPRI | POLLWRNORM));
static_assert(poll_events::failed == (POLLERR | POLLNVAL) && poll_events::hang_up == POLLHUP);
static_assert(FD_SETSIZE >= select_poll_limit, "fd_set must hold select_poll_limit sockets");

void* to_handle(socket_t socket) noexcept {
    if (socket == invalid_socket) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(socket));
}

socket_t from_handle(const void* handle) noexcept {
    if (handle == nullptr) return invalid_socket;
    return static_cast<socket_t>(reinterpret_cast<std::uintptr_t>(handle));
}

socket_t open_tcp_socket() noexcept {
    const socket_t s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return invalid_socket;
    // Not inherited by processes this one starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

void close_socket(socket_t socket) noexcept { ::closesocket(socket); }

bool set_non_blocking(socket_t socket) noexcept {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

connect_outcome connect_within(socket_t socket, const sockaddr_in& address, int milliseconds) noexcept {
    u_long on = 1;
    if (::ioctlsocket(socket, FIONBIO, &on) != 0)
        return connect_outcome::failed;
    connect_outcome outcome = connect_outcome::failed;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        outcome = connect_outcome::connected;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        // Writable: connected. A failed connect shows in the exception set only.
        fd_set writes;
        fd_set failures;
        FD_ZERO(&writes);
        FD_ZERO(&failures);
        add_to_set(socket, writes);
        add_to_set(socket, failures);
        timeval timeout = to_timeval(milliseconds > 0 ? milliseconds : 0);
        const int ready = ::select(0, nullptr, &writes, &failures, &timeout);
        if (ready == 0) {
            outcome = connect_outcome::timed_out;
        } else if (ready > 0 && FD_ISSET(socket, &writes) && !FD_ISSET(socket, &failures)) {
            int error = 0;
            int size = sizeof error;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                error == 0)
                outcome = connect_outcome::connected;
        }
    }
    u_long off = 0;
    if (::ioctlsocket(socket, FIONBIO, &off) != 0)
        return connect_outcome::failed;
    return outcome;
}

void set_timeouts(socket_t socket, int milliseconds) noexcept {
    // Windows Sockets takes both timeouts as a 32-bit count of milliseconds.
    const DWORD value = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    const char* const option = reinterpret_cast<const char*>(&value);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, option, sizeof value);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, option, sizeof value);
}

void set_abortive_close(socket_t socket) noexcept {
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
}

bool nothing_waiting(socket_t socket) noexcept {
    // select() reports a socket readable when a byte, the end of the stream or an error waits.
    fd_set readable;
    FD_ZERO(&readable);
    add_to_set(socket, readable);
    timeval no_wait{};
    return ::select(0, &readable, nullptr, nullptr, &no_wait) == 0;
}

bool wait_ready(socket_t socket, short events, int milliseconds) noexcept {
    fd_set reads;
    fd_set writes;
    fd_set failures;  // a failed connect shows only here
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&failures);
    if (events & poll_events::read_interest) add_to_set(socket, reads);
    if (events & poll_events::write_interest) add_to_set(socket, writes);
    add_to_set(socket, failures);
    timeval timeout = to_timeval(milliseconds > 0 ? milliseconds : 0);
    return ::select(0, &reads, &writes, &failures, &timeout) > 0;
}

long receive(socket_t socket, char* buffer, std::size_t size) noexcept {
    return ::recv(socket, buffer, clamp_to_int(size), 0);
}

long send_some(socket_t socket, const char* data, std::size_t size) noexcept {
    for (;;) {
        const int n = ::send(socket, data, clamp_to_int(size), 0);
        if (n > 0)
            return n;
        const int error = n < 0 ? WSAGetLastError() : 0;
        if (error == WSAEINTR)
            continue;
        if (error == WSAEWOULDBLOCK)
            return 0;
        return -1;
    }
}

bool own_address(in_addr& address) noexcept {
    char name[1024] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

std::atomic<poll_fn> poll_function{nullptr};

namespace {

// Test switch: MSLM_TEST_SELECT_POLL=1 makes the process poll with select_poll even where WSAPoll
// exists, so that the tests can run the fallback on a system that has WSAPoll. Not a setting.
bool select_poll_forced() noexcept {
    const char* const value = std::getenv("MSLM_TEST_SELECT_POLL");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

poll_fn chosen_poll_function() noexcept {
    poll_fn current = poll_function.load();
    if (current == nullptr) {
        // WSAPoll exists from Windows Vista on. The library stays loaded for the process's life.
        // Every thread that gets here chooses the same function, so a race only stores it twice.
        const HMODULE ws2 = select_poll_forced() ? nullptr : LoadLibraryW(L"ws2_32.dll");
        const FARPROC found = ws2 ? GetProcAddress(ws2, "WSAPoll") : nullptr;
        // Through void(*)(), the type that stands for any function, to WSAPoll's own type.
        current = found ? reinterpret_cast<poll_fn>(reinterpret_cast<void (*)()>(found)) : &select_poll;
        poll_function.store(current);
    }
    return current;
}

int PLATFORM_POLL_CALL select_poll(poll_record* records, poll_count count, int timeout_ms) noexcept {
    fd_set read_set;
    fd_set write_set;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    for (poll_count i = 0; i < count; ++i) {
        poll_record& record = records[i];
        if (record.events & poll_events::read_interest) add_to_set(record.fd, read_set);
        if (record.events & poll_events::write_interest) add_to_set(record.fd, write_set);
        record.revents = 0;
    }

    if (read_set.fd_count == 0 && write_set.fd_count == 0) {
        // select() with nothing to watch fails at once instead of waiting; keep the poll's pace.
        if (timeout_ms > 0) Sleep(static_cast<DWORD>(timeout_ms));
        return 0;
    }
    timeval timeout = to_timeval(timeout_ms);
    ::select(0, &read_set, &write_set, nullptr, timeout_ms < 0 ? nullptr : &timeout);

    int ready = 0;
    for (poll_count i = 0; i < count; ++i) {
        poll_record& record = records[i];
        if ((record.events & poll_events::read_interest) && FD_ISSET(record.fd, &read_set))
            record.revents = static_cast<short>(record.revents | poll_events::readable);
        if ((record.events & poll_events::write_interest) && FD_ISSET(record.fd, &write_set))
            record.revents = static_cast<short>(record.revents | poll_events::writable);
        if (record.revents != 0) ++ready;
    }
    return ready;
}

} // namespace platform
