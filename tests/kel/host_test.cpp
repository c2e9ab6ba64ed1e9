/*
 * Checks that a host answers queries for the plugin registry and for nothing else. It also checks
 * that the registry holds its own counted reference to each registered plugin. That reference is
 * dropped when the plugin is replaced or the registry is destroyed, and a counting plugin records
 * each change so the tests can read the counts directly.
 */
#include "kel/host.h"

#include <gtest/gtest.h>

namespace {

// A plugin that counts what happens to it.
struct counted_plugin final : kel::iplugin {
    // Starts at 1 for the creator's reference, so a new plugin is owned once before any registry
    // sees it.
    int count = 1;
    int finals = 0;
    void on_final_release() override { ++finals; }
    std::int32_t add_ref() override { return ++count; }
    std::int32_t release() override {
        if (--count == 0)
            on_final_release();
        return count;
    }
    std::int32_t on_load() override { return 0; }
    std::int32_t on_unload() override { return 0; }
    std::int32_t on_start() override { return 0; }
    std::int32_t on_stop() override { return 0; }
    // Both creation calls return 3, a nonzero result; no test here calls them.
    std::int32_t create_account(const char*, kel::iaccount_msn**) override { return 3; }
    std::int32_t create_network(kel::iaccount_msn*, kel::inetwork_host*,
                                kel::inetwork_msn**) override {
        return 3;
    }
};

TEST(Host, OffersThePluginRegistryOnly) {
    kel::host host;
    void* out = nullptr;
    ASSERT_EQ(host.query(kel::iid_plugin_registry, &out), 0);
    EXPECT_EQ(out, static_cast<kel::iplugin_registry*>(&host.registry()));
    void* other = nullptr;
    // An unsupported identifier yields no_interface and leaves the output at null.
    EXPECT_EQ(host.query(kel::iid_contact_store, &other), kel::no_interface);
    EXPECT_EQ(other, nullptr);
}

TEST(PluginRegistry, KeepsItsOwnReferenceUntilItGoes) {
    counted_plugin plugin;
    {
        kel::plugin_registry registry;
        EXPECT_EQ(registry.register_plugin(0x6D736C6D, &plugin), 0);
        // The registry took its own reference: 1 from creation plus 1 from the registry.
        EXPECT_EQ(plugin.count, 2);
        plugin.release();  // the creator's reference
        EXPECT_EQ(plugin.finals, 0);
        // find hands back a further reference that the caller must release; without it the count
        // would go below zero when the registry goes.
        kel::iplugin* found = registry.find(0x6D736C6D);
        EXPECT_EQ(found, &plugin);
        found->release();
        EXPECT_EQ(registry.find(0x12345678), nullptr);
    }
    // Destroying the registry released its last reference, so the count reached 0 exactly once.
    EXPECT_EQ(plugin.count, 0);
    EXPECT_EQ(plugin.finals, 1);
}

TEST(PluginRegistry, ReplacingAPluginReleasesTheOldOne) {
    counted_plugin first;
    counted_plugin second;
    kel::plugin_registry registry;
    registry.register_plugin(1, &first);
    registry.register_plugin(1, &second);
    // Registering under key 1 again released the registry's reference on first (2 back to 1) and
    // took one on second.
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 2);
    // A null plugin is refused with 3.
    EXPECT_EQ(registry.register_plugin(1, nullptr), 3);
}

} // namespace
