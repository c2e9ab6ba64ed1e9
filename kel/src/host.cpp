/*
 * Offers only the plugin registry, as a plain pointer that stays valid while the host lives.
 */
#include "kel/host.h"

namespace kel {

std::int32_t host::query(const guid_t& iid, void** out) {
    if (!out)
        return 3;
    if (iid != iid_plugin_registry)
        return no_interface;
    *out = static_cast<iplugin_registry*>(&registry_);
    return 0;
}

} // namespace kel
