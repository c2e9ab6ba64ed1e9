#pragma once

#include "io/connect_to_server.h"

#include <msn/settings.h>

#include <functional>
#include <string>

namespace mslm {

// Where a network object connects, read from the environment when it is made:
//   MSLM_DISPATCH_HOST  host name (or IPv4 address) of the dispatch server; port 1863 is fixed
//   MSLM_LOGIN_URL      token service, full https URL
//   MSLM_CONTACTS_URL   base https URL of the address-book services
//   MSLM_OIM_URL        offline-message service, full https URL
//   MSLM_CA_FILE        PEM file of extra trusted roots, added to the system's default ones
//   MSLM_OUTCOME_EVENTS "1" posts the opt-in outcome events; any other value leaves them off
// A value that is empty or not of its form is ignored and the default kept.
struct network_settings {
    std::string dispatch_host = "messenger.hotmail.com";
    MSN::ServiceSettings services;
    io::tls_settings tls;
    bool outcome_events = false;
};

inline constexpr unsigned int dispatch_port = 1863;

// Answers the value of an environment variable, or null when it is not set.
using environment_lookup = std::function<const char*(const char* name)>;

network_settings read_network_settings(const environment_lookup& lookup);
network_settings read_network_settings();

// The forms accepted: a host name of letters, digits, '-' and '.' (or a dotted IPv4 address),
// at most 253 characters; an https URL with such a host, an optional port from 1 to 65535 and a
// path of printable characters without spaces.
bool is_valid_host_name(const std::string& host);
bool is_valid_https_url(const std::string& url);

} // namespace mslm
