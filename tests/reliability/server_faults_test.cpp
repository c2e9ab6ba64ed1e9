// Server faults end to end: the local test server breaks one step of alice's sign-in at a time
// (closes the connection, sends garbage, an oversized payload, a bad payload length, broken XML
// from a service), and a slow service must not hold up another account.
#include "../e2e/session.h"
#include "../e2e/test_server.h"

#include <gtest/gtest.h>

namespace reliability {
namespace {

using namespace std::chrono_literals;
using e2e::event;

std::vector<std::string> sign_in_topics(const std::vector<event>& events) {
    std::vector<std::string> topics;
    for (const event& e : events)
        if (e.topic() == "kel/system/login" || e.topic() == "kel/system/logout")
            topics.push_back(e.topic());
    return topics;
}

struct ServerFaults : ::testing::Test {
    static void SetUpTestSuite() {
        server = new e2e::test_server();
        server->export_settings();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static e2e::test_server* server;
};

e2e::test_server* ServerFaults::server = nullptr;

// Each fault strikes alice's sign-in once (only she signs in here). The host hears exactly one logout, never a login, and
// nothing after the logout; the plugin does not retry a sign-in that never completed; the next
// status request signs in normally.
TEST_F(ServerFaults, EachSignInStepBrokenOnce) {
    const std::vector<std::string> faults = {
        // the connection closed at each step
        "dispatch.ver=close", "dispatch.cvr=close", "dispatch.xfr=close", "ns.ver=close", "ns.cvr=close",
        "ns.usr-sso=close", "rst=close", "ns.usr-ok=close", "ns.profile=close", "findmembership=close",
        "abfindall=close", "ns.blp=close", "ns.adl=close", "ns.prp=close",
        // garbage instead of a line or a service response
        "dispatch.xfr=garbage", "ns.usr-ok=garbage", "ns.adl=garbage", "rst=garbage", "abfindall=garbage",
        // oversized: a payload, a line, a service body
        "ns.profile=oversize", "ns.gcf=oversize", "ns.usr-ok=oversize:70000", "findmembership=oversize",
        // a bad payload length, and a Content-Length beyond what is sent
        "ns.profile=badlength", "ns.gcf=badlength:-1", "ns.profile=badlength:99999999999", "abfindall=badlength",
        // broken XML from each service on the way to sign-in, and in a payload
        "rst=badxml", "findmembership=badxml", "abfindall=badxml",
    };
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(server->set_faults(fault + "*1"));
        e2e::session alice("acc/a", "alice@example.com", "alice123");
        alice.network().set_status(kel::status_online);
        if (!alice.wait_topic("kel/system/logout")) {
            ADD_FAILURE() << "no logout; signed in: " << alice.signed_in();
            continue;
        }
        // Long enough for an event that would follow the logout, and for a retry's first attempt.
        EXPECT_FALSE(alice.wait_events([](const std::vector<event>& all) { return all.back().topic() != "kel/system/logout"; },
                                       500ms));
        EXPECT_EQ(sign_in_topics(alice.events()), std::vector<std::string>{"kel/system/logout"});
        EXPECT_EQ(alice.signed_in(), 0);

        alice.network().set_status(kel::status_online);
        EXPECT_TRUE(alice.wait_topic("kel/system/login"));
        alice.release_network();
        EXPECT_EQ(sign_in_topics(alice.events()),
                  (std::vector<std::string>{"kel/system/logout", "kel/system/login", "kel/system/logout"}));
        EXPECT_EQ(alice.events().back().topic(), "kel/system/logout");
    }
    ASSERT_TRUE(server->set_faults(""));
}

// The client configuration payload (GCF) is not needed to sign in: broken XML there changes nothing.
TEST_F(ServerFaults, BrokenXmlInTheUnusedConfigurationIsTolerated) {
    ASSERT_TRUE(server->set_faults("ns.gcf=badxml*1"));
    e2e::session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    EXPECT_EQ(sign_in_topics(alice.events()), std::vector<std::string>{"kel/system/login"});
    ASSERT_TRUE(server->set_faults(""));
}

// After the sign-in, garbage from the notification server ends the connection like a loss: one
// logout, then the plugin signs in again by itself.
TEST_F(ServerFaults, GarbageAfterSignInIsALostConnection) {
    ASSERT_TRUE(server->set_faults("ns.chg@alice@example.com=garbage*1"));
    e2e::session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login", 2, 30s));
    EXPECT_EQ(sign_in_topics(alice.events()),
              (std::vector<std::string>{"kel/system/login", "kel/system/logout", "kel/system/login"}));
    EXPECT_EQ(alice.signed_in(), 1);
    ASSERT_TRUE(server->set_faults(""));
}

// Alice's address book answers 4 s late, her notification server's welcome 3 s late: bob, who
// starts signing in with her in the same host process, is signed in before either delay is over,
// and alice completes once they are.
TEST_F(ServerFaults, ASlowServiceHoldsUpOnlyItsOwnAccount) {
    ASSERT_TRUE(server->set_faults("abfindall@alice@example.com=slow:4000"));
    e2e::session alice("acc/a", "alice@example.com", "alice123");
    e2e::session bob("acc/b", "bob@example.com", "bob123");
    alice.network().set_status(kel::status_online);
    bob.network().set_status(kel::status_online);

    ASSERT_TRUE(bob.wait_topic("kel/system/login"));
    EXPECT_TRUE(alice.events("kel/system/login").empty());
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    EXPECT_EQ(sign_in_topics(alice.events()), std::vector<std::string>{"kel/system/login"});
    EXPECT_EQ(sign_in_topics(bob.events()), std::vector<std::string>{"kel/system/login"});
    ASSERT_TRUE(server->set_faults(""));
}

} // namespace
} // namespace reliability
