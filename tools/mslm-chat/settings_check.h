#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mslm_chat {

// A plugin setting from the environment that is set but not of its form.
struct setting_problem {
    std::string variable;  // "MSLM_LOGIN_URL"
    std::string message;   // the whole sentence, with the value made printable
};

// Answers the value of an environment variable, or null when it is not set.
using environment_lookup = std::function<const char*(const char* name)>;

// The plugin's connection settings that are set (and not empty) but malformed, in a fixed order.
// The plugin refuses to sign in with such a setting; this says which one at start. The forms:
//   MSLM_SERVER         host[:port]: a host name or IPv4 address, an optional HTTPS port
//   MSLM_DISPATCH_HOST  a host name or IPv4 address, no port (the dispatch port is 1863)
//   MSLM_LOGIN_URL, MSLM_CONTACTS_URL, MSLM_OIM_URL
//                       https://host[:port][/path], the path printable ASCII without spaces
//   MSLM_CA_FILE        a file that can be read
//   MSLM_OUTCOME_EVENTS 0 or 1
// A host name is letters, digits, '-' and '.', at most 253 characters, neither starting with
// '.' or '-' nor holding "..". A port is 1 to 65535.
std::vector<setting_problem> check_settings(const environment_lookup& lookup);

// "host:1863", where a sign-in starts: MSLM_DISPATCH_HOST, else the host of MSLM_SERVER, else
// the network's own dispatch server.
std::string dispatch_address(const environment_lookup& lookup);

} // namespace mslm_chat
