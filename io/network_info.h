#pragma once

#include <string>

namespace io {

// The first IPv4 address of this machine's name, dotted; "127.0.0.1" when the name does not
// resolve. Safe to call from several threads at once.
std::string get_our_ip();

// The HTTPS proxy to use: none, always empty.
std::string get_secure_http_proxy();

} // namespace io
