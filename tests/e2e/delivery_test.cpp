// Where text goes when the contact's presence has changed while we were away, end to end: after
// signing in again the plugin shows this session's presence, and text for a contact who went
// offline meanwhile is stored as one offline message without the network being hammered.
#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Delivery : ::testing::TestWithParam<dialect> {
    test_server server{GetParam()};
    std::unique_ptr<session> alice;
    std::unique_ptr<session> bob;

    void SetUp() override {
        server.export_settings();
        ::setenv("MSLM_OUTCOME_EVENTS", "1", 1);
        alice = std::make_unique<session>("acc/a", "alice@example.com", "alice123");
        bob = std::make_unique<session>("acc/b", "bob@example.com", "bob123");
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        ::unsetenv("MSLM_OUTCOME_EVENTS");
    }

    static void sign_in(session& s, std::size_t nth = 1) {
        s.network().set_status(kel::status_online);
        ASSERT_TRUE(s.wait_topic("kel/system/login", nth, 30s));
    }
    static void sign_out(session& s, std::size_t nth = 1) {
        s.network().set_status(kel::status_offline);
        ASSERT_TRUE(s.wait_topic("kel/system/logout", nth, 30s));
    }

    // The switchboard requests (XFR … SB) the account made, from the server's wire record.
    std::size_t switchboard_requests(const std::string& account) const {
        std::size_t count = 0;
        for (const std::string& line : server.wire_entries({"\"kind\": \"recv\"", "XFR "})) {
            const nlohmann::json entry = nlohmann::json::parse(line);
            const std::string command = entry.value("line", "");
            if (entry.value("account", "") == account && command.rfind("XFR ", 0) == 0 &&
                command.find(" SB") != std::string::npos)
                ++count;
        }
        return count;
    }
    // The texts of the offline messages stored for the account.
    std::vector<std::string> stored_for(const std::string& account) const {
        std::vector<std::string> texts;
        for (const std::string& line : server.wire_entries({"\"kind\": \"oim\""})) {
            const nlohmann::json entry = nlohmann::json::parse(line);
            if (entry.value("to", "") == account)
                texts.push_back(entry.value("text", ""));
        }
        return texts;
    }
};

// alice signs out, bob signs out, alice signs in and writes to bob at once: bob shows offline
// (not online as when she last saw him), and the text is stored as exactly one offline message
// for him, after at most 3 switchboard requests.
TEST_P(Delivery, TextForAContactWhoLeftWhileWeWereAwayIsStoredOnce) {
    sign_in(*alice);
    sign_in(*bob);
    ASSERT_TRUE(eventually([&] { return alice->node_integer("bob@example.com", "status").value_or(0) != 0; }));
    sign_out(*alice);
    sign_out(*bob);

    sign_in(*alice, 2);
    EXPECT_EQ(alice->node_integer("bob@example.com", "status"), kel::status_offline);
    ASSERT_TRUE(alice->send_message("bob@example.com", "are you there?", 7));
    ASSERT_TRUE(eventually([&] { return !stored_for("bob@example.com").empty(); }, 40s))
        << switchboard_requests("alice@example.com") << " switchboard requests, nothing stored";
    ASSERT_TRUE(alice->wait_topic("kel/chat/sent"));
    const event sent = alice->events("kel/chat/sent").front();
    EXPECT_EQ(sent.keys(), (std::vector<std::string>{"event", "id", "tag", "session_id", "offline"}));
    EXPECT_EQ(sent.integer("id"), alice->node_integer("bob@example.com", "uid"));
    EXPECT_EQ(sent.integer("tag"), 7);
    EXPECT_EQ(sent.integer("session_id"), 0);
    EXPECT_EQ(sent.integer("offline"), 1);

    std::this_thread::sleep_for(1500ms);  // room for a stray request or a second copy
    EXPECT_EQ(stored_for("bob@example.com"), std::vector<std::string>{"are you there?"});
    EXPECT_LE(switchboard_requests("alice@example.com"), 3u);
    EXPECT_TRUE(alice->events("kel/chat/failed").empty());
}

// Text to a contact who is online is sent once the switchboard acknowledged it: a long text that
// goes out in several messages is one text with one outcome. Text still waiting when the host
// releases the network object is given up.
TEST_P(Delivery, TextAcknowledgedBySwitchboardIsSentOnce) {
    sign_in(*alice);
    sign_in(*bob);
    ASSERT_TRUE(eventually([&] { return alice->node_integer("bob@example.com", "status").value_or(0) != 0; }));
    ASSERT_TRUE(alice->send_message("bob@example.com", "hi", 3));
    ASSERT_TRUE(alice->send_message("bob@example.com", std::string(5000, 'x'), 3));
    ASSERT_TRUE(alice->wait_topic("kel/chat/sent", 2));
    ASSERT_TRUE(bob->wait_topic("kel/chat/recv_msg", 5));  // "hi" and four parts
    for (const event& sent : alice->events("kel/chat/sent")) {
        EXPECT_EQ(sent.integer("tag"), 3);
        EXPECT_EQ(sent.integer("offline"), 0);
    }

    sign_out(*alice);
    ASSERT_TRUE(alice->send_message("bob@example.com", "never sent", 4));
    alice->release_network();
    const std::vector<event> failed = alice->events("kel/chat/failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].integer("tag"), 4);
    EXPECT_EQ(failed[0].integer("offline"), 0);
    EXPECT_EQ(alice->events("kel/chat/sent").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, Delivery, every_dialect, dialect_name);

} // namespace
} // namespace e2e
