/*
 * Maps each network code to one plugin and holds one reference per stored plugin.
 */
#include "kel/plugin_registry.h"

namespace kel {

plugin_registry::~plugin_registry() {
    for (auto& entry : plugins_)
        entry.second->release();
}

std::int32_t plugin_registry::register_plugin(std::uint32_t network_code, iplugin* plugin) {
    if (!plugin)
        return 3;
    // Adding before releasing keeps a plugin alive when it is registered again under its own code,
    // and the replaced plugin is released outside the lock.
    plugin->add_ref();
    iplugin* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        iplugin*& slot = plugins_[network_code];
        replaced = slot;
        slot = plugin;
    }
    if (replaced)
        replaced->release();
    return 0;
}

iplugin* plugin_registry::find(std::uint32_t network_code) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = plugins_.find(network_code);
    if (it == plugins_.end())
        return nullptr;
    it->second->add_ref();
    return it->second;
}

} // namespace kel
