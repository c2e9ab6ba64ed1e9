#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// alice's lists give one contact per combination of list bits that matters to the import.
const char* const accounts = R"({
  "alice@example.com": {"password": "alice123", "name": "Alice",
    "forward": ["bob@example.com", "fwd@example.com"],
    "allow": ["bob@example.com", "allowed@example.com"],
    "block": ["blocked@example.com"]},
  "bob@example.com": {"password": "bob123", "name": "Bob the Builder",
    "forward": ["alice@example.com"], "allow": ["alice@example.com"]}
})";

// A server of each dialect with the accounts above.
struct RosterImport : ::testing::TestWithParam<dialect> {
    test_server server{accounts, "", GetParam()};
};

TEST_P(RosterImport, NodesForTheAllowListAndListBitsForTheServer) {
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));

    const std::vector<event> rosters = alice.events("kel/contact/roster");
    ASSERT_EQ(rosters.size(), 1u);
    EXPECT_EQ(rosters[0].keys(), std::vector<std::string>{"event"});

    // On forward and allow: a node with its friendly name.
    EXPECT_EQ(alice.node_integer("bob@example.com", "network"), 0x6D736C6D);
    EXPECT_EQ(alice.node_text("bob@example.com", "unique_id"), "bob@example.com/acc/a/mslm");
    EXPECT_EQ(alice.node_text("bob@example.com", "name"), "bob@example.com");
    EXPECT_EQ(alice.node_text("bob@example.com", "account"), "bob@example.com");
    EXPECT_EQ(alice.node_text("bob@example.com", "id"), "bob@example.com");
    EXPECT_EQ(alice.node_text("bob@example.com", "alias"), "Bob the Builder");
    EXPECT_EQ(alice.node_integer("bob@example.com", "status"), 0);
    EXPECT_TRUE(alice.node_integer("bob@example.com", "uid").has_value());
    // Allow only: a node, without an alias (the membership lists carry no name).
    EXPECT_EQ(alice.node_text("allowed@example.com", "name"), "allowed@example.com");
    EXPECT_FALSE(alice.node_text("allowed@example.com", "alias").has_value());
    // Forward only, block only: no node.
    EXPECT_FALSE(alice.node_text("fwd@example.com", "name").has_value());
    EXPECT_FALSE(alice.node_text("blocked@example.com", "name").has_value());

    // The list bits the sign-in was completed with, as the server received them.
    const struct {
        const char* name;
        const char* bits;
    } uploaded[] = {{"bob", "3"}, {"allowed", "2"}, {"fwd", "1"}, {"blocked", "4"}};
    for (const auto& contact : uploaded) {
        const std::string needle = std::string(R"(<c n=\")") + contact.name + R"(\" l=\")" + contact.bits + R"(\")";
        EXPECT_EQ(server.wire_entries({"\"recv\"", "ADL", needle}).size(), 1u) << needle;
    }
}

// A second sign-in finds the nodes again: the names are written anew, nothing is duplicated, and
// "status" is what this session reports (bob, offline now, no longer shows the busy of before).
TEST_P(RosterImport, ASecondSignInRewritesNamesAndStatus) {
    server.export_settings();
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    std::vector<kel::contact_node*> first_nodes = alice.contacts().nodes();
    const auto nodes_after_first = first_nodes.size();
    for (kel::contact_node* node : first_nodes)
        node->release();

    kel::contact_node* bob = alice.contacts().find_by_unique_id(alice.unique_id("bob@example.com"));
    ASSERT_NE(bob, nullptr);
    bob->fields().set_int("status", kel::status_busy, 0);
    bob->fields().set_string("name", "stale", 0);
    const auto uid = bob->fields().int_value("uid");
    bob->release();

    alice.network().set_status(kel::status_offline);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login", 2));

    EXPECT_EQ(alice.node_integer("bob@example.com", "status"), kel::status_offline);
    EXPECT_EQ(alice.node_text("bob@example.com", "name"), "bob@example.com");
    EXPECT_EQ(alice.node_integer("bob@example.com", "uid"), uid);
    std::vector<kel::contact_node*> nodes = alice.contacts().nodes();
    EXPECT_EQ(nodes.size(), nodes_after_first);
    for (kel::contact_node* node : nodes)
        node->release();
}

INSTANTIATE_TEST_SUITE_P(Dialects, RosterImport, every_dialect, dialect_name);

} // namespace
} // namespace e2e
