#include "network/setting_checks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mslm {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// 1 to 65535, decimal digits only.
bool is_valid_port(const std::string& port) {
    // The five-digit cap keeps value small, and leading zeros pass: "00080" is 80, while "65536"
    // fails the range.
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

// host[:port]
bool is_valid_authority(const std::string& authority) {
    // Only the first colon splits, so in "h:80:1" the port is "80:1" and fails. Without a colon,
    // substr(0, npos) takes the whole string as the host.
    const std::size_t colon = authority.find(':');
    if (!is_valid_host_name(authority.substr(0, colon)))
        return false;
    return colon == std::string::npos || is_valid_port(authority.substr(colon + 1));
}

struct setting_form {
    const char* name;
    bool (*valid)(const std::string& value);
    const char* expected;
};

// The order of these entries is the order of the list that invalid_settings returns.
const setting_form forms[] = {
    {"MSLM_SERVER", is_valid_server, "a host name or IPv4 address, optionally with :port (1-65535)"},
    {"MSLM_DISPATCH_HOST", is_valid_host_name, "a host name or IPv4 address without a port"},
    {"MSLM_LOGIN_URL", is_valid_https_url, "a full https:// URL"},
    {"MSLM_CONTACTS_URL", is_valid_https_url, "a full https:// URL"},
    {"MSLM_OIM_URL", is_valid_https_url, "a full https:// URL"},
    {"MSLM_CA_FILE", is_readable_file, "the path of a readable PEM file"},
    {"MSLM_OUTCOME_EVENTS", is_valid_switch, "0 or 1"},
};

} // namespace

bool is_valid_host_name(const std::string& host) {
    // Only the first character is checked for '.' or '-'. A dotted IPv4 address passes because
    // digits and dots are host characters.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
        host.find("..") != std::string::npos)
        return false;
    for (const char c : host)
        if (!is_host_char(c))
            return false;
    return true;
}

bool is_valid_server(const std::string& server) { return is_valid_authority(server); }

bool is_valid_https_url(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    const std::string rest = url.substr(scheme.size());
    const std::size_t path_start = rest.find('/');
    if (!is_valid_authority(rest.substr(0, path_start)))
        return false;
    if (path_start == std::string::npos)
        return true;
    // Each path byte from the '/' on must lie between '!' and '~'. Bytes above 0x7F fail whether
    // char is signed or not.
    for (std::size_t i = path_start; i < rest.size(); ++i)
        if (rest[i] <= ' ' || rest[i] > '~')
            return false;
    return true;
}

bool is_readable_file(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a missing or unreachable path from throwing, and opening the
    // file confirms that it can be read.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    return std::ifstream(path).is_open();
}

bool is_valid_switch(const std::string& value) { return value == "0" || value == "1"; }

std::vector<invalid_setting> invalid_settings(const environment_lookup& lookup) {
    std::vector<invalid_setting> invalid;
    for (const setting_form& form : forms) {
        const char* value = lookup(form.name);
        // A null or empty value counts as unset and is never checked.
        if (value && *value && !form.valid(value))
            invalid.push_back({form.name, form.expected});
    }
    return invalid;
}

std::vector<invalid_setting> invalid_settings() {
    // std::getenv returns null for a variable that is not set, which this function treats as
    // unset.
    return invalid_settings([](const char* name) { return std::getenv(name); });
}

} // namespace mslm
