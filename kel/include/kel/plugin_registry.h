#pragma once

#include "host/export.h"
#include "host/plugin.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace kel {

// Keeps one counted reference per registered network code until it is destroyed.
class KEL_EXPORT plugin_registry final : public iplugin_registry {
public:
    plugin_registry() = default;
    ~plugin_registry();
    plugin_registry(const plugin_registry&) = delete;
    plugin_registry& operator=(const plugin_registry&) = delete;

    std::int32_t register_plugin(std::uint32_t network_code, iplugin* plugin) override;

    // The plugin registered under the code, with a reference the caller releases; null if none.
    iplugin* find(std::uint32_t network_code);

private:
    std::mutex lock_;
    std::map<std::uint32_t, iplugin*> plugins_;
};

} // namespace kel
