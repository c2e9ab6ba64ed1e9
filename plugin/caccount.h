#pragma once

#include "host/account.h"
#include "plugin/crefobj.h"
#include "plugin/host_string.h"
#include "platform/critical_section.h"

namespace mslm {

// The host's handle on one configured MSN account: its id and the credentials.
class caccount : public kel::crefobj_t<kel::iaccount_msn> {
public:
    // `id` is a host string; it is copied.
    explicit caccount(const char* id);

    std::int32_t get_id(char** out) override;
    std::int32_t get_network_code(std::uint32_t* out) override;
    std::int32_t set_username(const char* text) override;
    std::int32_t set_password(const char* text) override;
    std::int32_t get_username(char** out) override;
    std::int32_t get_password(char** out) override;

private:
    // The worker reads the credentials whenever it signs in, automatic reconnections included,
    // so the host cannot tell when a change would overlap a read: the lock orders them.
    platform::critical_section lock;
    // Declared in this order so that they are freed password first, then username, then id.
    host_string id;
    host_string username;
    host_string password;
};

} // namespace mslm
