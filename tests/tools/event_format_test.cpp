#include "event_format.h"

#include "kel/record.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using mslm_chat::contact_view;
using mslm_chat::field_list;
using mslm_chat::format_event;

// Contacts by uid, as the contact store would answer.
class table_lookup final : public mslm_chat::contact_lookup {
public:
    explicit table_lookup(std::map<std::int64_t, contact_view> contacts)
        : contacts_(std::move(contacts)) {}
    std::optional<contact_view> by_uid(std::int64_t uid) const override {
        const auto found = contacts_.find(uid);
        if (found == contacts_.end())
            return std::nullopt;
        return found->second;
    }
    std::size_t count() const override { return contacts_.size(); }

private:
    std::map<std::int64_t, contact_view> contacts_;
};

field_list event(const std::string& topic, field_list rest = {}) {
    field_list fields = {{"event", topic}};
    fields.insert(fields.end(), rest.begin(), rest.end());
    return fields;
}

TEST(EventFormat, NamesContactsBySignInName) {
    const table_lookup contacts({
        {1, {"bob@example.com", "Bob the Builder", "Building things", 1}},
        {2, {"carol@example.com", "Carol", "", 0}},
        {3, {"eve@example.com", "Eve", "\x1b[2Jgotcha", 1}},
    });
    struct format_case {
        field_list event;
        std::string line;
    };
    const std::string name = "alice@example.com";
    const format_case cases[] = {
        {event("kel/system/login", {{"code", std::int64_t{0}}}),
         "signed in as alice@example.com"},
        {event("kel/system/logout"), "signed out"},
        {event("kel/contact/roster"), "contact list received: 3 contacts"},
        {event("kel/system/status", {{"id", std::int64_t{1}}, {"status", std::int64_t{1}}}),
         "bob@example.com is now online"},
        {event("kel/system/status", {{"id", std::int64_t{1}}, {"status", std::int64_t{2}}}),
         "bob@example.com is now away"},
        {event("kel/system/status", {{"id", std::int64_t{2}}, {"status", std::int64_t{3}}}),
         "carol@example.com is now busy"},
        {event("kel/system/status", {{"id", std::int64_t{2}}, {"status", std::int64_t{4}}}),
         "carol@example.com is now invisible"},
        {event("kel/system/status", {{"id", std::int64_t{1}}, {"status", std::int64_t{0}}}),
         "bob@example.com is now offline"},
        {event("kel/system/status", {{"id", std::int64_t{1}}, {"status", std::int64_t{9}}}),
         "bob@example.com is now status 9"},
        {event("kel/system/status", {{"id", std::int64_t{0}}, {"status", std::int64_t{1}}}),
         "unknown contact (id 0) is now online"},
        {event("kel/contact/profile", {{"id", std::int64_t{1}}}),
         "bob@example.com's personal message: Building things"},
        {event("kel/contact/profile", {{"id", std::int64_t{2}}}),
         "carol@example.com has no personal message"},
        {event("kel/contact/profile", {{"id", std::int64_t{3}}}),
         "eve@example.com's personal message: \\x1B[2Jgotcha"},
        {event("kel/contact/profile", {{"id", std::int64_t{44}}}),
         "unknown contact (id 44) changed their profile"},
        {event("kel/chat/recv_msg", {{"id", std::int64_t{1}}, {"msg", std::string("Hi Alice")},
                                     {"tag", std::int64_t{0}}, {"session_id", std::int64_t{5}}}),
         "bob@example.com: Hi Alice"},
        {event("kel/chat/recv_msg", {{"id", std::int64_t{1}}, {"msg", std::string("a\nb\x1b")},
                                     {"tag", std::int64_t{3}}, {"session_id", std::int64_t{5}}}),
         "bob@example.com: a\\nb\\x1B"},
        {event("kel/chat/recv_msg", {{"id", std::int64_t{1}}, {"msg", std::string()},
                                     {"tag", std::int64_t{0}}, {"session_id", std::int64_t{5}}}),
         "bob@example.com: "},
        {event("kel/chat/typing", {{"id", std::int64_t{2}}, {"stat", std::int64_t{1}},
                                   {"tag", std::int64_t{0}}, {"session_id", std::int64_t{5}}}),
         "carol@example.com is typing..."},
        {event("kel/chat/buzz", {{"id", std::int64_t{1}}, {"tag", std::int64_t{0}},
                                 {"session_id", std::int64_t{5}}}),
         "bob@example.com sent you a nudge"},
        {event("kel/other/thing", {{"n", std::int64_t{4}}, {"s", std::string("x\ty")}}),
         "event kel/other/thing n=4 s=\"x\\ty\""},
        {field_list{{"n", std::int64_t{1}}}, "event (no topic) n=1"},
    };
    for (const format_case& c : cases)
        EXPECT_EQ(format_event(c.event, contacts, name), c.line);
}

TEST(EventFormat, ContactLines) {
    EXPECT_EQ(mslm_chat::format_contact({"bob@example.com", "Bob the Builder", "Busy", 2}),
              "bob@example.com - away - Bob the Builder - \"Busy\"");
    EXPECT_EQ(mslm_chat::format_contact({"dave@example.com", "dave@example.com", "", 0}),
              "dave@example.com - offline");
    EXPECT_EQ(mslm_chat::format_contact({"x@example.com", "X\x1b", "", 1}),
              "x@example.com - online - X\\x1B");
}

TEST(RecordFields, ReadsEveryKeyOfAHostRecordInOrder) {
    kel::data_t* record = kel::create_data();
    record->set_string("event", "kel/chat/buzz", 0);
    record->set_int("id", 3, 0);
    record->set_int("tag", -1, 0);
    record->set_string("event", "kel/chat/typing", 0);  // rewriting keeps the key's place
    const field_list fields = mslm_chat::read_fields(*record);
    record->release();
    const field_list expected = {{"event", std::string("kel/chat/typing")},
                                 {"id", std::int64_t{3}},
                                 {"tag", std::int64_t{-1}}};
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(mslm_chat::view_of({{"name", std::string("a@b.c")}, {"status", std::int64_t{2}}})
                  .status,
              2);
}

} // namespace
