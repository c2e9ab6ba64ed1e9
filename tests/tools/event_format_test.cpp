/*
 * Checks the text formatting of host events and contacts against exact expected lines, with an
 * in-memory contact table standing in for the contact store. Each test builds field lists or
 * contact views, passes them to the formatting functions (with an event_context where one is
 * needed) and compares the result string by string. The table and names tests loop over arrays of
 * cases, so a new case is one more row. Control bytes in names, messages and personal messages are
 * expected back as visible backslash escapes, never as raw bytes.
 */
#include "event_format.h"

#include "kel/record.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using mslm_chat::contact_view;
using mslm_chat::event_context;
using mslm_chat::field_list;
using mslm_chat::format_event;

// Contacts by uid, as the contact store would answer.
class table_lookup final : public mslm_chat::contact_lookup {
public:
    // Takes the map by value and moves it in, so the table owns its contacts for the lookup's
    // whole lifetime.
    explicit table_lookup(std::map<std::int64_t, contact_view> contacts)
        : contacts_(std::move(contacts)) {}
    // Returns a copy with shown set to the sign-in name, so the expected lines in these tests name
    // contacts by address; an unknown uid gives nullopt, which the formatter prints as "unknown
    // contact (id N)".
    std::optional<contact_view> by_uid(std::int64_t uid) const override {
        const auto found = contacts_.find(uid);
        if (found == contacts_.end())
            return std::nullopt;
        contact_view view = found->second;
        view.shown = view.name;  // by sign-in name, as the directory does for these contacts
        return view;
    }
    // Counts every entry in the table; the roster line reads it, so three entries give "contact
    // list received: 3 contacts".
    std::size_t count() const override { return contacts_.size(); }

private:
    std::map<std::int64_t, contact_view> contacts_;
};

// Builds a field list whose first entry is event=topic, followed by rest in the given order; the
// formatter finds the topic under that key, and a list without it prints "(no topic)".
field_list event(const std::string& topic, field_list rest = {}) {
    field_list fields = {{"event", topic}};
    fields.insert(fields.end(), rest.begin(), rest.end());
    return fields;
}

TEST(EventFormat, Table) {
    // Contact 1 has a personal message and status 1, contact 2 has none and status 0, and contact
    // 3's personal message carries an escape byte that must come back escaped.
    const table_lookup contacts({
        {1, {"bob@example.com", "Bob the Builder", "Building things", 1}},
        {2, {"carol@example.com", "Carol", "", 0}},
        {3, {"eve@example.com", "Eve", "\x1b[2Jgotcha", 1}},
    });
    struct format_case {
        field_list event;
        std::string line;
    };
    // The sign-in name, an empty group prefix and empty offline clock text, so none of these lines
    // carries a bracketed lead-in.
    const event_context context{"alice@example.com", "", ""};
    // Status numbers read 0 offline, 1 online, 2 away, 3 busy, 4 invisible, and any other is
    // printed as "status N". An event with an unknown topic prints its fields as key=value,
    // integers bare and strings quoted and escaped.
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
        EXPECT_EQ(format_event(c.event, contacts, context), c.line);
}

// The context's second field is put in front of the line exactly as given, and its third, when not
// empty, becomes the time inside the offline marker.
TEST(EventFormat, GroupsAndOfflineMessages) {
    const table_lookup contacts({{1, {"bob@example.com", "Bob", "", 1}}});
    const field_list in_group = event("kel/chat/recv_msg", {{"id", std::int64_t{1}},
                                                            {"msg", std::string("hi all")},
                                                            {"tag", std::int64_t{0}},
                                                            {"session_id", std::int64_t{9}}});
    // The prefix ends in a space because it is joined to the line with nothing added between them.
    EXPECT_EQ(format_event(in_group, contacts, {"alice@example.com", "[Bob, Carol] ", ""}),
              "[Bob, Carol] bob@example.com: hi all");
    // A nudge with no tag or session still gets the prefix, so the prefix comes from the context
    // alone.
    EXPECT_EQ(format_event(event("kel/chat/buzz", {{"id", std::int64_t{1}}}), contacts,
                           {"alice@example.com", "[Bob, Carol] ", ""}),
              "[Bob, Carol] bob@example.com sent you a nudge");
    // An offline message says when the server got it, whatever conversation is named.
    const field_list offline = event("kel/chat/recv_msg", {{"id", std::int64_t{1}},
                                                          {"msg", std::string("later\n!")},
                                                          {"tag", std::int64_t{0}},
                                                          {"session_id", std::int64_t{0}},
                                                          {"offline", std::int64_t{1}},
                                                          {"time", std::int64_t{1700000000}}});
    // The offline flag decides the lead-in whatever tag or session is named: the line starts
    // "[offline, 14:03] " with the context's clock text, and the newline in the body is escaped.
    EXPECT_EQ(format_event(offline, contacts, {"alice@example.com", "", "14:03"}),
              "[offline, 14:03] bob@example.com: later\\n!");
    // With empty clock text the marker is just "[offline]".
    EXPECT_EQ(format_event(offline, contacts, {"alice@example.com", "", ""}),
              "[offline] bob@example.com: later\\n!");
}

