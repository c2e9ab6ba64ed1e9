/*
 * Tests the reference-counting base and the plugin entry point. A probe records the order in which
 * its last release runs the final-release hook and the destructor. The entry is then called
 * against hosts that fail the registry query, that hand over a fake registry which keeps or drops
 * the plugin, and the real kel host, checking the code returned and the references left behind.
 */
#include "kel/host.h"
#include "plugin/crefobj.h"
#include "plugin/entry.h"
#include "plugin/network_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared across tests, so the lifecycle test clears it before use.
std::vector<std::string> lifecycle;

struct probe final : kel::crefobj_t<kel::irefobj> {
    void on_final_release() override { lifecycle.push_back("on_final_release"); }
    ~probe() override { lifecycle.push_back("destructor"); }
};

TEST(RefCount, LastReleaseRunsFinalReleaseOnceThenTheDestructor) {
    lifecycle.clear();
    auto* object = new probe();
    // A new object already holds one reference, so the first add_ref returns 2.
    EXPECT_EQ(object->add_ref(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_TRUE(lifecycle.empty());
    // The hook and the destructor both run only when the count reaches 0, and the hook runs first.
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"on_final_release", "destructor"}));
}

// A host whose registry query fails with the given code.
struct failing_host final : kel::ihost {
    std::int32_t code;
    explicit failing_host(std::int32_t c) : code(c) {}
    std::int32_t query(const kel::guid_t&, void**) override { return code; }
};

// A registry that answers `result` and, unless told to keep it, takes no reference.
struct fake_registry final : kel::iplugin_registry {
    std::int32_t result = 0;
    bool keep = false;
    std::uint32_t code = 0;
    std::int32_t count_seen = 0;
    kel::iplugin* kept = nullptr;
    std::int32_t register_plugin(std::uint32_t network_code, kel::iplugin* plugin) override {
        code = network_code;
        // Records the count as seen during registration, then gives the probe's reference back, so
        // without `keep` the registry holds nothing.
        count_seen = plugin->add_ref();
        plugin->release();
        if (keep) {
            // Taking its own reference makes the registry the plugin's last owner once the entry
            // drops its own.
            plugin->add_ref();
            kept = plugin;
        }
        return result;
    }
};

struct registry_host final : kel::ihost {
    kel::iplugin_registry* registry;
    kel::guid_t asked{};
    explicit registry_host(kel::iplugin_registry* r) : registry(r) {}
    std::int32_t query(const kel::guid_t& iid, void** out) override {
        asked = iid;
        *out = registry;
        return 0;
    }
};

TEST(Entry, AFailingRegistryQueryIsAnsweredWithTheHostsCode) {
    failing_host host(-2147467262);  // E_NOINTERFACE
    EXPECT_EQ(kel_plugin_entry(&host), -2147467262);
}

TEST(Entry, WithoutAReferenceFromTheRegistryThePluginGoesButTheResultStays) {
    fake_registry registry;
    registry.result = 7;
    registry_host host(&registry);
    EXPECT_EQ(kel_plugin_entry(&host), 7);
    EXPECT_TRUE(host.asked == kel::iid_plugin_registry);
    EXPECT_EQ(registry.code, 0x6D736C6Du);
    EXPECT_EQ(registry.count_seen, 2);  // the entry's own reference plus the probe
}

TEST(Entry, TheRegistryKeepsThePluginAlive) {
    fake_registry registry;
    registry.keep = true;
    registry_host host(&registry);
    EXPECT_EQ(kel_plugin_entry(&host), 0);
    ASSERT_NE(registry.kept, nullptr);
    EXPECT_EQ(registry.kept->release(), 0);  // the registry's was the only one left
}

TEST(Entry, RegistersWithTheKelHost) {
    kel::host host;
    EXPECT_EQ(kel_plugin_entry(&host), 0);
    kel::iplugin* plugin = host.registry().find(mslm::network_code);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->on_load(), 0);
    EXPECT_EQ(plugin->on_unload(), 0);
    EXPECT_EQ(plugin->on_start(), 0);
    EXPECT_EQ(plugin->on_stop(), 0);
    // A result of 1 means a reference still remains with the host after this one is released.
    EXPECT_EQ(plugin->release(), 1);
    EXPECT_EQ(kel_plugin_entry(nullptr), 3);
}

} // namespace
