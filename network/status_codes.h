#pragma once

#include <msn/buddy.h>

#include <cstdint>

namespace mslm {

// The client capabilities sent with every status change.
inline constexpr unsigned int client_id = 0xC0000020u;

// Host status code to the protocol's status: offline and invisible are hidden, any code the host
// does not define is available.
MSN::BuddyStatus to_msn_status(std::int32_t host_status);

// The protocol's status to a host status code: busy and be-right-back are busy; idle, away,
// on-the-phone and out-to-lunch are away; hidden is invisible; anything else is online.
std::int32_t to_host_status(MSN::BuddyStatus status);

} // namespace mslm
