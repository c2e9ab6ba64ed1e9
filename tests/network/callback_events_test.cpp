/*
 * These tests call the network object's presence and contact-list callbacks directly, as the
 * messaging library would, then check the host's contact nodes and the events handed to its
 * subscriber. The fixture creates a plugin, an account "acc/1" and a network on the host, and no
 * sign-in takes place. The subscriber copies each event's fields under a mutex, and taken_events
 * drains that list, so each check sees only the events since the last drain. Contact nodes are
 * looked up by the unique id email + "/acc/1/mslm", the same form add_contact writes.
 */
#include "host/network.h"
#include "kel/network_host.h"
#include "kel/record.h"
#include "network/cnetwork.h"
#include "plugin/cplugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The presence and contact-list callbacks called the way the library calls them, on an idle
// network object (no sign-in, so its worker only waits), for account "acc/1".
struct CallbackEvents : ::testing::Test {
    kel::network_host host;
    // Created with new and ended with release in the destructor, never deleted.
    mslm::cplugin* plugin = new mslm::cplugin();
    kel::iaccount_msn* account = nullptr;
    kel::inetwork_msn* network = nullptr;
    std::mutex lock;
    // Each event is stored as its key/value pairs in the record's key order, so comparisons depend
    // on that order.
    std::vector<std::vector<std::pair<std::string, kel::record::field_value>>> events;

    CallbackEvents() {
        // The dynamic_cast to a reference throws std::bad_cast for an event that is not a record.
        // The copy is made outside the lock, and only the append is guarded.
        host.set_subscriber([this](kel::data_t& event) {
            auto& fields = dynamic_cast<kel::record&>(event);
            std::vector<std::pair<std::string, kel::record::field_value>> copy;
            for (const std::string& key : fields.keys())
                copy.emplace_back(key, *fields.find(key));
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(std::move(copy));
        });
        // EXPECT rather than ASSERT, since a constructor cannot use ASSERT; a nonzero result
        // leaves account or network null.
        EXPECT_EQ(plugin->create_account("acc/1", &account), 0);
        EXPECT_EQ(plugin->create_network(account, &host, &network), 0);
    }
    // Releases run in the reverse order of creation: network, then account, then plugin.
    ~CallbackEvents() override {
        network->release();
        account->release();
        plugin->release();
    }

    // The static_cast reaches the callback methods that the interface does not show; it holds only
    // while the network object really is an mslm::cnetwork.
    mslm::cnetwork& net() { return static_cast<mslm::cnetwork&>(*network); }

    // A contact node as an earlier import leaves it; returns its "uid".
    std::int64_t add_contact(const std::string& email, const std::string& alias = "") {
        // A fresh node gets its unique id, and gets an alias only when one is given. Its uid is
        // read after it is added to the store.
        kel::icontact* node = nullptr;
        host.contacts().create(&node);
        node->data()->set_string("unique_id", (email + "/acc/1/mslm").c_str(), 0);
        if (!alias.empty())
            node->data()->set_string("alias", alias.c_str(), 0);
        host.contacts().add(node);
        const std::int64_t uid = node->data()->get_int("uid", 0, nullptr);
        // The store holds its own reference after add, so the local one is released.
        node->release();
        return uid;
    }
    std::optional<kel::record::field_value> node_field(const std::string& email, const std::string& key) {
        // Returns nullopt when no node has that unique id. Otherwise it returns whatever find
        // gives, which may itself be empty when the field is missing, and releases the node after
        // reading.
        kel::contact_node* node = host.contacts().find_by_unique_id(email + "/acc/1/mslm");
        if (!node)
            return std::nullopt;
        auto value = node->fields().find(key);
        node->release();
        return value;
    }
    std::optional<kel::record::field_value> self_field(const std::string& key) {
        // Same as node_field, but for the self node; nullopt when none has been set.
        kel::contact_node* node = host.contacts().self();
        if (!node)
            return std::nullopt;
        auto value = node->fields().find(key);
        node->release();
        return value;
    }
    std::vector<std::vector<std::pair<std::string, kel::record::field_value>>> taken_events() {
        std::lock_guard<std::mutex> guard(lock);
        // std::exchange hands back the collected events and leaves an empty list under the same
        // lock.
        return std::exchange(events, {});
    }
};

