#pragma once

#include "network/setting_checks.h"

#include <functional>
#include <string>
#include <vector>

namespace mslm_chat {

// A plugin setting from the environment that is set but not of its form.
struct setting_problem {
    std::string variable;  // "MSLM_LOGIN_URL"
    std::string message;   // the whole sentence, with the value made printable
};

using environment_lookup = mslm::environment_lookup;

// The plugin's settings that are set (and not empty) but malformed, in the plugin's order. The
// plugin refuses to sign in with such a setting; this says which one at start, with the form the
// plugin expects (network/setting_checks.h).
std::vector<setting_problem> check_settings(const environment_lookup& lookup);

// "host:1863", where a sign-in starts: MSLM_DISPATCH_HOST, else the host of MSLM_SERVER, else
// the network's own dispatch server.
std::string dispatch_address(const environment_lookup& lookup);

} // namespace mslm_chat
