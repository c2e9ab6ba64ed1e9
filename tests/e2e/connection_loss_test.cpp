#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <thread>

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

// Each test runs against a server of each dialect, which it starts itself.
struct ConnectionLoss : ::testing::TestWithParam<dialect> {};

// The server drops alice's connection once, right after the sign-in (instead of confirming her
// first status): the host hears the logout, and about 5 s later the plugin signs in again by
// itself, importing the roster anew.
TEST_P(ConnectionLoss, ADroppedConnectionLogsOutAndReconnects) {
    test_server server("", "ns.chg@alice@example.com=close*1", GetParam());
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
TEST_P(ConnectionLoss, NoReconnectionAfterTheHostAskedForOffline) {
    test_server server(GetParam());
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

// The server goes away (its clients get OUT SSD) and comes back: the plugin signs in again.
TEST_P(ConnectionLoss, TheServerComingBackIsSignedInAgain) {
    test_server server(GetParam());
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));

    server.restart();
    ASSERT_TRUE(alice.wait_topic("kel/system/login", 2, std::chrono::seconds(30)));
    EXPECT_EQ(topics_of(alice.events(), {"kel/system/login", "kel/system/logout"}),
              (std::vector<std::string>{"kel/system/login", "kel/system/logout", "kel/system/login"}));
}

// The password was changed elsewhere while the connection was down: the automatic attempt is
// refused, and no further attempt repeats it (the next would come 10 s later).
TEST_P(ConnectionLoss, ARefusedPasswordEndsTheReconnections) {
    test_server server(GetParam());
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    const std::size_t token_requests_before = server.wire_entries({"\"request\"", "RST.srf"}).size();

    server.restart(R"({"alice@example.com": {"password": "changed elsewhere"}})");
    ASSERT_TRUE(alice.wait_topic("kel/system/logout", 2, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(12));

    EXPECT_EQ(server.wire_entries({"\"request\"", "RST.srf"}).size(), token_requests_before + 1);
    EXPECT_EQ(topics_of(alice.events(), {"kel/system/login", "kel/system/logout"}),
              (std::vector<std::string>{"kel/system/login", "kel/system/logout", "kel/system/logout"}));
    EXPECT_EQ(alice.signed_in(), 0);
}

// The automatic sign-in meets a sign-in name the library rejects (the account was changed while
// the connection was down): the rejection stays within the worker's cycle, and the worker goes
// on serving the host's commands.
TEST_P(ConnectionLoss, ARejectedNameOnReconnectionLeavesTheWorkerRunning) {
    test_server server(GetParam());
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));

    alice.account().set_username("abc");
    ASSERT_TRUE(server.set_faults("ns.chg@alice@example.com=close*1"));
    alice.network().set_status(kel::status_away);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
    std::this_thread::sleep_for(std::chrono::seconds(6));  // the automatic attempt comes after 5 s

    alice.account().set_username("alice@example.com");
    alice.network().set_status(kel::status_online);
    EXPECT_TRUE(alice.wait_topic("kel/system/login", 2));
}

INSTANTIATE_TEST_SUITE_P(Dialects, ConnectionLoss, every_dialect, dialect_name);

} // namespace
} // namespace e2e
