#include "network/settings.h"

#include <cstdlib>

namespace mslm {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// 1 to 65535, decimal digits only.
bool is_valid_port(const std::string& port) {
    if (port.empty() || port.size() > 5)
        return false;
    long value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Takes the variable's value when it is set and `valid` accepts it.
template <class Valid>
void take(const environment_lookup& lookup, const char* name, std::string& target, Valid valid) {
    const char* value = lookup(name);
    if (value && valid(std::string(value)))
        target = value;
}

} // namespace

bool is_valid_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
        host.find("..") != std::string::npos)
        return false;
    for (const char c : host)
        if (!is_host_char(c))
            return false;
    return true;
}

bool is_valid_https_url(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    const std::string rest = url.substr(scheme.size());
    const std::size_t path_start = rest.find('/');
    const std::string authority = rest.substr(0, path_start);
    const std::size_t colon = authority.find(':');
    if (!is_valid_host_name(authority.substr(0, colon)))
        return false;
    if (colon != std::string::npos && !is_valid_port(authority.substr(colon + 1)))
        return false;
    if (path_start == std::string::npos)
        return true;
    for (std::size_t i = path_start; i < rest.size(); ++i)
        if (rest[i] <= ' ' || rest[i] > '~')
            return false;
    return true;
}

network_settings read_network_settings(const environment_lookup& lookup) {
    network_settings settings;
    take(lookup, "MSLM_DISPATCH_HOST", settings.dispatch_host, is_valid_host_name);
    take(lookup, "MSLM_LOGIN_URL", settings.services.login_url, is_valid_https_url);
    take(lookup, "MSLM_CONTACTS_URL", settings.services.contacts_url, is_valid_https_url);
    take(lookup, "MSLM_OIM_URL", settings.services.oim_url, is_valid_https_url);
    take(lookup, "MSLM_CA_FILE", settings.tls.ca_file, [](const std::string& path) { return !path.empty(); });
    const char* outcome_events = lookup("MSLM_OUTCOME_EVENTS");
    settings.outcome_events = outcome_events && std::string(outcome_events) == "1";
    return settings;
}

network_settings read_network_settings() {
    return read_network_settings([](const char* name) { return std::getenv(name); });
}

} // namespace mslm
