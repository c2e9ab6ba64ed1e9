#pragma once

#include "io/poll_cycle.h"
#include "network/cnetwork.h"

namespace mslm {

// The worker's side of the poll cycle: finds the protocol connection that owns a socket (none
// while signed out) and tells it what the poll found.
class cnetwork::poll_dispatch final : public io::poll_owner<MSN::Connection> {
public:
    explicit poll_dispatch(cnetwork& network) : network_(network) {}

    MSN::Connection* connection_with_socket(platform::socket_t socket) override;
    bool is_notification_connection(const MSN::Connection& connection) const override;
    void data_arrived(MSN::Connection& connection) override;
    void socket_writable(MSN::Connection& connection) override;
    // A switchboard is deleted; a service connection belongs to its notification connection,
    // so it is only told that its socket failed (its caller then hears of the failure).
    void destroy(MSN::Connection& connection) override;
    // The notification connection learns that its socket failed: it disconnects, which signs
    // out through its closing report.
    void notification_connection_lost(MSN::Connection& connection) override;

private:
    cnetwork& network_;
};

} // namespace mslm
