#pragma once

#include "io/connect_to_server.h"
#include "network/setting_checks.h"

#include <msn/settings.h>

#include <string>
#include <vector>

namespace mslm {

// Where a network object connects, read from the environment when it is made:
//   MSLM_SERVER          host[:https-port] of a server that offers everything on one host: the
//                        dispatch host, and the three service URLs below derived from it
//   MSLM_DISPATCH_HOST   host name (or IPv4 address) of the dispatch server; port 1863 is fixed
//   MSLM_LOGIN_URL       token service, full https URL
//   MSLM_CONTACTS_URL    base https URL of the address-book services
//   MSLM_OIM_URL         offline-message service, full https URL
//   MSLM_CA_FILE         PEM file of extra trusted roots, added to the system's default ones
//   MSLM_OUTCOME_EVENTS  1: post the outcome events as well (off by default)
// The detailed settings override what MSLM_SERVER derives. An empty value counts as not set. A
// value that is set but not of its form lands in `invalid`, and no sign-in goes anywhere then.
struct network_settings {
    std::string dispatch_host = "messenger.hotmail.com";
    MSN::ServiceSettings services;
    io::tls_settings tls;
    // The settings that are set but not of their form; the sign-in stops while there are any.
    std::vector<invalid_setting> invalid;
    // MSLM_OUTCOME_EVENTS=1: post the outcome events (off by default).
    bool outcome_events = false;
};

inline constexpr unsigned int dispatch_port = 1863;

network_settings read_network_settings(const environment_lookup& lookup);
network_settings read_network_settings();

} // namespace mslm
