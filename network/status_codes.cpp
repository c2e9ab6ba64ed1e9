/*
 * Maps status codes between the host and the protocol library in both directions. The maps are not
 * inverses: host offline becomes invisible and comes back as host invisible, and the protocol's
 * several away-like states all return as host away.
 */
#include "network/status_codes.h"

#include "host/network.h"

namespace mslm {

MSN::BuddyStatus to_msn_status(std::int32_t host_status) {
    switch (host_status) {
    case kel::status_offline:
    case kel::status_invisible: return MSN::STATUS_INVISIBLE;
    case kel::status_away: return MSN::STATUS_AWAY;
    case kel::status_busy: return MSN::STATUS_BUSY;
    default: return MSN::STATUS_AVAILABLE;
    }
}

std::int32_t to_host_status(MSN::BuddyStatus status) {
    switch (status) {
    case MSN::STATUS_BUSY:
    case MSN::STATUS_BERIGHTBACK: return kel::status_busy;
    case MSN::STATUS_IDLE:
    case MSN::STATUS_AWAY:
    case MSN::STATUS_ONTHEPHONE:
    case MSN::STATUS_OUTTOLUNCH: return kel::status_away;
    case MSN::STATUS_INVISIBLE: return kel::status_invisible;
    default: return kel::status_online;
    }
}

} // namespace mslm
