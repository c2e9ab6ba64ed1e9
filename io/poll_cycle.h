#pragma once

#include "io/socket_registry.h"
#include "platform/socket.h"

#include <cstddef>

namespace io {

// How long one poll waits for an event.
inline constexpr int poll_timeout_ms = 50;

// What the dispatch of poll results needs from the network object: the connections that own the
// sockets, and what to tell them. `Connection` is the protocol library's connection type.
template <class Connection>
class poll_owner {
public:
    // The connection that owns the socket, or null (always null while signed out). The protocol
    // library knows the socket by its handle, platform::to_handle(socket).
    virtual Connection* connection_with_socket(platform::socket_t socket) = 0;
    virtual bool is_notification_connection(const Connection& connection) const = 0;
    virtual void data_arrived(Connection& connection) = 0;
    virtual void socket_writable(Connection& connection) = 0;
    // Deletes a connection whose socket failed or hung up.
    virtual void destroy(Connection& connection) = 0;
    // The notification connection's socket failed or hung up. The connection is not deleted
    // here (only signing out does that), but it must learn that its socket is going away.
    virtual void notification_connection_lost(Connection& connection) = 0;

protected:
    ~poll_owner() = default;
};

namespace detail {

// A socket that failed or hung up: its connection is dropped and the socket closed at the end of
// the cycle.
template <class Connection>
void drop_socket(socket_registry& registry, poll_owner<Connection>& owner, platform::socket_t socket) {
    if (Connection* const connection = owner.connection_with_socket(socket)) {
        if (owner.is_notification_connection(*connection))
            owner.notification_connection_lost(*connection);
        else
            owner.destroy(*connection);
    }
    registry.close_socket(socket);
}

} // namespace detail

// Hands the returned events of every record to the connection that owns the socket.
//
// Connections may register sockets while they handle data, which grows and may move the vector,
// so records are visited by index and the vector is read afresh after every call out; a record
// added meanwhile is visited too, with no returned events. Records are never removed here:
// closes wait for close_pending_sockets.
template <class Connection>
void dispatch_poll_results(socket_registry& registry, poll_owner<Connection>& owner) {
    namespace ev = platform::poll_events;
    for (std::size_t i = 0; i < registry.poll_set.size(); ++i) {
        const platform::socket_t socket = registry.poll_set[i].fd;
        const short returned = registry.poll_set[i].revents;

        if (returned & ev::hang_up) {
            // What the peer sent before it hung up is read first: a server that writes its last
            // word and closes (an OUT, say) reports both at once on some systems.
            if ((returned & ev::readable) && !registry.tls_read_would_stall(socket))
                if (Connection* const connection = owner.connection_with_socket(socket))
                    owner.data_arrived(*connection);
            detail::drop_socket(registry, owner, socket);
            continue;
        }
        if (returned & ev::dispatch) {
            if (Connection* const connection = owner.connection_with_socket(socket)) {
                if (returned & ev::readable) {
                    if (registry.tls_read_would_stall(socket)) {
                        registry.poll_set[i].revents = 0;
                        continue;
                    }
                    owner.data_arrived(*connection);
                }
                if (returned & ev::writable) {
                    // Reading may have deleted the connection.
                    if (Connection* const again = owner.connection_with_socket(socket))
                        owner.socket_writable(*again);
                }
            }
        }
        if (returned & ev::failed)
            detail::drop_socket(registry, owner, socket);
    }
}

// The socket part of one worker cycle: polls every registered socket, dispatches the results and
// carries out the closes asked for meanwhile. Does nothing, and answers false, when no socket is
// registered.
template <class Connection>
bool poll_sockets(socket_registry& registry, poll_owner<Connection>& owner) {
    if (registry.poll_set.empty())
        return false;
    const platform::poll_fn poll = platform::chosen_poll_function();
    if (poll(registry.poll_set.data(), registry.poll_set.size(), poll_timeout_ms) < 0) {
        // A failed poll may leave the previous cycle's events behind: report none.
        for (platform::poll_record& record : registry.poll_set)
            record.revents = 0;
    }
    dispatch_poll_results(registry, owner);
    registry.close_pending_sockets();
    return true;
}

} // namespace io
