#include "io/network_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>

namespace io {

namespace {

struct addrinfo_free {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

constexpr const char* loopback = "127.0.0.1";

} // namespace

std::string get_our_ip() {
    char name[1024] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return loopback;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return loopback;
    const std::unique_ptr<addrinfo, addrinfo_free> list(found);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
        return loopback;
    return text;
}

std::string get_secure_http_proxy() { return {}; }

} // namespace io
