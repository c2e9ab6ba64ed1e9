// Offline messages waiting on the server, end to end: alice writes to bob while he is away, and
// bob's network object, asked to fetch them (MSLM_OFFLINE_MESSAGES=fetch), shows each once and
// deletes it; without the setting, or against a service that answers only faults, they stay on
// the server and nothing loops.
#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string first_text = "Grüße aus der Ferne ✓ 👋\r\nzweite Zeile";
const std::string second_text = "<b>&amp;</b> 100% \"quoted\"";

// alice signed in against a server of the dialect; bob made by the test.
class offline_fixture {
public:
    explicit offline_fixture(dialect spoken) : server(spoken) {}
    ~offline_fixture() { ::unsetenv("MSLM_OFFLINE_MESSAGES"); }
    offline_fixture(const offline_fixture&) = delete;
    offline_fixture& operator=(const offline_fixture&) = delete;

protected:
    test_server server;
    std::unique_ptr<session> alice;
    std::unique_ptr<session> bob;

    void start() {
        server.export_settings();
        alice = std::make_unique<session>("acc/a", "alice@example.com", "alice123");
        sign_in(*alice);
    }

    // bob's network object, made with or without the setting that fetches offline messages.
    static std::unique_ptr<session> make_bob(bool fetch) {
        if (fetch)
            ::setenv("MSLM_OFFLINE_MESSAGES", "fetch", 1);
        else
            ::unsetenv("MSLM_OFFLINE_MESSAGES");
        auto made = std::make_unique<session>("acc/b", "bob@example.com", "bob123");
        ::unsetenv("MSLM_OFFLINE_MESSAGES");
        return made;
    }
    static void sign_in(session& s, std::size_t nth = 1, std::int32_t status = kel::status_online) {
        s.network().set_status(status);
        ASSERT_TRUE(s.wait_topic("kel/system/login", nth, 30s));
    }
    static void sign_out(session& s, std::size_t nth = 1) {
        s.network().set_status(kel::status_offline);
        ASSERT_TRUE(s.wait_topic("kel/system/logout", nth, 30s));
    }

    // alice writes to bob, who is offline to her; returns the id the server stored it under.
    std::string alice_writes(const std::string& text) {
        const std::size_t before = stored_ids().size();
        EXPECT_TRUE(alice->send_message("bob@example.com", text, 9));
        std::vector<std::string> ids;
        EXPECT_TRUE(eventually([&] {
            ids = stored_ids();
            return ids.size() > before;
        }, 30s));
        return ids.size() > before ? ids.back() : std::string();
    }
    std::vector<std::string> stored_ids() const {
        std::vector<std::string> ids;
        for (const std::string& line : server.wire_entries({"\"kind\": \"oim\"", "\"to\": \"bob@example.com\""}))
            ids.push_back(nlohmann::json::parse(line).at("id"));
        return ids;
    }
    // Requests to the retrieval service: GetMessage for an id, DeleteMessages for an id, and all.
    std::size_t fetches(const std::string& id) const {
        return server.wire_entries({"\"kind\": \"request\"", "rsi/GetMessage", "<messageId>" + id + "</messageId>"})
            .size();
    }
    std::size_t deletions(const std::string& id) const {
        return server
            .wire_entries({"\"kind\": \"request\"", "rsi/DeleteMessages", "<messageId>" + id + "</messageId>"})
            .size();
    }
    std::size_t retrieval_requests() const {
        return server.wire_entries({"\"kind\": \"request\"", "\"path\": \"/rsi/rsi.asmx\""}).size();
    }

    // The offline messages among the events, in order; those bob's host was shown.
    static std::vector<event> offline_of(const std::vector<event>& events) {
        std::vector<event> offline;
        for (const event& e : events)
            if (e.topic() == "kel/chat/recv_msg" && e.integer("offline") == 1)
                offline.push_back(e);
        return offline;
    }
    static std::vector<event> shown(session& s) { return offline_of(s.events()); }
    // Waits until bob's host has been shown `count` offline messages.
    bool bob_shown(std::size_t count) const {
        return bob->wait_events([&](const std::vector<event>& all) { return offline_of(all).size() >= count; }, 30s);
    }
    static std::vector<std::string> shown_texts(session& s) {
        std::vector<std::string> texts;
        for (const event& e : shown(s))
            texts.push_back(e.text("msg").value_or("?"));
        return texts;
    }
};

struct OfflineMessages : ::testing::TestWithParam<dialect>, offline_fixture {
    OfflineMessages() : offline_fixture(GetParam()) {}
    void SetUp() override { start(); }
};
struct StrictOfflineMessages : ::testing::Test, offline_fixture {
    StrictOfflineMessages() : offline_fixture(dialect::strict) {}
    void SetUp() override { start(); }
};
struct RevivalOfflineMessages : ::testing::Test, offline_fixture {
    RevivalOfflineMessages() : offline_fixture(dialect::revival) {}
    void SetUp() override { start(); }
};

