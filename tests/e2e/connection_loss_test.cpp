#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

std::vector<std::string> topics_of(const std::vector<event>& events, const std::vector<std::string>& wanted) {
    std::vector<std::string> topics;
    for (const event& e : events)
        for (const std::string& topic : wanted)
            if (e.topic() == topic)
                topics.push_back(topic);
    return topics;
}

// The server drops alice's connection once, right after the sign-in (instead of confirming her
// first status): the host hears the logout, and about 5 s later the plugin signs in again by
// itself, importing the roster anew.
TEST(ConnectionLoss, ADroppedConnectionLogsOutAndReconnects) {
    test_server server("", "ns.chg@alice@example.com=close*1");
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_away);

    ASSERT_TRUE(alice.wait_topic("kel/system/login", 2, std::chrono::seconds(30)));
    EXPECT_EQ(topics_of(alice.events(), {"kel/system/login", "kel/system/logout"}),
              (std::vector<std::string>{"kel/system/login", "kel/system/logout", "kel/system/login"}));
    EXPECT_EQ(alice.events("kel/contact/roster").size(), 2u);
    EXPECT_EQ(alice.signed_in(), 1);
    EXPECT_TRUE(eventually([&] { return alice.status() == kel::status_away; }));
}

// The host asked for offline: the sign-out is final, nothing reconnects.
TEST(ConnectionLoss, NoReconnectionAfterTheHostAskedForOffline) {
    test_server server;
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    alice.network().set_status(kel::status_offline);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));

    EXPECT_FALSE(alice.wait_topic("kel/system/login", 2, std::chrono::milliseconds(6500)));
    EXPECT_EQ(alice.signed_in(), 0);
    EXPECT_EQ(alice.status(), 0);
}

} // namespace
} // namespace e2e
