#include "session.h"
#include "test_server.h"

#include "plugin/host_string.h"

#include <gtest/gtest.h>

#include <memory>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// alice signed in; bob made and ready to go (default accounts: both on each other's lists).
struct Presence : ::testing::TestWithParam<dialect> {
    test_server server{GetParam()};
    std::unique_ptr<session> alice;
    std::unique_ptr<session> bob;

    void SetUp() override {
        server.export_settings();
        alice = std::make_unique<session>("acc/a", "alice@example.com", "alice123");
        bob = std::make_unique<session>("acc/b", "bob@example.com", "bob123");
        alice->network().set_status(kel::status_online);
        ASSERT_TRUE(alice->wait_topic("kel/system/login"));
    }

    // Waits for alice's next "kel/system/status" about bob with the status.
    bool alice_sees_bob(std::int64_t status) {
        const auto uid = alice->node_integer("bob@example.com", "uid");
        return alice->wait_events([&](const std::vector<event>& all) {
            for (const event& e : all)
                if (e.topic() == "kel/system/status" && e.integer("id") == uid && e.integer("status") == status)
                    return true;
            return false;
        });
    }
};

TEST_P(Presence, AContactsStatusReachesTheStoreAndTheHost) {
    bob->network().set_status(kel::status_away);
    ASSERT_TRUE(alice_sees_bob(kel::status_away));
    EXPECT_EQ(alice->node_integer("bob@example.com", "status"), kel::status_away);
    EXPECT_EQ(alice->node_text("bob@example.com", "alias"), "Bob the Builder");
    const std::vector<event> reports = alice->events("kel/system/status");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().keys(), (std::vector<std::string>{"event", "id", "status"}));

    bob->network().set_status(kel::status_busy);
    ASSERT_TRUE(alice_sees_bob(kel::status_busy));
    EXPECT_EQ(alice->node_integer("bob@example.com", "status"), kel::status_busy);

    bob->network().set_status(kel::status_offline);
    ASSERT_TRUE(alice_sees_bob(kel::status_offline));
    EXPECT_EQ(alice->node_integer("bob@example.com", "status"), kel::status_offline);
}

// The user's own status: sent on request, confirmed by the server into get_status and the self
// node, without an event. A code the host does not define goes out as online.
TEST_P(Presence, OwnStatusFollowsTheServersConfirmation) {
    const struct {
        std::int32_t requested;
        std::int32_t confirmed;
    } rows[] = {{kel::status_away, kel::status_away},
                {kel::status_busy, kel::status_busy},
                {kel::status_invisible, kel::status_invisible},
                {7, kel::status_online}};
    for (const auto& row : rows) {
        alice->network().set_status(row.requested);
        EXPECT_TRUE(eventually([&] { return alice->status() == row.confirmed; })) << row.requested;
        EXPECT_TRUE(eventually([&] { return alice->self_integer("status") == row.confirmed; })) << row.requested;
    }
    EXPECT_EQ(alice->events("kel/system/status").size(), 0u);
    EXPECT_EQ(alice->events("kel/system/login").size(), 1u);
}

// Personal messages both ways, byte for byte; get_whatsup answers the one set, and it is sent
// again after the next sign-in.
TEST_P(Presence, PersonalMessagesTravelBothWays) {
    bob->network().set_status(kel::status_online);
    ASSERT_TRUE(bob->wait_topic("kel/system/login"));

    const std::string from_alice = "gone fishing \xC3\xA9\xE2\x82\xAC";
    mslm::host_string text(from_alice.c_str());
    alice->network().set_whatsup(text.address());
    EXPECT_TRUE(eventually([&] { return alice->whatsup() == from_alice; }));
    EXPECT_TRUE(eventually([&] { return bob->node_text("alice@example.com", "whatsup") == from_alice; }));
    const auto alice_uid = bob->node_integer("alice@example.com", "uid");
    EXPECT_TRUE(bob->wait_events([&](const std::vector<event>& all) {
        for (const event& e : all)
            if (e.topic() == "kel/contact/profile" && e.integer("id") == alice_uid && e.keys().size() == 2)
                return true;
        return false;
    }));

    const std::string from_bob = "building & <fixing>";
    mslm::host_string other(from_bob.c_str());
    bob->network().set_whatsup(other.address());
    EXPECT_TRUE(eventually([&] { return alice->node_text("bob@example.com", "whatsup") == from_bob; }));

    // Signed out and in again: bob hears alice's message once more.
    alice->network().set_status(kel::status_offline);
    ASSERT_TRUE(alice->wait_topic("kel/system/logout"));
    kel::contact_node* node = bob->contacts().find_by_unique_id(bob->unique_id("alice@example.com"));
    ASSERT_NE(node, nullptr);
    node->fields().set_string("whatsup", "", 0);
    node->release();
    alice->network().set_status(kel::status_online);
    ASSERT_TRUE(alice->wait_topic("kel/system/login", 2));
    EXPECT_TRUE(eventually([&] { return bob->node_text("alice@example.com", "whatsup") == from_alice; }));
}

INSTANTIATE_TEST_SUITE_P(Dialects, Presence, every_dialect, dialect_name);

} // namespace
} // namespace e2e
