/*
 * Keeps socket_registry's books: poll records are found by a linear search of poll_set, interest
 * bits are only ever added, and closes are queued in closing_sockets until close_pending_sockets
 * runs them after a dispatch. close_socket_now closes the descriptor only while it still has a
 * record but drops its TLS entry either way; close_all closes every recorded socket and empties
 * all four containers.
 */
#include "io/socket_registry.h"

#include "platform/tick.h"

#include <algorithm>

namespace io {

namespace {

short interest(bool read, bool write) {
    short events = 0;
    if (read)
        events |= platform::poll_events::read_interest;
    if (write)
        events |= platform::poll_events::write_interest;
    // Both flags false gives 0, the value unregister_socket also leaves behind.
    return events;
}

} // namespace

socket_registry::~socket_registry() { close_all(); }

void socket_registry::register_socket(platform::socket_t socket, bool read, bool write, bool tls) {
    const auto record = std::find_if(poll_set.begin(), poll_set.end(),
                                     [socket](const platform::poll_record& r) { return r.fd == socket; });
    if (record != poll_set.end()) {
        // An existing record keeps its registration tick; the new bits are merged in, so a socket
        // unregistered earlier regains interest here.
        record->events |= interest(read, write);
    } else {
        poll_set.push_back(platform::poll_record{socket, interest(read, write), 0});
        registered_at[socket] = platform::tick_count();
    }
    if (tls)
        ssl_table.try_emplace(socket);
}

void socket_registry::unregister_socket(platform::socket_t socket) {
    for (platform::poll_record& record : poll_set)
        if (record.fd == socket)
            record.events = 0;
}

// Closing_sockets is a set, so a socket asked to close twice in one cycle is closed once.
void socket_registry::close_socket(platform::socket_t socket) { closing_sockets.insert(socket); }

void socket_registry::close_pending_sockets() {
    if (closing_sockets.empty())
        return;
    for (const platform::socket_t socket : closing_sockets)
        close_socket_now(socket);
    closing_sockets.clear();
}

void socket_registry::close_socket_now(platform::socket_t socket) {
    const auto record = std::find_if(poll_set.begin(), poll_set.end(),
                                     [socket](const platform::poll_record& r) { return r.fd == socket; });
    if (record != poll_set.end()) {
        platform::close_socket(socket);
        poll_set.erase(record);
        registered_at.erase(socket);
    }
    // The TLS entry is dropped even when the socket had no record.
    ssl_table.erase(socket);
}

void socket_registry::close_all() {
    for (const platform::poll_record& record : poll_set)
        platform::close_socket(record.fd);
    poll_set.clear();
    // The sockets are closed before their SSL objects are freed.
    ssl_table.clear();
    closing_sockets.clear();
    registered_at.clear();
}

SSL* socket_registry::ssl_of(platform::socket_t socket) const {
    const auto entry = ssl_table.find(socket);
    return entry == ssl_table.end() ? nullptr : entry->second.ssl.get();
}

bool socket_registry::is_tls(platform::socket_t socket) const { return ssl_table.count(socket) != 0; }

bool socket_registry::tls_read_would_stall(platform::socket_t socket) const {
    SSL* const ssl = ssl_of(socket);
    // All four conditions must hold; a plain socket or an empty TLS record has no SSL object,
    // never counts as stalling, and is read as usual.
    return ssl != nullptr && SSL_want(ssl) == SSL_READING && SSL_has_pending(ssl) == 0
           && platform::nothing_waiting(socket);
}

} // namespace io
