/*
 * Checks how outbox pairs each sent or failed outcome event with a queued text. Texts are added
 * with a contact uid, tag and session id. settle reads an outcome's event, id, tag, session_id and
 * offline fields, removes the matching text and reports it as sent, stored or failed. Events of
 * other topics, unknown contacts or missing fields return nothing and leave the queue untouched.
 */
#include "outbox.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::field_list;
using mslm_chat::outbox;
using result = outbox::result;

// offline defaults to 0; an offline of 1 on a sent event is what turns the outcome into stored
// rather than sent.
field_list outcome_event(const std::string& topic, std::int64_t uid, std::int64_t tag,
                         std::int64_t session_id, std::int64_t offline = 0) {
    return {{"event", topic},
            {"id", uid},
            {"tag", tag},
            {"session_id", session_id},
            {"offline", offline}};
}

outbox::text text(std::int64_t uid, std::int32_t tag, std::int32_t session_id,
                  const std::string& body) {
    return {uid, "contact" + std::to_string(uid) + "@example.com", tag, session_id, body};
}

// Each outcome answers the oldest text of that contact's conversation, whatever the other
// contacts' outcomes do in between.
TEST(Outbox, OutcomesAnswerEachContactsTextsInOrder) {
    outbox box;
    box.add(text(1, 1, 0, "bob 1"));
    box.add(text(2, 2, 0, "carol 1"));
    box.add(text(1, 1, 0, "bob 2"));
    box.add(text(1, 1, 0, "bob 3"));
    box.add(text(2, 2, 0, "carol 2"));

    struct step {
        field_list event;
        result what;
        std::string body;
    };
    // Carol's failure answers "carol 1" although Bob's texts were added first, and the sent event
    // with offline 1 answers "bob 2" as stored.
    const step steps[] = {
        {outcome_event("kel/chat/failed", 2, 2, 0), result::failed, "carol 1"},
        {outcome_event("kel/chat/sent", 1, 1, 44), result::sent, "bob 1"},
        {outcome_event("kel/chat/sent", 1, 1, 0, 1), result::stored, "bob 2"},
        {outcome_event("kel/chat/sent", 2, 2, 45), result::sent, "carol 2"},
        {outcome_event("kel/chat/failed", 1, 1, 44), result::failed, "bob 3"},
    };
    for (const step& s : steps) {
        const std::optional<outbox::outcome> answer = box.settle(s.event);
        ASSERT_TRUE(answer) << s.body;
        EXPECT_EQ(answer->what, s.what) << s.body;
        EXPECT_EQ(answer->settled.body, s.body);
    }
    EXPECT_TRUE(box.empty());
    EXPECT_FALSE(box.settle(outcome_event("kel/chat/sent", 1, 1, 44)));
}

// Texts to one contact in two conversations (alone, and in a group) are answered per
// conversation: by tag, or by the session id when the tag differs.
TEST(Outbox, OutcomesPreferTheSameConversation) {
    outbox box;
    box.add(text(1, 3, 0, "alone"));
    box.add(text(1, 7, 9, "group 1"));
    box.add(text(1, 7, 9, "group 2"));

    EXPECT_EQ(box.settle(outcome_event("kel/chat/sent", 1, 7, 9))->settled.body, "group 1");
    // Tag 0 matches no queued text, so session id 9 picks the oldest remaining group text.
    EXPECT_EQ(box.settle(outcome_event("kel/chat/sent", 1, 0, 9))->settled.body, "group 2");
    // Neither tag nor session known: the contact's oldest.
    box.add(text(1, 7, 9, "group 3"));
    // Tag 5 and session 12 match nothing, so the contact's oldest text, "alone", is answered and
    // "group 3" stays queued.
    EXPECT_EQ(box.settle(outcome_event("kel/chat/sent", 1, 5, 12))->settled.body, "alone");
    EXPECT_EQ(box.size(), 1u);
}

TEST(Outbox, OtherEventsAndOtherContactsLeaveItAlone) {
    outbox box;
    box.add(text(1, 1, 0, "first"));
    box.add(text(2, 2, 0, "second"));
    EXPECT_FALSE(box.settle(outcome_event("kel/chat/recv_msg", 1, 1, 0)));
    EXPECT_FALSE(box.settle(outcome_event("kel/chat/sent", 3, 1, 0)));
    EXPECT_FALSE(box.settle({{"event", std::string("kel/chat/sent")}}));
    const std::vector<outbox::text> left = box.take_all();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].body, "first");
    EXPECT_EQ(left[1].body, "second");
    EXPECT_EQ(left[1].contact, "contact2@example.com");
    EXPECT_TRUE(box.empty());
}

} // namespace
