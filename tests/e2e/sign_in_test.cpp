#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::vector<event>& events, const std::string& topic) {
    std::size_t n = 0;
    for (const event& e : events)
        n += e.topic() == topic ? 1 : 0;
    return n;
}

// A server of each dialect with the default accounts (alice, bob, carol on each other's lists,
// dave on none), its settings exported for the network objects a test makes.
struct SignIn : ::testing::TestWithParam<dialect> {
    test_server server{GetParam()};
    SignIn() { server.export_settings(); }
};

TEST_P(SignIn, ReachesLoginWithTheSelfNodeAndTheConfirmedStatus) {
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));

    const std::vector<event> logins = alice.events("kel/system/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].keys(), (std::vector<std::string>{"event", "code"}));
    EXPECT_EQ(logins[0].integer("code"), 0);
    EXPECT_EQ(alice.signed_in(), 1);

    EXPECT_EQ(alice.self_integer("network"), 0x6D736C6D);
    EXPECT_EQ(alice.self_text("unique_id"), "alice@example.com/acc/a/mslm");
    EXPECT_EQ(alice.self_text("name"), "alice@example.com");
    EXPECT_EQ(alice.self_text("account"), "alice@example.com");
    EXPECT_EQ(alice.self_text("id"), "alice@example.com");
    EXPECT_EQ(alice.self_text("alias"), "Alice");
    EXPECT_TRUE(eventually([&] { return alice.status() == kel::status_online; }));
    EXPECT_EQ(alice.self_integer("status"), kel::status_online);
    EXPECT_EQ(count_of(alice.events(), "kel/system/logout"), 0u);
}

// The host's final release while signed in: the worker signs out before release returns, the
// host hears exactly one logout, and the server sees the session end.
TEST_P(SignIn, FinalReleaseWhileSignedInLogsOutOnce) {
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));

    alice.release_network();
    const std::vector<event> all = alice.events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().topic(), "kel/system/logout");
    EXPECT_EQ(count_of(all, "kel/system/logout"), 1u);
    EXPECT_TRUE(eventually([&] { return !server.wire_entries({"\"signout\"", "alice@example.com"}).empty(); }));
}

// A refused password: one logout for the connection that existed, never a login, and no
// automatic attempt repeats the refused credentials (the first would come after 5 s).
TEST_P(SignIn, WrongPasswordLogsOutOnceAndIsNotRetried) {
    session alice("acc/a", "alice@example.com", "wrong-password");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
    std::this_thread::sleep_for(6500ms);

    EXPECT_EQ(count_of(alice.events(), "kel/system/logout"), 1u);
    EXPECT_EQ(count_of(alice.events(), "kel/system/login"), 0u);
    EXPECT_EQ(alice.signed_in(), 0);
    EXPECT_EQ(server.wire_entries({"\"request\"", "RST.srf"}).size(), 1u);
}

// A sign-in never changes the friendly name stored on the server: a client that does not know
// the user's name (the revival server's address book has no entry for the user) must not send
// its e-mail address in its place. alice and bob sign in; bob sees alice under her stored name.
TEST_P(SignIn, NeverChangesTheStoredFriendlyName) {
    session alice("acc/a", "alice@example.com", "alice123");
    session bob("acc/b", "bob@example.com", "bob123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    bob.network().set_status(kel::status_online);
    ASSERT_TRUE(bob.wait_topic("kel/system/login"));
    EXPECT_TRUE(eventually([&] { return bob.node_integer("alice@example.com", "status").value_or(0) != 0; }));

    for (const std::string email : {"alice%40example.com", "alice@example.com", "bob%40example.com", "bob@example.com"})
        EXPECT_EQ(server.wire_entries({"\"recv\"", "MFN " + email + "\""}), std::vector<std::string>{}) << email;
    EXPECT_EQ(server.wire_entries({"\"kind\": \"renamed\""}), std::vector<std::string>{});
    EXPECT_EQ(bob.node_text("alice@example.com", "alias"), "Alice");
    EXPECT_EQ(alice.node_text("bob@example.com", "alias"), "Bob the Builder");
}

INSTANTIATE_TEST_SUITE_P(Dialects, SignIn, every_dialect, dialect_name);

// Nothing listens on the dispatch address: one logout, signed out, and no retry of a sign-in
// that never completed.
TEST(SignInWithoutServer, UnreachableDispatchServerLogsOutOnce) {
    setenv("MSLM_DISPATCH_HOST", random_loopback_address().c_str(), 1);
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
    std::this_thread::sleep_for(500ms);

    EXPECT_EQ(count_of(alice.events(), "kel/system/logout"), 1u);
    EXPECT_EQ(count_of(alice.events(), "kel/system/login"), 0u);
    EXPECT_EQ(alice.signed_in(), 0);
}

} // namespace
} // namespace e2e