using value = kel::record::field_value;
using fields = std::vector<std::pair<std::string, value>>;

TEST_F(CallbackEvents, ContactStatusReportsWriteTheNodeAndPostStatus) {
    // Be-right-back maps to 3, idle, away, on-the-phone and out-to-lunch to 2, invisible to 4 and
    // available to 1. Each report also writes its friendly name as the alias, so the last row's
    // empty name clears it.
    const struct {
        MSN::BuddyStatus reported;
        const char* friendly;
        std::int64_t status;
    } rows[] = {{MSN::STATUS_BERIGHTBACK, "Bob", 3}, {MSN::STATUS_IDLE, "Bob", 2},
                {MSN::STATUS_AWAY, "Bob", 2},        {MSN::STATUS_ONTHEPHONE, "Bob", 2},
                {MSN::STATUS_OUTTOLUNCH, "Bob", 2},  {MSN::STATUS_INVISIBLE, "Bob", 4},
                {MSN::STATUS_AVAILABLE, "", 1}};
    // The starting alias is overwritten by the first report.
    const std::int64_t uid = add_contact("bob@example.com", "old alias");
    for (const auto& row : rows) {
        // Each report must post exactly one status event, carrying the node's uid and the mapped
        // status.
        net().buddyChangedStatus(nullptr, MSN::Passport("bob@example.com"), row.friendly, row.reported, 0, "");
        EXPECT_EQ(node_field("bob@example.com", "alias"), value(std::string(row.friendly))) << row.reported;
        EXPECT_EQ(node_field("bob@example.com", "status"), value(row.status)) << row.reported;
        const std::vector<fields> expected{{{"event", value(std::string("kel/system/status"))},
                                            {"id", value(uid)},
                                            {"status", value(row.status)}}};
        EXPECT_EQ(taken_events(), expected) << row.reported;
    }
}

TEST_F(CallbackEvents, OfflineAndPersonalMessageReports) {
    const std::int64_t uid = add_contact("bob@example.com");
    // Going offline writes status 0 and posts a status event like any other status report.
    net().buddyOffline(nullptr, MSN::Passport("bob@example.com"));
    EXPECT_EQ(node_field("bob@example.com", "status"), value(std::int64_t{0}));

    MSN::personalInfo info;
    info.PSM = "on holiday \xE2\x9B\xB1";
    // A personal message is written to "whatsup" and posts a profile event carrying only the uid.
    // An empty message writes an empty string rather than removing the field, and still posts the
    // event.
    net().buddyChangedPersonalInfo(nullptr, MSN::Passport("bob@example.com"), info);
    EXPECT_EQ(node_field("bob@example.com", "whatsup"), value(info.PSM));
    info.PSM.clear();
    net().buddyChangedPersonalInfo(nullptr, MSN::Passport("bob@example.com"), info);
    EXPECT_EQ(node_field("bob@example.com", "whatsup"), value(std::string()));

    const fields profile{{"event", value(std::string("kel/contact/profile"))}, {"id", value(uid)}};
    EXPECT_EQ(taken_events(), (std::vector<fields>{{{"event", value(std::string("kel/system/status"))},
                                                     {"id", value(uid)},
                                                     {"status", value(std::int64_t{0})}},
                                                    profile,
                                                    profile}));
}

TEST_F(CallbackEvents, ReportsAboutUnknownContactsChangeNothing) {
    MSN::personalInfo info;
    info.PSM = "hello";
    // None of these reports may create a node for an unknown passport or post any event.
    net().buddyChangedStatus(nullptr, MSN::Passport("nobody@example.com"), "X", MSN::STATUS_AWAY, 0, "");
    net().buddyOffline(nullptr, MSN::Passport("nobody@example.com"));
    net().buddyChangedPersonalInfo(nullptr, MSN::Passport("nobody@example.com"), info);
    EXPECT_TRUE(taken_events().empty());
    EXPECT_TRUE(host.contacts().nodes().empty());
}