// Strict service: what alice wrote while bob was away is shown at his sign-in, oldest first, as
// hers, and deleted; a message stored while he is signed in (appearing offline) follows at once.
// Signing in again shows none of them again: after a later message has come, each was shown once.
TEST_F(StrictOfflineMessages, ShownOnceAtTheNextSignInAndDeleted) {
    const std::string first = alice_writes(first_text);
    const std::string second = alice_writes(second_text);

    bob = make_bob(true);
    sign_in(*bob, 1, kel::status_invisible);
    ASSERT_TRUE(bob_shown(2));
    const std::vector<event> events = shown(*bob);
    const std::int64_t alice_uid = bob->node_integer("alice@example.com", "uid").value_or(-1);
    EXPECT_EQ(shown_texts(*bob), (std::vector<std::string>{first_text, second_text}));
    for (const event& e : events) {
        EXPECT_EQ(e.keys(), (std::vector<std::string>{"event", "id", "msg", "tag", "session_id", "offline", "time"}));
        EXPECT_EQ(e.integer("id"), alice_uid);
        EXPECT_EQ(e.integer("tag"), 0);
        EXPECT_EQ(e.integer("session_id"), 0);
        EXPECT_GT(e.integer("time").value_or(0), 1600000000);
    }
    EXPECT_LE(events[0].integer("time"), events[1].integer("time"));
    ASSERT_TRUE(eventually([&] { return deletions(first) == 1 && deletions(second) == 1; }, 30s));

    const std::string third = alice_writes("while you appear offline");
    ASSERT_TRUE(bob_shown(3));
    ASSERT_TRUE(eventually([&] { return deletions(third) == 1; }, 30s));

    sign_out(*bob);
    sign_in(*bob, 2, kel::status_invisible);
    alice_writes("after signing in again");
    ASSERT_TRUE(bob_shown(4));
    EXPECT_EQ(shown_texts(*bob), (std::vector<std::string>{first_text, second_text, "while you appear offline",
                                                           "after signing in again"}));
    for (const std::string& id : {first, second, third})
        EXPECT_EQ(fetches(id), 1u) << id;
}

// Without the setting nothing is fetched or deleted: the messages stay on the server, where a
// network object that fetches finds them later.
TEST_P(OfflineMessages, StayOnTheServerWhenFetchingIsOff) {
    const std::string first = alice_writes(first_text);
    bob = make_bob(false);
    sign_in(*bob);
    sign_out(*bob);
    bob.reset();
    EXPECT_EQ(retrieval_requests(), 0u);
    EXPECT_TRUE(stored_ids() == std::vector<std::string>{first});

    bob = make_bob(true);
    sign_in(*bob);
    ASSERT_TRUE(eventually([&] { return fetches(first) == 1; }, 30s));
    if (GetParam() == dialect::strict) {
        ASSERT_TRUE(bob_shown(1));
        EXPECT_EQ(shown_texts(*bob), std::vector<std::string>{first_text});
    }
}

// The revival service answers every retrieval request with a fault: each waiting message is asked
// for once per sign-in, also when a notification lists it again, nothing is shown or deleted, and
// the next sign-in asks again. Messages are asked for oldest first, so when the newest has been
// asked for, a repeat of an older one would already be in the record.
TEST_F(RevivalOfflineMessages, FaultsLeaveThemOnTheServerWithoutLoops) {
    const std::string first = alice_writes(first_text);
    const std::string second = alice_writes(second_text);

    bob = make_bob(true);
    sign_in(*bob, 1, kel::status_invisible);
    ASSERT_TRUE(eventually([&] { return fetches(second) == 1; }, 30s));
    EXPECT_EQ(fetches(first), 1u);

    const std::string third = alice_writes("while you appear offline");
    ASSERT_TRUE(eventually([&] { return fetches(third) == 1; }, 30s));
    EXPECT_EQ(fetches(first), 1u);
    EXPECT_EQ(fetches(second), 1u);

    sign_out(*bob);
    sign_in(*bob, 2, kel::status_invisible);
    ASSERT_TRUE(eventually([&] { return fetches(third) == 2; }, 30s));
    EXPECT_EQ(fetches(first), 2u);
    EXPECT_EQ(fetches(second), 2u);
    sign_out(*bob, 2);

    EXPECT_TRUE(shown(*bob).empty());
    for (const std::string& id : {first, second, third})
        EXPECT_EQ(deletions(id), 0u) << id;
}

INSTANTIATE_TEST_SUITE_P(Dialects, OfflineMessages, every_dialect, dialect_name);

} // namespace
} // namespace e2e
