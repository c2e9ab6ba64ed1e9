#include "conversation_book.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::conversation_book;

constexpr std::int64_t bob = 11;
constexpr std::int64_t carol = 12;
constexpr std::int64_t dave = 13;

TEST(ConversationBook, EachContactHasItsOwnConversationAndRepliesGoWhereItWrote) {
    conversation_book book;
    const conversation_book::target to_bob = book.private_with(bob);
    const conversation_book::target to_carol = book.private_with(carol);
    EXPECT_NE(to_bob.tag, 0);
    EXPECT_NE(to_bob.tag, to_carol.tag);
    EXPECT_EQ(to_bob.session_id, 0);
    EXPECT_EQ(book.private_with(bob).tag, to_bob.tag);

    // Bob opens a conversation (tag 0): replies go into it.
    EXPECT_FALSE(book.note(bob, 0, 500).in_group);
    EXPECT_EQ(book.private_with(bob).session_id, 500);
    EXPECT_EQ(book.private_with(bob).tag, to_bob.tag);
    // An event under another conversation's tag does not move Bob's.
    book.note(bob, to_carol.tag, 501);
    EXPECT_EQ(book.private_with(bob).session_id, 500);
    ASSERT_TRUE(book.last());
    EXPECT_EQ(book.last()->uid, bob);
    EXPECT_EQ(book.last()->group, 0);
}

TEST(ConversationBook, ASessionWithTwoContactsIsAGroupAndTheirPrivateConversationsStartAnew) {
    conversation_book book;
    const std::int32_t bob_tag = book.private_with(bob).tag;
    book.note(bob, 0, 700);
    ASSERT_EQ(book.private_with(bob).session_id, 700);

    const conversation_book::noted first = book.note(carol, 0, 700);
    ASSERT_TRUE(first.in_group);
    EXPECT_TRUE(first.new_group);
    EXPECT_EQ(first.in_group->number, 1);
    EXPECT_EQ(first.in_group->where.session_id, 700);
    EXPECT_EQ(first.in_group->members, (std::vector<std::int64_t>{bob, carol}));
    const std::int32_t group_tag = first.in_group->where.tag;

    // Writing to Bob alone no longer goes into the group's session or tag.
    const conversation_book::target to_bob = book.private_with(bob);
    EXPECT_EQ(to_bob.session_id, 0);
    EXPECT_NE(to_bob.tag, bob_tag);
    EXPECT_NE(to_bob.tag, group_tag);
    EXPECT_NE(book.private_with(carol).tag, group_tag);
    EXPECT_EQ(book.private_with(carol).session_id, 0);

    // More from the group: the same group, not new; a third member joins it.
    const conversation_book::noted again = book.note(bob, 0, 700);
    EXPECT_FALSE(again.new_group);
    ASSERT_TRUE(again.in_group);
    EXPECT_EQ(again.in_group->number, 1);
    book.note(dave, 0, 700);
    EXPECT_EQ(book.find_group(1)->members, (std::vector<std::int64_t>{bob, carol, dave}));
    EXPECT_EQ(book.find_group(1)->where.tag, group_tag);
    ASSERT_TRUE(book.last());
    EXPECT_EQ(book.last()->group, 1);

    // Bob talks to us alone again in a session of his own: a private conversation, not a group.
    EXPECT_FALSE(book.note(bob, 0, 800).in_group);
    EXPECT_EQ(book.private_with(bob).session_id, 800);
    EXPECT_EQ(book.last()->group, 0);

    // A second group gets the next number; numbers that were never given find nothing.
    book.note(carol, 0, 900);
    EXPECT_EQ(book.note(dave, 0, 900).in_group->number, 2);
    EXPECT_EQ(book.find_group(0), nullptr);
    EXPECT_EQ(book.find_group(3), nullptr);
}

// We opened the conversation with Bob (our tag) and he brought Carol in: writing to Bob alone
// must not reuse the tag the group's conversation carries.
TEST(ConversationBook, AGroupGrownFromOurOwnConversationFreesOurTag) {
    conversation_book book;
    const std::int32_t bob_tag = book.private_with(bob).tag;
    book.note(bob, bob_tag, 300);
    EXPECT_EQ(book.private_with(bob).session_id, 300);
    const conversation_book::noted grown = book.note(carol, bob_tag, 300);
    ASSERT_TRUE(grown.in_group);
    EXPECT_NE(book.private_with(bob).tag, bob_tag);
    EXPECT_EQ(book.private_with(bob).session_id, 0);
}

} // namespace
