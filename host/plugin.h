#pragma once

#include "host/account.h"
#include "host/irefobj.h"
#include "host/network.h"
#include "host/network_host.h"

#include <cstdint>

namespace kel {

class iplugin : public irefobj {
public:
    virtual std::int32_t on_load() = 0;
    virtual std::int32_t on_unload() = 0;
    virtual std::int32_t on_start() = 0;
    virtual std::int32_t on_stop() = 0;
    virtual std::int32_t create_account(const char* id, iaccount_msn** out) = 0;
    virtual std::int32_t create_network(iaccount_msn* account, inetwork_host* host,
                                        inetwork_msn** out) = 0;

protected:
    ~iplugin() = default;
};

// Found through the host object under iid_plugin_registry. Not counted.
class iplugin_registry {
public:
    // Takes its own reference on the plugin when it keeps it.
    virtual std::int32_t register_plugin(std::uint32_t network_code, iplugin* plugin) = 0;

protected:
    ~iplugin_registry() = default;
};

// The object the host passes to kel_plugin_entry.
class ihost {
public:
    virtual std::int32_t query(const guid_t& iid, void** out) = 0;

protected:
    ~ihost() = default;
};

} // namespace kel
