// The forms of the plugin's MSLM_* settings, and which of them the environment gets wrong.
//
// Free of the rest of the plugin, so that a host (the console host) can link it and name a
// mistyped variable before it signs in: target mslm_setting_checks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mslm {

// Answers the value of an environment variable, or null when it is not set.
using environment_lookup = std::function<const char*(const char* name)>;

// A variable that is set, not empty, and not of its form.
struct invalid_setting {
    std::string name;      // "MSLM_LOGIN_URL"
    std::string expected;  // the form it must have, as a phrase: "a full https:// URL ..."
};

// Every plugin setting that is set but not of its form, in a fixed order (MSLM_SERVER,
// MSLM_DISPATCH_HOST, MSLM_LOGIN_URL, MSLM_CONTACTS_URL, MSLM_OIM_URL, MSLM_CA_FILE,
// MSLM_OUTCOME_EVENTS). An empty value counts as not set. While the list is not empty the
// plugin signs in nowhere: it never falls back to a default host.
std::vector<invalid_setting> invalid_settings(const environment_lookup& lookup);
// The same for the process environment.
std::vector<invalid_setting> invalid_settings();

// The forms:
// - a host name of letters, digits, '-' and '.' (or a dotted IPv4 address), at most 253
//   characters, not starting with '.' or '-', without "..";
bool is_valid_host_name(const std::string& host);
// - such a host with an optional ":port" (1 to 65535): MSLM_SERVER;
bool is_valid_server(const std::string& server);
// - an https URL with such a host, an optional port and a path of printable characters without
//   spaces;
bool is_valid_https_url(const std::string& url);
// - a readable regular file (MSLM_CA_FILE);
bool is_readable_file(const std::string& path);
// - "0" or "1" (MSLM_OUTCOME_EVENTS).
bool is_valid_switch(const std::string& value);

} // namespace mslm
