/*
 * Tests kel::contact_store: creating and adding nodes, looking them up by unique_id through host
 * strings or find_by_unique_id, giving out uids, the self node, argument checks and concurrent
 * adds. The fixture makes the store with new and ends it with release. add_contact drops its own
 * reference after adding, so the pointers it returns are used only while the store keeps the
 * nodes. The tests expect 0 for success, 1 for not found and 3 for a bad argument.
 */
#include "kel/contact_store.h"
#include "kel/host_string.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ContactStore : ::testing::Test {
    // Reference-counted: the store is ended with release rather than delete.
    kel::contact_store* store = new kel::contact_store();
    ~ContactStore() override { store->release(); }

    // A node entered into the store under the unique id; the test keeps no reference.
    kel::icontact* add_contact(const char* unique_id) {
        kel::icontact* node = nullptr;
        EXPECT_EQ(store->create(&node), 0);
        node->data()->set_string("unique_id", unique_id, 0);
        EXPECT_EQ(store->add(node), 0);
        // After this the only reference belongs to the store; the returned pointer is used for
        // comparisons and data access while the fixture's store lives.
        node->release();
        return node;
    }
};

TEST_F(ContactStore, FindsANodeByItsUniqueId) {
    kel::icontact* alice = add_contact("alice@example.com/acc/mslm");
    add_contact("bob@example.com/acc/mslm");
    char* id = kel::new_host_string("alice@example.com/acc/mslm", 26);
    kel::icontact* found = nullptr;
    // On success find hands out a node that the test must release.
    EXPECT_EQ(store->find(&id, &found), 0);
    EXPECT_EQ(found, alice);
    found->release();
    kel::free_host_string(id);
}

TEST_F(ContactStore, FindsEveryNodeOfALargeStoreAndTheFirstOfADuplicateId) {
    std::vector<kel::icontact*> added;
    for (int i = 0; i < 2000; ++i)
        added.push_back(add_contact(("c" + std::to_string(i) + "@example.com/acc/mslm").c_str()));
    // The duplicate is added after c7, so the lookups below must return the earlier node.
    kel::icontact* duplicate = add_contact("c7@example.com/acc/mslm");
    for (int i : {0, 7, 1999}) {
        kel::contact_node* found = store->find_by_unique_id("c" + std::to_string(i) + "@example.com/acc/mslm");
        EXPECT_EQ(found, added[static_cast<std::size_t>(i)]);
        EXPECT_NE(found, duplicate);
        if (found)
            found->release();
    }
    // The ids run from c0 to c1999, so c2000 must not be found.
    EXPECT_EQ(store->find_by_unique_id("c2000@example.com/acc/mslm"), nullptr);
}

TEST_F(ContactStore, FindsANodeAddedBeforeItHadAUniqueId) {
    kel::icontact* node = nullptr;
    store->create(&node);
    EXPECT_EQ(store->add(node), 0);
    EXPECT_EQ(store->find_by_unique_id("late@example.com/acc/mslm"), nullptr);
    // The id is set only after add, yet the lookup below must still find the node.
    node->data()->set_string("unique_id", "late@example.com/acc/mslm", 0);
    kel::contact_node* found = store->find_by_unique_id("late@example.com/acc/mslm");
    EXPECT_EQ(found, node);
    if (found)
        found->release();
    // This drops the reference that create gave the test; the store keeps its own.
    node->release();
}

TEST_F(ContactStore, AnAbsentNodeAnswersOneAndLeavesOutAlone) {
    add_contact("alice@example.com/acc/mslm");
    // A prefix of a stored id (21 characters, without "/mslm") must not match.
    char* id = kel::new_host_string("alice@example.com/acc", 21);
    // The sentinel is never dereferenced; it only shows that find leaves the output alone when
    // nothing is found.
    auto* sentinel = reinterpret_cast<kel::icontact*>(0x1);
    kel::icontact* found = sentinel;
    EXPECT_EQ(store->find(&id, &found), 1);
    EXPECT_EQ(found, sentinel);
    kel::free_host_string(id);
}

TEST_F(ContactStore, AddGivesEveryNodeItsOwnUidOnce) {
    kel::icontact* a = add_contact("a");
    kel::icontact* b = add_contact("b");
    const auto uid_a = a->data()->get_int("uid", 0, nullptr);
    const auto uid_b = b->data()->get_int("uid", 0, nullptr);
    EXPECT_NE(uid_a, 0);
    EXPECT_NE(uid_b, 0);
    EXPECT_NE(uid_a, uid_b);
    // Adding a node a second time keeps its uid, and nodes() still counts two entries.
    EXPECT_EQ(store->add(a), 0);
    EXPECT_EQ(a->data()->get_int("uid", 0, nullptr), uid_a);
    const std::vector<kel::contact_node*> nodes = store->nodes();
    EXPECT_EQ(nodes.size(), 2u);
    for (auto* node : nodes)
        node->release();
}

TEST_F(ContactStore, SelfIsTheNodeLastSet) {
    kel::icontact* out = nullptr;
    // Before any set_self, get_self answers 1 and sets the output to null.
    EXPECT_EQ(store->get_self(&out), 1);
    EXPECT_EQ(out, nullptr);
    kel::icontact* me = add_contact("me/acc/mslm");
    EXPECT_EQ(store->set_self(me), 0);
    ASSERT_EQ(store->get_self(&out), 0);
    EXPECT_EQ(out, me);
    out->release();
    // self() also returns a node that the caller must release.
    kel::contact_node* self = store->self();
    EXPECT_EQ(self, me);
    self->release();
}

TEST_F(ContactStore, FindsTheSelfNodeEvenWhenItWasNotAdded) {
    kel::icontact* me = nullptr;
    store->create(&me);
    me->data()->set_string("unique_id", "me/acc/mslm", 0);
    // The node was never added. After the test's own reference is released, only set_self keeps it
    // alive, and lookup must find it all the same.
    store->set_self(me);
    me->release();
    kel::contact_node* found = store->find_by_unique_id("me/acc/mslm");
    EXPECT_EQ(found, me);
    found->release();
}

TEST_F(ContactStore, RejectsBadArguments) {
    kel::icontact* out = nullptr;
    char* null_id = nullptr;
    // Both a null id and a null pointer to the id are rejected with 3.
    EXPECT_EQ(store->find(&null_id, &out), 3);
    EXPECT_EQ(store->find(nullptr, &out), 3);
    EXPECT_EQ(store->add(nullptr), 3);
    EXPECT_EQ(store->set_self(nullptr), 3);
    EXPECT_EQ(store->create(nullptr), 3);
    EXPECT_EQ(store->get_self(nullptr), 3);
}

TEST_F(ContactStore, ConcurrentAddsGetDistinctUids) {
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([this] {
            for (int i = 0; i < 100; ++i)
                add_contact("x");
        });
    for (auto& a : adders)
        a.join();
    std::set<std::int64_t> uids;
    for (auto* node : store->nodes()) {
        uids.insert(node->data()->get_int("uid", 0, nullptr));
        node->release();
    }
    EXPECT_EQ(uids.size(), 400u);
}

} // namespace
