/*
 * Builds the network settings from an environment lookup in a fixed order: the checks' verdict and
 * the outcome-events flag, then, if nothing is invalid, the host and URLs derived from
 * MSLM_SERVER, then each detailed variable over those. When anything is invalid, every destination
 * is emptied and the function returns early, so no default host or URL survives. The overload
 * without arguments reads the process environment through std::getenv.
 */
#include "network/settings.h"

#include <cstdlib>

namespace mslm {
namespace {

// The variable's value when it is set and not empty, else null.
const char* value_of(const environment_lookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value && *value ? value : nullptr;
}

void take(const environment_lookup& lookup, const char* name, std::string& target) {
    if (const char* value = value_of(lookup, name))
        target = value;
}

} // namespace

network_settings read_network_settings(const environment_lookup& lookup) {
    network_settings settings;
    settings.invalid = invalid_settings(lookup);
    const char* outcome_events = lookup("MSLM_OUTCOME_EVENTS");
    // Only the exact value "1" turns this on; "true", "01" or "yes" leave it off.
    settings.outcome_events = outcome_events && std::string(outcome_events) == "1";
    if (!settings.invalid.empty()) {
        // Nothing to connect to, not even a default the user never named.
        settings.dispatch_host.clear();
        settings.services.login_url.clear();
        settings.services.contacts_url.clear();
        settings.services.oim_url.clear();
        return settings;
    }
    if (const char* server = value_of(lookup, "MSLM_SERVER")) {
        const std::string authority = server;
        const std::string base = "https://" + authority;
        // The host is the authority up to its first colon, so "example.test:8443" gives the
        // dispatch host "example.test" while the URLs keep the port; without a colon find returns
        // npos and substr keeps the whole string.
        settings.dispatch_host = authority.substr(0, authority.find(':'));
        settings.services.login_url = base + "/RST.srf";
        settings.services.contacts_url = base;
        settings.services.oim_url = base + "/OimWS/oim.asmx";
    }
    // These run after the MSLM_SERVER block, so a detailed variable wins over what was derived; an
    // unset or empty variable leaves the current value as it is.
    take(lookup, "MSLM_DISPATCH_HOST", settings.dispatch_host);
    take(lookup, "MSLM_LOGIN_URL", settings.services.login_url);
    take(lookup, "MSLM_CONTACTS_URL", settings.services.contacts_url);
    take(lookup, "MSLM_OIM_URL", settings.services.oim_url);
    take(lookup, "MSLM_CA_FILE", settings.tls.ca_file);
    return settings;
}

network_settings read_network_settings() {
    return read_network_settings([](const char* name) { return std::getenv(name); });
}

} // namespace mslm