TEST_F(CallbackEvents, OwnConfirmedStatusAndFriendlyNameReachTheSelfNodeWithoutEvents) {
    kel::icontact* self = nullptr;
    host.contacts().create(&self);
    host.contacts().add(self);
    host.contacts().set_self(self);
    // The store keeps the self node after add and set_self, so the local reference is released.
    self->release();

    // Idle is reported to the host as status_away, through get_status and in the self node's
    // status field alike.
    net().changedStatus(nullptr, MSN::STATUS_IDLE);
    std::int32_t status = -1;
    network->get_status(&status);
    EXPECT_EQ(status, kel::status_away);
    EXPECT_EQ(self_field("status"), value(std::int64_t{kel::status_away}));

    net().gotFriendlyName(nullptr, "Alice \xC4\x8C");
    EXPECT_EQ(self_field("alias"), value(std::string("Alice \xC4\x8C")));
    // No name known: the alias shows the sign-in name, the self node's "name".
    net().gotFriendlyName(nullptr, "");
    EXPECT_EQ(self_field("alias"), value(std::string()));
    // self() returns a referenced node, released once its sign-in name is set.
    self = host.contacts().self();
    self->data()->set_string("name", "alice@example.com", 0);
    self->release();
    net().gotFriendlyName(nullptr, "");
    EXPECT_EQ(self_field("alias"), value(std::string("alice@example.com")));
    net().gotFriendlyName(nullptr, "Alice");
    EXPECT_EQ(self_field("alias"), value(std::string("Alice")));
    // Changes to the user's own status and name are written straight to the self node and post no
    // events.
    EXPECT_TRUE(taken_events().empty());
}

// Only contacts on the allow list get nodes. A known node keeps "network" and "unique_id", and
// its "alias" when the list gives no friendly name; a new node without a friendly name has no
// "alias". Every node shows offline until this session's presence says otherwise.
TEST_F(CallbackEvents, ImportMakesNodesForTheAllowListOnly) {
    add_contact("known@example.com", "kept alias");
    kel::contact_node* known = host.contacts().find_by_unique_id("known@example.com/acc/1/mslm");
    // The known node starts as busy, so that the import can be seen resetting it to offline.
    known->fields().set_int("status", kel::status_busy, 0);
    known->release();

    // Only rows that include LST_AL get a node; the address-book, block, reverse and pending lists
    // alone give none.
    const struct {
        const char* email;
        const char* friendly;
        unsigned int lists;
        bool node;
    } rows[] = {{"both@example.com", "Both", MSN::LST_AB | MSN::LST_AL, true},
                {"allow@example.com", "", MSN::LST_AL, true},
                {"known@example.com", "", MSN::LST_AL | MSN::LST_RL, true},
                {"forward@example.com", "Fwd", MSN::LST_AB, false},
                {"block@example.com", "Blk", MSN::LST_BL, false},
                {"reverse@example.com", "Rev", MSN::LST_RL, false},
                {"pending@example.com", "Pen", MSN::LST_PL, false}};
    // The buddies are allocated with new and handed to the list by raw pointer.
    auto lists = std::make_unique<MSN::ListSyncInfo>("0");
    for (const auto& row : rows) {
        auto* buddy = new MSN::Buddy(MSN::Passport(row.email), row.friendly);
        buddy->lists = row.lists;
        lists->contactList[row.email] = buddy;
    }
    net().gotBuddyListInfo(nullptr, lists.get());

    for (const auto& row : rows) {
        EXPECT_EQ(node_field(row.email, "name").has_value(), row.node) << row.email;
        if (!row.node)
            continue;
        // On every node the import makes or updates, "name", "account" and "id" all hold the
        // e-mail address.
        for (const char* key : {"name", "account", "id"})
            EXPECT_EQ(node_field(row.email, key), value(std::string(row.email))) << row.email << " " << key;
        EXPECT_EQ(node_field(row.email, "unique_id"), value(std::string(row.email) + "/acc/1/mslm"));
    }
    EXPECT_EQ(node_field("both@example.com", "alias"), value(std::string("Both")));
    // Only a newly made node gets "network"; the known node keeps none. The value is compared as
    // the test gives it.
    EXPECT_EQ(node_field("both@example.com", "network"), value(std::int64_t{0x6D736C6D}));
    EXPECT_EQ(node_field("both@example.com", "status"), value(std::int64_t{0}));
    EXPECT_FALSE(node_field("allow@example.com", "alias").has_value());
    EXPECT_EQ(node_field("known@example.com", "alias"), value(std::string("kept alias")));
    EXPECT_EQ(node_field("known@example.com", "status"), value(std::int64_t{kel::status_offline}));
    EXPECT_FALSE(node_field("known@example.com", "network").has_value());
    // The whole import posts a single roster event, with no field besides its name.
    EXPECT_EQ(taken_events(), (std::vector<fields>{{{"event", value(std::string("kel/contact/roster"))}}}));
}