TEST(EventFormat, ShownNames) {
    // Each row: the contacts (sign-in name, friendly name) and how each is shown.
    struct names_case {
        // Pairs of sign-in name and friendly name, in the order passed to shown_names.
        std::vector<std::pair<std::string, std::string>> contacts;
        std::vector<std::string> shown;
    };
    const names_case cases[] = {
        {{{"bob@example.com", "Bob the Builder"}, {"carol@example.com", "Carol"}},
         {"Bob the Builder", "Carol"}},
        // No friendly name, or the sign-in name as one: the sign-in name.
        {{{"dave@example.com", ""}, {"erin@example.com", "Erin@Example.com"}},
         {"dave@example.com", "erin@example.com"}},
        // Two contacts with one name (case and spaces aside): both get their address.
        {{{"bob@example.com", "Bob"}, {"bob2@example.com", " bob "}, {"carol@example.com", "C"}},
         {"Bob (bob@example.com)", " bob  (bob2@example.com)", "C"}},
        // A name that is another contact's address, or looks like one, could pass for it.
        {{{"bob@example.com", "Bob"}, {"mallory@example.com", "bob@example.com"}},
         {"Bob", "bob@example.com (mallory@example.com)"}},
        {{{"mallory@example.com", "admin@bank.example"}},
         {"admin@bank.example (mallory@example.com)"}},
        // A name with a bidirectional control is shown escaped, and still compared as sent.
        {{{"eve@example.com", "Bob\xE2\x80\xAE"}, {"bob@example.com", "Bob"}},
         {"Bob\\u202E", "Bob"}},
    };
    // Every view gets status 1 and an empty shown field; shown_names returns one string per view,
    // in the same order.
    for (const names_case& c : cases) {
        std::vector<contact_view> views;
        for (const auto& [name, alias] : c.contacts)
            views.push_back({name, alias, "", 1, ""});
        EXPECT_EQ(mslm_chat::shown_names(views), c.shown);
    }
}

TEST(EventFormat, ContactsForReadingComeOnlineFirst) {
    std::vector<contact_view> views = {
        {"zed@example.com", "", "", 0, "zed@example.com"},
        {"amy@example.com", "", "", 0, "amy@example.com"},
        {"yan@example.com", "", "", 2, "Yan"},
        {"bea@example.com", "", "", 1, "bea@example.com"},
        {"cy@example.com", "", "", 4, "Abe"},
    };
    mslm_chat::sort_for_reading(views);
    std::vector<std::string> order;
    for (const contact_view& v : views)
        order.push_back(v.name);
    EXPECT_EQ(order, (std::vector<std::string>{"cy@example.com", "bea@example.com",
                                               "yan@example.com", "amy@example.com",
                                               "zed@example.com"}));
}

// now is 18:00 on day 122 of tm year 124; clock_text gives only hour and minute for a time on the
// same day, and the full date with the time for another day or year.
TEST(EventFormat, ClockTextAndShortenedText) {
    std::tm now{};
    now.tm_year = 124;  // 2024
    now.tm_mon = 4;
    now.tm_mday = 2;
    now.tm_yday = 122;
    now.tm_hour = 18;
    std::tm today = now;
    today.tm_hour = 14;
    today.tm_min = 3;
    EXPECT_EQ(mslm_chat::clock_text(today, now), "14:03");
    std::tm yesterday = today;
    yesterday.tm_mday = 1;
    yesterday.tm_yday = 121;
    yesterday.tm_hour = 9;
    EXPECT_EQ(mslm_chat::clock_text(yesterday, now), "2024-05-01 09:03");
    std::tm last_year = today;
    last_year.tm_year = 123;
    EXPECT_EQ(mslm_chat::clock_text(last_year, now), "2023-05-02 14:03");

    // shortened counts characters, not bytes: a text exactly at the limit is kept, while "one more
    // 11" (11 characters, limit 10) keeps its first 10 and gets "..." appended.
    EXPECT_EQ(mslm_chat::shortened("short", 10), "short");
    EXPECT_EQ(mslm_chat::shortened("exactly 10", 10), "exactly 10");
    EXPECT_EQ(mslm_chat::shortened("one more 11", 10), "one more 1...");
    // Cut between characters, never inside one.
    EXPECT_EQ(mslm_chat::shortened("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC...");
}

// A contact line is the sign-in name and status word, then the friendly name only if it differs
// from the sign-in name, then the personal message in quotes only if it is not empty; control
// bytes in the friendly name come out escaped.
TEST(EventFormat, ContactLines) {
    EXPECT_EQ(mslm_chat::format_contact({"bob@example.com", "Bob the Builder", "Busy", 2}),
              "bob@example.com - away - Bob the Builder - \"Busy\"");
    EXPECT_EQ(mslm_chat::format_contact({"dave@example.com", "dave@example.com", "", 0}),
              "dave@example.com - offline");
    EXPECT_EQ(mslm_chat::format_contact({"x@example.com", "X\x1b", "", 1}),
              "x@example.com - online - X\\x1B");
}

// Builds a host record through the kel API and reads it back as a field list; the comparison runs
// after release(), so the test relies on the field list not depending on the record.
TEST(RecordFields, ReadsEveryKeyOfAHostRecordInOrder) {
    kel::data_t* record = kel::create_data();
    record->set_string("event", "kel/chat/buzz", 0);
    record->set_int("id", 3, 0);
    // A negative value comes back as the signed 64-bit integer -1.
    record->set_int("tag", -1, 0);
    record->set_string("event", "kel/chat/typing", 0);  // rewriting keeps the key's place
    const field_list fields = mslm_chat::read_fields(*record);
    record->release();
    const field_list expected = {{"event", std::string("kel/chat/typing")},
                                 {"id", std::int64_t{3}},
                                 {"tag", std::int64_t{-1}}};
    EXPECT_EQ(fields, expected);
    // view_of fills a contact_view from name and status fields; status 2 comes through as 2.
    EXPECT_EQ(mslm_chat::view_of({{"name", std::string("a@b.c")}, {"status", std::int64_t{2}}})
                  .status,
              2);
}

} // namespace
