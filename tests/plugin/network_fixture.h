#pragma once

#include "fake_clock.h"
#include "kel/host_string.h"
#include "kel/network_host.h"
#include "kel/record.h"
#include "network/commands.h"
#include "network_access.h"
#include "plugin/cplugin.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

// A network object for account "acc/1" on an in-process network host, with the clock frozen at
// tick 0 (so the worker's drains stay idle until a test moves time on).
struct plugin_network {
    using access = mslm::cnetwork_test_access;

    fake_clock clock;
    kel::network_host host;
    mslm::cplugin* plugin = new mslm::cplugin();
    kel::iaccount_msn* account = nullptr;
    kel::inetwork_msn* network = nullptr;

    plugin_network() {
        EXPECT_EQ(plugin->create_account("acc/1", &account), 0);
        EXPECT_EQ(plugin->create_network(account, &host, &network), 0);
    }
    virtual ~plugin_network() {
        if (network)
            network->release();
        account->release();
        plugin->release();
    }
    plugin_network(const plugin_network&) = delete;
    plugin_network& operator=(const plugin_network&) = delete;

    mslm::cnetwork& net() { return access::of(network); }

    static kel::record& fields(kel::data_t* data) { return dynamic_cast<kel::record&>(*data); }

    // "topic key=value ..." in the order the keys were set.
    static std::string render(kel::record& event) {
        std::string text = *event.string_value("event");
        for (const std::string& key : event.keys()) {
            if (key == "event")
                continue;
            const auto value = *event.find(key);
            text += " " + key + "=" +
                    (std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                : std::to_string(std::get<std::int64_t>(value)));
        }
        return text;
    }
};

// The same as a test fixture.
struct NetworkFixture : ::testing::Test, plugin_network {};
