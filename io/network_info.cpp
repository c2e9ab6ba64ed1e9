/*
 * Formats this machine's IPv4 address, falling back to loopback when it cannot be found or
 * formatted.
 */
#include "io/network_info.h"

#include "platform/socket_api.h"

namespace io {

std::string get_our_ip() {
    in_addr address{};
    char text[INET_ADDRSTRLEN] = {};
    if (!platform::own_address(address) || inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return "127.0.0.1";
    return text;
}

std::string get_secure_http_proxy() { return {}; }

} // namespace io
