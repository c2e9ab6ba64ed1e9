#include "settings_check.h"

#include "terminal_text.h"

#include <fstream>

namespace mslm_chat {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.';
}

bool is_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
        host.find("..") != std::string::npos)
        return false;
    for (const char c : host)
        if (!is_host_char(c))
            return false;
    return true;
}

bool is_port(const std::string& port) {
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

// host or host:port
bool is_host_and_port(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return is_host_name(text);
    return is_host_name(text.substr(0, colon)) && is_port(text.substr(colon + 1));
}

bool is_https_url(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    const std::string rest = url.substr(scheme.size());
    const std::size_t path = rest.find('/');
    if (!is_host_and_port(rest.substr(0, path)))
        return false;
    if (path != std::string::npos)
        for (std::size_t i = path; i < rest.size(); ++i)
            if (rest[i] <= ' ' || rest[i] > '~')
                return false;
    return true;
}

bool is_readable_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.good() && file.peek() != std::ifstream::traits_type::eof();
}

bool is_switch(const std::string& value) { return value == "0" || value == "1"; }

struct rule {
    const char* variable;
    bool (*valid)(const std::string&);
    const char* form;
};

const rule rules[] = {
    {"MSLM_SERVER", is_host_and_port, "a host name or IPv4 address with an optional :PORT"},
    {"MSLM_DISPATCH_HOST", is_host_name, "a host name or IPv4 address without a port"},
    {"MSLM_LOGIN_URL", is_https_url, "a full https:// URL"},
    {"MSLM_CONTACTS_URL", is_https_url, "a full https:// URL"},
    {"MSLM_OIM_URL", is_https_url, "a full https:// URL"},
    {"MSLM_CA_FILE", is_readable_file, "a PEM file that can be read"},
    {"MSLM_OUTCOME_EVENTS", is_switch, "0 or 1"},
};

} // namespace

std::vector<setting_problem> check_settings(const environment_lookup& lookup) {
    std::vector<setting_problem> problems;
    for (const rule& r : rules) {
        const char* value = lookup(r.variable);
        if (!value || !*value || r.valid(value))
            continue;
        problems.push_back({r.variable, std::string(r.variable) + " is not " + r.form + ": \"" +
                                            printable(value) + "\""});
    }
    return problems;
}

std::string dispatch_address(const environment_lookup& lookup) {
    std::string host = "messenger.hotmail.com";
    if (const char* server = lookup("MSLM_SERVER"); server && *server)
        host = std::string(server).substr(0, std::string(server).find(':'));
    if (const char* dispatch = lookup("MSLM_DISPATCH_HOST"); dispatch && *dispatch)
        host = dispatch;
    return printable(host) + ":1863";
}

} // namespace mslm_chat
