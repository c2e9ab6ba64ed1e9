/*
 * Carries the worker's poll results to the library's connections, found through the notification
 * connection; while there is none, no socket has an owner.
 */
#include "network/poll_dispatch.h"

#include "platform/tick.h"

#include <cerrno>

namespace mslm {

MSN::Connection* cnetwork::poll_dispatch::connection_with_socket(platform::socket_t socket) {
    if (!network_.ns_connection)
        return nullptr;
    return network_.ns_connection->connectionWithSocket(platform::to_handle(socket));
}

bool cnetwork::poll_dispatch::is_notification_connection(const MSN::Connection& connection) const {
    return &connection == network_.ns_connection.get();
}

// What arrives on the notification connection shows that it is alive: the keep-alive's silence
// starts anew.
void cnetwork::poll_dispatch::data_arrived(MSN::Connection& connection) {
    // Only traffic on the notification connection resets the keep-alive silence; switchboard
    // traffic does not.
    if (&connection == network_.ns_connection.get())
        network_.pings.heard(platform::tick_count());
    connection.dataArrivedOnSocket();
}

void cnetwork::poll_dispatch::socket_writable(MSN::Connection& connection) { connection.socketIsWritable(); }

void cnetwork::poll_dispatch::destroy(MSN::Connection& connection) {
    // A switchboard is deleted here. Any other connection gets ECONNRESET through errorOnSocket
    // and is left to its owner.
    if (auto* switchboard = dynamic_cast<MSN::SwitchboardServerConnection*>(&connection))
        delete switchboard;
    else
        connection.errorOnSocket(ECONNRESET);
}

void cnetwork::poll_dispatch::notification_connection_lost(MSN::Connection& connection) {
    connection.errorOnSocket(ECONNRESET);
}

} // namespace mslm