// A sign-in shows the presence of its own session only: the contacts an earlier session showed
// online (also one that has left the lists since) show offline from the import on, until this
// session reports them; the host learns of it with the roster.
TEST_F(CallbackEvents, ASignInShowsOnlyTheSessionsOwnPresence) {
    // Each imported buddy is on the address book and the allow list, with no friendly name.
    const auto import = [this](const std::vector<std::string>& allowed) {
        MSN::ListSyncInfo lists("0");
        for (const std::string& email : allowed) {
            auto* buddy = new MSN::Buddy(MSN::Passport(email), "");
            buddy->lists = MSN::LST_AB | MSN::LST_AL;
            lists.contactList[email] = buddy;
        }
        net().gotBuddyListInfo(nullptr, &lists);
    };
    // This node is never imported, so it stays from before without being on the lists.
    add_contact("gone@example.com");  // a node from a time it was on the lists
    import({"bob@example.com", "carol@example.com", "dave@example.com"});
    // Bob, carol and the node no longer listed are shown away, and carol then goes offline, before
    // the events are drained.
    for (const char* email : {"bob@example.com", "carol@example.com", "gone@example.com"})
        net().buddyChangedStatus(nullptr, MSN::Passport(email), "", MSN::STATUS_AWAY, 0, "");
    net().buddyOffline(nullptr, MSN::Passport("carol@example.com"));
    taken_events();

    import({"bob@example.com", "carol@example.com", "dave@example.com"});
    // After the second import, every one of these nodes shows offline: those an earlier session
    // showed away, the one that has left the lists, and dave, who never reported.
    for (const char* email : {"bob@example.com", "carol@example.com", "dave@example.com", "gone@example.com"})
        EXPECT_EQ(node_field(email, "status"), value(std::int64_t{kel::status_offline})) << email;
    EXPECT_EQ(taken_events(), (std::vector<fields>{{{"event", value(std::string("kel/contact/roster"))}}}));

    // A report made after the import applies as usual, while bob, who has not reported again,
    // stays offline.
    net().buddyChangedStatus(nullptr, MSN::Passport("dave@example.com"), "", MSN::STATUS_BUSY, 0, "");
    EXPECT_EQ(node_field("dave@example.com", "status"), value(std::int64_t{kel::status_busy}));
    EXPECT_EQ(node_field("bob@example.com", "status"), value(std::int64_t{kel::status_offline}));
}

TEST_F(CallbackEvents, AnEmptyListStillPostsTheRoster) {
    MSN::ListSyncInfo lists("0");
    // The roster event is posted even when the list has no contacts.
    net().gotBuddyListInfo(nullptr, &lists);
    EXPECT_EQ(taken_events(), (std::vector<fields>{{{"event", value(std::string("kel/contact/roster"))}}}));
}

} // namespace
