/*
 * Plugin entry point: queries the host for its registry, registers a new cplugin under
 * network_code, and drops the creator's reference afterwards.
 */
#include "plugin/entry.h"

#include "plugin/cplugin.h"
#include "plugin/network_code.h"

extern "C" std::int32_t kel_plugin_entry(kel::ihost* host) {
    if (!host)
        return 3;
    void* found = nullptr;
    const std::int32_t rc = host->query(kel::iid_plugin_registry, &found);
    if (rc != 0)
        return rc;
    if (!found)
        return 3;
    auto* registry = static_cast<kel::iplugin_registry*>(found);
    auto* plugin = new mslm::cplugin();
    const std::int32_t result = registry->register_plugin(mslm::network_code, plugin);
    // Released whatever the result; if the registry took no reference of its own, this deletes the
    // plugin.
    plugin->release();
    return result;
}
