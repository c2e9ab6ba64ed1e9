#pragma once

#include "host/plugin.h"
#include "plugin/crefobj.h"

namespace mslm {

// The object the plugin registers with the host: it makes accounts and network objects.
class cplugin : public kel::crefobj_t<kel::iplugin> {
public:
    std::int32_t on_load() override;
    std::int32_t on_unload() override;
    std::int32_t on_start() override;
    std::int32_t on_stop() override;
    std::int32_t create_account(const char* id, kel::iaccount_msn** out) override;
    std::int32_t create_network(kel::iaccount_msn* account, kel::inetwork_host* host,
                                kel::inetwork_msn** out) override;
};

// Result of create_network when the network object cannot be made (its thread did not start).
constexpr std::int32_t network_not_created = 2;

} // namespace mslm
