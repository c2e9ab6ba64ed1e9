#pragma once

#include "host/export.h"
#include "host/plugin.h"
#include "kel/plugin_registry.h"

namespace kel {

// Result of query for an identifier the object does not offer.
constexpr std::int32_t no_interface = 2;

// The host object handed to kel_plugin_entry: offers the plugin registry.
class KEL_EXPORT host final : public ihost {
public:
    std::int32_t query(const guid_t& iid, void** out) override;
    plugin_registry& registry() { return registry_; }

private:
    plugin_registry registry_;
};

} // namespace kel
