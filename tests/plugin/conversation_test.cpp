// Conversations driven as the library and the host drive them: chat commands run through the
// command table, switchboard reports called as the library calls them, the passes run with the
// clocks under the test's control. The library's switchboard calls go through a recording
// stand-in that also plays each switchboard's state.
#include "kel/host_string.h"
#include "network/message_parts.h"
#include "network_fixture.h"

#include <functional>
#include <map>
#include <memory>

namespace {

using lines = std::vector<std::string>;
using state_t = mslm::switchboard_calls::state_t;
using SB = MSN::SwitchboardServerConnection;

// Plays the library: each switchboard's state as the test sets it, and one log line per call.
struct recorded_calls final : mslm::switchboard_calls {
    lines& log;
    MSN::Callbacks& callbacks;
    std::map<const SB*, std::string> names;
    std::map<const SB*, state_t> states;

    recorded_calls(lines& log_, MSN::Callbacks& callbacks_) : log(log_), callbacks(callbacks_) {}

    state_t state(SB& sb) override {
        const auto found = states.find(&sb);
        return found == states.end() ? SB::SB_DISCONNECTED : found->second;
    }
    void invite(SB& sb, const MSN::Passport& who) override { log.push_back(names[&sb] + " invite " + std::string(who)); }
    std::map<const SB*, int> invitation_errors;
    int last_trid = 0;

    int send_message(SB& sb, const std::string& text) override {
        log.push_back(names[&sb] + " message " + text);
        return ++last_trid;
    }
    void send_typing(SB& sb) override { log.push_back(names[&sb] + " typing"); }
    void send_nudge(SB& sb) override { log.push_back(names[&sb] + " nudge"); }
    // As the library does: the switchboard reports its closing at once.
    void close(SB& sb) override {
        log.push_back(names[&sb] + " close");
        states[&sb] = SB::SB_DISCONNECTED;
        callbacks.closingConnection(&sb);
    }
    int invitation_error(const SB& sb) override {
        const auto found = invitation_errors.find(&sb);
        return found == invitation_errors.end() ? 0 : found->second;
    }
    void request_switchboard(MSN::NotificationServerConnection&, std::int32_t tag) override {
        log.push_back("request " + std::to_string(tag));
    }
    // When set, offline messages are refused before the call returns, as the library does when
    // its connection cannot take them.
    bool refuse_oims = false;

    void send_oim(MSN::NotificationServerConnection& ns, const MSN::Soap::OIM& m) override {
        log.push_back("oim " + std::to_string(m.id) + " to " + m.toUsername + " from " + m.myUsername + " (" +
                      m.myFname + "): " + m.message);
        if (refuse_oims)
            callbacks.gotOIMSendConfirmation(&ns, false, m.id);
    }
};

// Alice's network, signed in (the worker stopped, the test runs the worker's part), with bob and
// carol online and dave offline in the contact store.
struct Conversation : NetworkFixture {
    lines log;
    lines events;
    recorded_calls* calls = nullptr;
    MSN::NotificationServerConnection* ns = nullptr;
    std::map<std::string, kel::contact_node*> contacts;
    std::vector<std::unique_ptr<SB>> switchboards;

    Conversation() {
        access::stop_worker(net());
        auto recorder = std::make_unique<recorded_calls>(log, net());
        calls = recorder.get();
        access::set_switchboard_calls(net(), std::move(recorder));
        auto connection = std::make_unique<MSN::NotificationServerConnection>(MSN::Passport("alice@example.com"),
                                                                              "secret", net());
        ns = connection.get();
        access::set_ns_connection(net(), std::move(connection));
        access::set_own_names(net(), "alice@example.com", "Alice Ålund");
        access::set_ready(net(), 1);
        access::set_current_status(net(), kel::status_online);
        add_contact("bob@example.com", kel::status_online);
        add_contact("carol@example.com", kel::status_busy);
        add_contact("dave@example.com", kel::status_offline);
        host.set_subscriber([this](kel::data_t& event) { events.push_back(render(fields(&event))); });
        // The session's presence has been known for a minute.
        clock.set_seconds(1000000 - 60);
        net().changedStatus(ns, MSN::STATUS_AVAILABLE);
        clock.set_seconds(1000000);
        clock.set_tick(5000);
    }
    ~Conversation() override {
        host.set_subscriber(nullptr);
        switchboards.clear();
        for (auto& contact : contacts)
            contact.second->release();
    }

    void add_contact(const std::string& name, std::int32_t status) {
        kel::icontact* made = nullptr;
        host.contacts().create(&made);
        auto* node = static_cast<kel::contact_node*>(made);
        node->fields().set_string("unique_id", (name + "/acc/1/mslm").c_str(), 0);
        node->fields().set_string("name", name.c_str(), 0);
        node->fields().set_int("status", status, 0);
        host.contacts().add(node);
        contacts[name] = node;
    }
    std::int64_t uid(const std::string& name) { return *contacts[name]->fields().int_value("uid"); }


    // A switchboard of the library: requested with `tag`, or opened by a contact (tag 0).
    SB* switchboard(const std::string& name, std::int32_t tag = 0) {
        MSN::Passport me("alice@example.com");
        SB::AuthData auth(me, mslm::tag_pointer(tag));
        switchboards.push_back(std::make_unique<SB>(auth, *ns));
        SB* made = switchboards.back().get();
        calls->names[made] = name;
        calls->states[made] = SB::SB_WAITING_FOR_USERS;
        return made;
    }
    // The library's order for a switchboard we asked for, up to the contact's joining.
    void arrives(SB* sb, std::int32_t tag) {
        net().gotSwitchboard(sb, mslm::tag_pointer(tag));
        if (calls->states[sb] != SB::SB_DISCONNECTED)  // the library reports no more of a closed one
            net().gotNewConnection(sb);
    }
    void joins(SB* sb, const std::string& who) {
        calls->states[sb] = SB::SB_READY;
        net().buddyJoinedConversation(sb, MSN::Passport(who), "Friend", 0);
    }
    std::int32_t session(SB* sb) { return static_cast<std::int32_t>(access::session_id_of(net(), sb)); }

    // The host's calls, taken off their queue and run through the command table as the chat drain
    // runs them.
    void run_last(int queue) {
        ASSERT_EQ(access::queued(net(), queue).size(), 1u);
        access::dispatch_front(net(), queue);
    }
    void message(const std::string& to, const std::string& text, std::int32_t tag, std::int32_t session_id = 0) {
        char* chars = kel::new_host_string(text.data(), text.size());
        network->send_message(contacts[to], &chars, tag, session_id);
        kel::free_host_string(chars);
        run_last(mslm::chat_queue);
    }
    void typing(const std::string& to, std::int32_t tag, std::int32_t session_id = 0) {
        network->send_typing(contacts[to], 1, tag, session_id);
        run_last(mslm::chat_queue);
    }
    void buzz(const std::string& to, std::int32_t tag, std::int32_t session_id = 0) {
        network->send_buzz(contacts[to], tag, session_id);
        run_last(mslm::buzz_queue);
    }

    // The switchboard closes as the library closes it, with the error that answered its invitation.
    void closes(SB* sb, int invitation_error = 0) {
        calls->invitation_errors[sb] = invitation_error;
        calls->states[sb] = SB::SB_DISCONNECTED;
        net().closingConnection(sb);
    }
    // What the host's oim log line for a text to a contact looks like.
    static std::string oim(int id, const std::string& to, const std::string& text) {
        return "oim " + std::to_string(id) + " to " + to + " from alice@example.com (Alice Ålund): " + text;
    }
    // The outcome events posted since the last call.
    lines outcomes() {
        lines out;
        for (auto event = events.begin(); event != events.end();) {
            if (event->rfind("kel/chat/sent ", 0) == 0 || event->rfind("kel/chat/failed ", 0) == 0) {
                out.push_back(*event);
                event = events.erase(event);
            } else {
                ++event;
            }
        }
        return out;
    }
    std::string sent(const std::string& to, std::int32_t tag, std::int32_t session_id, bool offline) {
        return "kel/chat/sent" + outcome_keys(to, tag, session_id, offline);
    }
    std::string failed(const std::string& to, std::int32_t tag, std::int32_t session_id, bool offline) {
        return "kel/chat/failed" + outcome_keys(to, tag, session_id, offline);
    }
    std::string outcome_keys(const std::string& to, std::int32_t tag, std::int32_t session_id, bool offline) {
        return " id=" + std::to_string(uid(to)) + " tag=" + std::to_string(tag) +
               " session_id=" + std::to_string(session_id) + " offline=" + (offline ? "1" : "0");
    }
    // The host drops its last reference (the switchboards go first, as the library's do).
    void release_network() {
        switchboards.clear();
        network->release();
        network = nullptr;
    }

    // Log lines since the last call.
    lines taken() {
        lines out;
        out.swap(log);
        return out;
    }
    lines pass_at(std::uint32_t tick) {
        clock.set_tick(tick);
        access::pending_pass(net());
        return taken();
    }
    void seconds_later(std::int64_t seconds) { clock.set_seconds(1000000 + seconds); }
};

TEST_F(Conversation, OutgoingItemsWaitForTheJoinThenLeaveOnePerPassInOrder) {
    message("bob@example.com", "first", 7);
    EXPECT_EQ(taken(), lines{"request 7"});
    message("bob@example.com", "zweite Nachricht ✓", 7);
    buzz("bob@example.com", 7);
    EXPECT_EQ(taken(), lines{});

    SB* sb = switchboard("sb1", 7);
    arrives(sb, 7);
    EXPECT_EQ(taken(), lines{"sb1 invite bob@example.com"});
    EXPECT_EQ(pass_at(5100), lines{});  // bound, but nobody has joined yet
    joins(sb, "bob@example.com");
    EXPECT_EQ(taken(), lines{"sb1 message first"});
    message("bob@example.com", "", 7);  // queued behind the older items
    EXPECT_EQ(taken(), lines{});

    EXPECT_EQ(pass_at(5200), lines{"sb1 message zweite Nachricht ✓"});
    EXPECT_EQ(pass_at(5299), lines{});
    EXPECT_EQ(pass_at(5300), lines{"sb1 nudge"});
    EXPECT_EQ(pass_at(5400), lines{"sb1 message "});
    EXPECT_EQ(pass_at(5500), lines{});

    // Nothing waits: later text and commands named by the session id go out at once.
    message("bob@example.com", "now", 7);
    message("bob@example.com", "by session", 99, session(sb));
    typing("bob@example.com", 7);
    buzz("bob@example.com", 0, session(sb));  // tag 0 sends nothing, even on a ready switchboard
    EXPECT_EQ(taken(), (lines{"sb1 message now", "sb1 message by session", "sb1 typing"}));
}

TEST_F(Conversation, TextLongerThanOneMessageGoesOutInConsecutiveParts) {
    const std::string head(mslm::max_message_text, 'a');
    message("bob@example.com", head + "tail", 2);
    SB* sb = switchboard("sb1", 2);
    arrives(sb, 2);
    joins(sb, "bob@example.com");
    EXPECT_EQ(taken(), (lines{"request 2", "sb1 invite bob@example.com", "sb1 message " + head, "sb1 message tail"}));
    message("bob@example.com", "tail" + head, 2);
    EXPECT_EQ(taken(), (lines{"sb1 message tail" + head.substr(4), "sb1 message aaaa"}));
}

TEST_F(Conversation, SwitchboardRequestsArePacedAtTenSeconds) {
    struct row {
        std::int64_t at;
        bool requests;
    };
    // Each row: a message at this many seconds after the first; a request when 10 s have passed
    // since the last one.
    const row rows[] = {{0, true}, {5, false}, {9, false}, {10, true}, {19, false}, {20, true}, {20, false}};
    for (const row& r : rows) {
        seconds_later(r.at);
        message("bob@example.com", "text", 3);
        EXPECT_EQ(taken(), r.requests ? lines{"request 3"} : lines{}) << "at " << r.at << " s";
    }
}

TEST_F(Conversation, OneNudgeWaitsAndASecondIsDropped) {
    buzz("bob@example.com", 4);
    buzz("bob@example.com", 4);
    EXPECT_EQ(taken(), lines{"request 4"});
    SB* sb = switchboard("sb1", 4);
    arrives(sb, 4);
    joins(sb, "bob@example.com");
    EXPECT_EQ(taken(), (lines{"sb1 invite bob@example.com", "sb1 nudge"}));
    EXPECT_EQ(pass_at(5100), lines{});
    EXPECT_EQ(pass_at(5200), lines{});
}

TEST_F(Conversation, OfflineContactsGetTextAsOfflineMessagesAndNoNudges) {
    message("dave@example.com", "bist du da? ☕", 0);
    message("dave@example.com", "", 12);
    buzz("dave@example.com", 12);
    typing("dave@example.com", 12);
    // Each offline message has an id of its own, so that its confirmation finds it.
    EXPECT_EQ(taken(), (lines{"oim 1 to dave@example.com from alice@example.com (Alice Ålund): bist du da? ☕",
                              "oim 2 to dave@example.com from alice@example.com (Alice Ålund): "}));
    // The nudge and the typing notice made a record for tag 12 (it expires later); the offline
    // messages made none.
    EXPECT_EQ(access::conversations(net()), 1u);
}

TEST_F(Conversation, TagZeroSendsNothingToOnlineContacts) {
    message("bob@example.com", "hello", 0);
    typing("bob@example.com", 0);
    buzz("bob@example.com", 0);
    EXPECT_EQ(taken(), lines{});
    EXPECT_EQ(access::conversations(net()), 0u);
}

TEST_F(Conversation, TypingIsNeverQueuedNorRequestsASwitchboard) {
    typing("bob@example.com", 8);
    EXPECT_EQ(taken(), lines{});
    message("bob@example.com", "hi", 8);
    typing("bob@example.com", 8);
    EXPECT_EQ(taken(), lines{"request 8"});
    SB* sb = switchboard("sb1", 8);
    arrives(sb, 8);
    joins(sb, "bob@example.com");
    EXPECT_EQ(taken(), (lines{"sb1 invite bob@example.com", "sb1 message hi"}));
    EXPECT_EQ(pass_at(5100), lines{});
    typing("bob@example.com", 8);
    EXPECT_EQ(taken(), lines{"sb1 typing"});
}

TEST_F(Conversation, IdleRecordsWithoutSwitchboardExpireAfterMoreThan300Seconds) {
    message("bob@example.com", "queued", 1);  // no switchboard ever comes
    message("carol@example.com", "hi", 2);
    SB* sb = switchboard("sb1", 2);
    arrives(sb, 2);
    joins(sb, "carol@example.com");
    taken();
    ASSERT_EQ(access::conversations(net()), 2u);

    // The pass runs once a minute by the tick; ages are calendar seconds.
    seconds_later(300);
    clock.set_tick(70000);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 2u);
    seconds_later(301);
    clock.set_tick(129999);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 2u);  // not yet a minute since the last pass
    clock.set_tick(130000);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 1u);  // the one with a switchboard stays

    seconds_later(100000);
    clock.set_tick(190000);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 1u);
    // The queued text went with its record: a switchboard that arrives for tag 1 now has nobody
    // to invite and is closed, without an exception leaving the report.
    SB* late = switchboard("sb2", 1);
    EXPECT_NO_THROW(arrives(late, 1));
    EXPECT_EQ(taken(), lines{"sb2 close"});
    EXPECT_EQ(pass_at(200000), lines{});
}

TEST_F(Conversation, ContactOpenedConversationReportsTagZeroAndTakesTheHostsAnswer) {
    SB* sb = switchboard("in1");
    net().gotNewConnection(sb);
    calls->states[sb] = SB::SB_READY;
    net().buddyJoinedConversation(sb, MSN::Passport("bob@example.com"), "Bob", 1);
    EXPECT_EQ(taken(), lines{});

    MSN::Message text("grüß dich");
    net().gotInstantMessage(sb, MSN::Passport("bob@example.com"), "Bob", &text);
    net().buddyTyping(sb, MSN::Passport("bob@example.com"), "Bob");
    net().gotNudge(sb, MSN::Passport("bob@example.com"));
    MSN::Message empty("");
    net().gotInstantMessage(sb, MSN::Passport("bob@example.com"), "Bob", &empty);
    net().gotInstantMessage(sb, MSN::Passport("stranger@example.com"), "?", &text);  // no node: no event
    const std::string tail = " tag=0 session_id=" + std::to_string(session(sb));
    const std::string id = "id=" + std::to_string(uid("bob@example.com"));
    EXPECT_NE(session(sb), 0);
    EXPECT_EQ(events, (lines{"kel/chat/recv_msg " + id + " msg=grüß dich" + tail,
                             "kel/chat/typing " + id + " stat=1" + tail, "kel/chat/buzz " + id + tail,
                             "kel/chat/recv_msg " + id + " msg=" + tail}));

    message("bob@example.com", "hallo", 41, session(sb));
    EXPECT_EQ(taken(), lines{"in1 message hallo"});
    EXPECT_EQ(access::conversations(net()), 1u);
}

TEST_F(Conversation, EveryParticipantOfOneSwitchboardSharesItsTagAndSessionId) {
    message("bob@example.com", "hi all", 6);
    SB* sb = switchboard("sb1", 6);
    arrives(sb, 6);
    joins(sb, "bob@example.com");
    net().buddyJoinedConversation(sb, MSN::Passport("carol@example.com"), "Carol", 0);
    EXPECT_EQ(access::conversations(net()), 1u);  // the second join found the record by its switchboard
    MSN::Message text("ok");
    net().gotInstantMessage(sb, MSN::Passport("bob@example.com"), "Bob", &text);
    net().gotInstantMessage(sb, MSN::Passport("carol@example.com"), "Carol", &text);
    const std::string tail = " msg=ok tag=6 session_id=" + std::to_string(session(sb));
    EXPECT_EQ(events, (lines{"kel/chat/recv_msg id=" + std::to_string(uid("bob@example.com")) + tail,
                             "kel/chat/recv_msg id=" + std::to_string(uid("carol@example.com")) + tail}));
}

TEST_F(Conversation, AClosedSwitchboardLeavesItsRecordWaitingAndItsSessionIdDead) {
    message("bob@example.com", "one", 5);
    SB* first = switchboard("sb1", 5);
    arrives(first, 5);
    joins(first, "bob@example.com");
    const std::int32_t old_session = session(first);
    calls->states[first] = SB::SB_DISCONNECTED;
    net().closingConnection(first);
    taken();

    // The record for tag 5 waits for a new switchboard.
    seconds_later(10);
    message("bob@example.com", "two", 5);
    EXPECT_EQ(taken(), lines{"request 5"});
    SB* second = switchboard("sb2", 5);
    arrives(second, 5);
    joins(second, "bob@example.com");
    EXPECT_EQ(taken(), (lines{"sb2 invite bob@example.com", "sb2 message two"}));
    EXPECT_NE(session(second), old_session);

    // A contact-opened conversation whose switchboard closed is not found by its old id: the
    // host's answer under a new tag asks for a switchboard of its own.
    SB* incoming = switchboard("in1");
    net().gotNewConnection(incoming);
    const std::int32_t gone = session(incoming);
    net().closingConnection(incoming);
    message("carol@example.com", "still there?", 77, gone);
    EXPECT_EQ(taken(), lines{"request 77"});

    // A close report for a switchboard no record holds changes nothing.
    SB* stray = switchboard("stray");
    net().closingConnection(stray);
    message("bob@example.com", "three", 5);
    EXPECT_EQ(taken(), lines{"sb2 message three"});
}

TEST_F(Conversation, PendingItemsWaitWhileSignedOut) {
    message("bob@example.com", "a", 9);
    message("bob@example.com", "b", 9);
    SB* sb = switchboard("sb1", 9);
    arrives(sb, 9);
    joins(sb, "bob@example.com");
    taken();
    access::set_ready(net(), 0);
    EXPECT_EQ(pass_at(6000), lines{});
    access::set_ready(net(), 1);
    EXPECT_EQ(pass_at(6100), lines{"sb1 message b"});
}

// A switchboard that closes before the contact joins leaves the text waiting; the pending pass
// asks for another one, paced like the host's requests, and the text goes out once.
TEST_F(Conversation, WaitingTextAsksAgainWhenItsSwitchboardFails) {
    message("bob@example.com", "one", 5);
    SB* first = switchboard("sb1", 5);
    net().gotSwitchboard(first, mslm::tag_pointer(5));  // invited, then the switchboard fails
    calls->states[first] = SB::SB_DISCONNECTED;
    net().closingConnection(first);
    EXPECT_EQ(taken(), (lines{"request 5", "sb1 invite bob@example.com"}));

    seconds_later(9);
    EXPECT_EQ(pass_at(5100), lines{});
    seconds_later(10);
    EXPECT_EQ(pass_at(5200), lines{"request 5"});
    EXPECT_EQ(pass_at(5300), lines{});  // one request per 10 s
    SB* second = switchboard("sb2", 5);
    arrives(second, 5);
    EXPECT_EQ(pass_at(5400), lines{"sb2 invite bob@example.com"});  // bound: no further request
    joins(second, "bob@example.com");
    EXPECT_EQ(taken(), lines{"sb2 message one"});
    seconds_later(100);
    EXPECT_EQ(pass_at(5500), lines{});
}

// While a lost sign-in is being restored, waiting text does not expire; at sign-in completion
// its conversation asks for a switchboard on the first pass. Records with nothing waiting, and
// everything once the host has asked for offline, still expire.
TEST_F(Conversation, WaitingTextOutlivesARestoredSignIn) {
    message("bob@example.com", "while away", 3);
    typing("carol@example.com", 12);  // a record with nothing waiting
    EXPECT_EQ(taken(), lines{"request 3"});
    access::set_ready(net(), 0);
    access::set_reconnect_time(net(), 1000000 + 400);
    seconds_later(1000);
    clock.set_tick(70000);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 1u);
    EXPECT_EQ(pass_at(70100), lines{});  // nothing is sent or asked for while signed out

    access::set_reconnect_time(net(), 0);
    access::set_ready(net(), 1);
    access::resume_conversations(net());
    EXPECT_EQ(pass_at(70200), lines{"request 3"});
    SB* sb = switchboard("sb1", 3);
    arrives(sb, 3);
    joins(sb, "bob@example.com");
    EXPECT_EQ(taken(), (lines{"sb1 invite bob@example.com", "sb1 message while away"}));

    // Signed out for good: a waiting record expires as before.
    message("carol@example.com", "never sent", 4);
    taken();
    access::set_ready(net(), 0);
    seconds_later(1400);
    clock.set_tick(130200);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 1u);  // only the one with a switchboard
}

// The library's answer to each switchboard request in the probe below.
enum class answer { contact_offline, closes_before_join, nothing };

struct unreachable_row {
    const char* name;
    answer reply;
    std::size_t requests;
};

void PrintTo(const unreachable_row& row, std::ostream* out) { *out << row.name; }

struct Unreachable : Conversation, ::testing::WithParamInterface<unreachable_row> {};

// bob shows online but no switchboard brings him. For 600 simulated seconds the worker's passes
// run every 50 ms and the library answers each request 150 ms later (a round trip longer than a
// pass): the switchboard arrives, is invited into and closes 150 ms after that. Requests stop
// (after the first when the invitation is answered "offline", else after 3 paced 10 s apart),
// and the waiting text goes out as offline messages, oldest first; the waiting nudge is dropped.
TEST_P(Unreachable, WaitingTextGoesOutAsOfflineMessages) {
    const unreachable_row row = GetParam();
    message("bob@example.com", "one", 7);
    buzz("bob@example.com", 7);
    message("bob@example.com", "two", 7);

    std::multimap<std::uint32_t, std::function<void()>> library;  // answers by the ms they come
    std::size_t requests = 0;
    int made = 0;
    lines offline;
    const auto read_log = [&](std::uint32_t ms) {
        for (const std::string& line : taken()) {
            if (line == "request 7") {
                ++requests;
                if (row.reply == answer::nothing)
                    continue;
                library.emplace(ms + 150, [&, ms] {
                    SB* sb = switchboard("sb" + std::to_string(++made), 7);
                    arrives(sb, 7);
                    library.emplace(ms + 300, [&, sb] { closes(sb, row.reply == answer::contact_offline ? 217 : 0); });
                });
            } else if (line.rfind("oim ", 0) == 0) {
                offline.push_back(line);
            } else if (line.find(" invite bob@example.com") == std::string::npos) {
                ADD_FAILURE() << "unexpected: " << line;
            }
        }
    };
    read_log(0);
    for (std::uint32_t ms = 50; ms <= 600000; ms += 50) {
        clock.set_tick(5000 + ms);
        seconds_later(ms / 1000);
        while (!library.empty() && library.begin()->first <= ms) {
            const auto reply = library.begin()->second;
            library.erase(library.begin());
            reply();
        }
        access::pending_pass(net());
        access::expiry_pass(net());
        read_log(ms);
    }
    EXPECT_EQ(requests, row.requests);
    EXPECT_EQ(offline, (lines{oim(1, "bob@example.com", "one"), oim(2, "bob@example.com", "two")}));
}

INSTANTIATE_TEST_SUITE_P(Table, Unreachable,
                         ::testing::Values(unreachable_row{"invitation_answered_offline", answer::contact_offline, 1},
                                           unreachable_row{"switchboard_closes_before_the_join", answer::closes_before_join, 3},
                                           unreachable_row{"no_switchboard_comes", answer::nothing, 3}),
                         [](const ::testing::TestParamInfo<unreachable_row>& row) { return row.param.name; });

// The host writes more while the first text waits: the requests still count for what waits, and
// the newer text goes out as an offline message with it, behind it.
TEST_F(Conversation, TheHostsOwnWritesCountTowardsTheRequests) {
    struct row {
        std::int64_t at;
        const char* text;
        lines expected;
    };
    const row rows[] = {{0, "a", {"request 2"}},
                        {10, "b", {"request 2"}},
                        {15, "c", {}},
                        {20, "d", {"request 2"}},
                        {30, "e",
                         {oim(1, "carol@example.com", "a"), oim(2, "carol@example.com", "b"),
                          oim(3, "carol@example.com", "c"), oim(4, "carol@example.com", "d"),
                          oim(5, "carol@example.com", "e")}},
                        {40, "f", {"request 2"}}};  // new text, new requests
    for (const row& r : rows) {
        seconds_later(r.at);
        message("carol@example.com", r.text, 2);
        EXPECT_EQ(taken(), r.expected) << "at " << r.at << " s";
    }
}

// A conversation's idle time runs from the host's last command: a switchboard that arrives late
// for it (and fails) does not keep it, nor its waiting text, alive.
TEST_F(Conversation, SwitchboardArrivalsDoNotKeepAConversationAlive) {
    access::set_outcome_events(net(), true);
    message("bob@example.com", "slow", 1);
    seconds_later(200);
    SB* sb = switchboard("sb1", 1);
    arrives(sb, 1);
    closes(sb);
    EXPECT_EQ(taken(), (lines{"request 1", "sb1 invite bob@example.com"}));
    seconds_later(301);
    clock.set_tick(70000);
    access::expiry_pass(net());
    EXPECT_EQ(access::conversations(net()), 0u);
    EXPECT_EQ(outcomes(), lines{failed("bob@example.com", 1, 0, false)});
}

// Right after a sign-in the session does not know who is online: text to a contact shown offline
// goes through a switchboard until the server has answered the session's first status change and
// 10 s have passed for the presence lines that follow it. An invitation answered "offline" then
// sends it as an offline message; a contact who was online after all gets it as chat.
TEST_F(Conversation, UntilPresenceIsKnownTextToAContactShownOfflineTriesASwitchboard) {
    access::resume_conversations(net());  // a new sign-in
    message("dave@example.com", "are you there?", 12);
    buzz("dave@example.com", 12);
    EXPECT_EQ(taken(), lines{"request 12"});
    SB* first = switchboard("sb1", 12);
    arrives(first, 12);
    closes(first, 217);
    EXPECT_EQ(taken(), lines{"sb1 invite dave@example.com"});
    EXPECT_EQ(pass_at(5100), lines{oim(1, "dave@example.com", "are you there?")});
    message("dave@example.com", "answered offline", 16);  // no second try for him
    EXPECT_EQ(taken(), lines{oim(2, "dave@example.com", "answered offline")});

    net().changedStatus(ns, MSN::STATUS_AVAILABLE);  // the server answers the first status change
    seconds_later(9);
    message("carol@example.com", "hi", 13);  // carol shows busy: a switchboard as always
    contacts["carol@example.com"]->fields().set_int("status", kel::status_offline, 0);
    message("carol@example.com", "still there?", 14);  // not yet seen: still tried
    EXPECT_EQ(taken(), (lines{"request 13", "request 14"}));
    SB* second = switchboard("sb2", 14);
    arrives(second, 14);
    joins(second, "carol@example.com");
    EXPECT_EQ(taken(), (lines{"sb2 invite carol@example.com", "sb2 message still there?"}));

    seconds_later(10);
    message("carol@example.com", "known offline", 15);
    net().changedStatus(ns, MSN::STATUS_AWAY);  // later answers change nothing
    message("carol@example.com", "still offline", 15);
    buzz("carol@example.com", 15);
    EXPECT_EQ(taken(), (lines{oim(3, "carol@example.com", "known offline"), oim(4, "carol@example.com", "still offline")}));
}

// An offline message whose store failed goes out again at the next sign-in, in order with the
// others that failed, at most 3 tries in all (a refusal before the call returns is a try too);
// one that was stored is never sent again. The host hears of each once.
TEST_F(Conversation, FailedOfflineMessagesAreTriedAgainAtTheNextSignIns) {
    access::set_outcome_events(net(), true);
    const auto sign_in_again = [this] {
        access::set_ready(net(), 0);
        access::set_ready(net(), 1);
        access::resume_conversations(net());
    };
    message("dave@example.com", "a", 1);
    message("dave@example.com", "b", 2);
    message("dave@example.com", "c", 3);
    EXPECT_EQ(taken(), (lines{oim(1, "dave@example.com", "a"), oim(2, "dave@example.com", "b"),
                              oim(3, "dave@example.com", "c")}));
    net().gotOIMSendConfirmation(ns, false, 2);
    net().gotOIMSendConfirmation(ns, true, 1);
    net().gotOIMSendConfirmation(ns, false, 3);
    EXPECT_EQ(taken(), lines{});  // not again in the same session
    EXPECT_EQ(outcomes(), lines{sent("dave@example.com", 1, 0, true)});

    calls->refuse_oims = true;
    sign_in_again();
    EXPECT_EQ(taken(), (lines{oim(4, "dave@example.com", "b"), oim(5, "dave@example.com", "c")}));
    calls->refuse_oims = false;
    EXPECT_EQ(outcomes(), lines{});

    sign_in_again();
    EXPECT_EQ(taken(), (lines{oim(6, "dave@example.com", "b"), oim(7, "dave@example.com", "c")}));
    net().gotOIMSendConfirmation(ns, true, 7);
    net().gotOIMSendConfirmation(ns, false, 6);  // the third try of "b"
    net().gotOIMSendConfirmation(ns, false, 6);  // a repeat, and an id nobody waits for
    net().gotOIMSendConfirmation(ns, true, 99);
    EXPECT_EQ(outcomes(), (lines{sent("dave@example.com", 3, 0, true), failed("dave@example.com", 2, 0, true)}));

    sign_in_again();
    EXPECT_EQ(taken(), lines{});
}

// Without the setting nothing new reaches the host, whatever becomes of the text.
TEST_F(Conversation, OutcomeEventsAreOffUnlessAskedFor) {
    message("bob@example.com", "hi", 7);
    SB* sb = switchboard("sb1", 7);
    arrives(sb, 7);
    joins(sb, "bob@example.com");
    net().gotMessageSentACK(sb, 1);
    message("bob@example.com", "lost", 7);
    closes(sb);
    message("bob@example.com", "tag zero", 0);
    message("dave@example.com", "stored", 1);
    message("dave@example.com", "refused", 1);
    net().gotOIMSendConfirmation(ns, true, 1);
    for (int i = 0; i < 3; ++i) {
        net().gotOIMSendConfirmation(ns, false, 2 + i);
        access::resume_conversations(net());
    }
    message("bob@example.com", "waiting", 7);
    char* text = kel::new_host_string("never run", 9);
    network->send_message(contacts["bob@example.com"], &text, 5, 0);
    kel::free_host_string(text);
    release_network();
    EXPECT_EQ(outcomes(), lines{});
    EXPECT_EQ(events, lines{});
}

// With the setting, each text gets exactly one outcome: sent once the switchboard acknowledged
// every part of it (or the service stored it), failed once it is given up.
TEST_F(Conversation, EachTextGetsOneOutcome) {
    access::set_outcome_events(net(), true);
    message("bob@example.com", "hi", 7);
    SB* sb = switchboard("sb1", 7);
    arrives(sb, 7);
    joins(sb, "bob@example.com");  // written as trid 1
    EXPECT_EQ(outcomes(), lines{});
    net().gotMessageSentACK(sb, 1);
    net().gotMessageSentACK(sb, 1);  // a repeat changes nothing
    EXPECT_EQ(outcomes(), lines{sent("bob@example.com", 7, 0, false)});

    const std::string part(mslm::max_message_text, 'x');
    const std::int32_t id = session(sb);
    message("bob@example.com", part + part + "end", 8, id);  // trids 2, 3, 4
    net().gotMessageSentACK(sb, 2);
    net().gotMessageSentACK(sb, 4);
    EXPECT_EQ(outcomes(), lines{});
    net().gotMessageSentACK(sb, 3);
    EXPECT_EQ(outcomes(), lines{sent("bob@example.com", 8, id, false)});

    message("bob@example.com", part + "refused", 7);  // trids 5, 6
    net().failedSendingMessage(sb);                   // the reply to 5
    net().gotMessageSentACK(sb, 6);
    EXPECT_EQ(outcomes(), lines{failed("bob@example.com", 7, 0, false)});

    message("bob@example.com", "unanswered", 7);  // trid 7; the switchboard closes first
    closes(sb);
    message("bob@example.com", "tag zero", 0);  // nowhere to go
    EXPECT_EQ(outcomes(), (lines{failed("bob@example.com", 7, 0, false), failed("bob@example.com", 0, 0, false)}));

    message("carol@example.com", "expires", 9);
    seconds_later(301);
    clock.set_tick(70000);
    access::expiry_pass(net());
    EXPECT_EQ(outcomes(), lines{failed("carol@example.com", 9, 0, false)});

    // Given up at the final release: an offline message not yet stored, text waiting in a
    // conversation, then a command never run.
    message("bob@example.com", "waiting", 7);
    message("dave@example.com", "stored later", 3);
    EXPECT_EQ(taken().back(), oim(1, "dave@example.com", "stored later"));
    char* text = kel::new_host_string("never run", 9);
    network->send_message(contacts["bob@example.com"], &text, 5, 0);
    kel::free_host_string(text);
    release_network();
    EXPECT_EQ(outcomes(), (lines{failed("dave@example.com", 3, 0, true), failed("bob@example.com", 7, 0, false),
                                 failed("bob@example.com", 5, 0, false)}));
}

TEST(SessionIds, AreNonZeroUniqueAndNeverGivenAgainToALaterSwitchboard) {
    mslm::session_ids ids;
    auto* a = reinterpret_cast<SB*>(std::uintptr_t{0x1000});
    auto* b = reinterpret_cast<SB*>(std::uintptr_t{0x2000});
    EXPECT_EQ(ids.id_of(nullptr), 0u);
    const std::uint32_t first = ids.id_of(a);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ids.id_of(a), first);
    EXPECT_NE(ids.id_of(b), first);
    EXPECT_EQ(ids.find(first), a);
    ids.forget(a);
    EXPECT_EQ(ids.find(first), nullptr);
    EXPECT_NE(ids.id_of(a), first);  // the same address, a new switchboard

    // At the wrap, 0 and the ids still live are skipped.
    mslm::session_ids wrapping;
    wrapping.set_last(0xFFFFFFFEu);
    auto* c = reinterpret_cast<SB*>(std::uintptr_t{0x3000});
    EXPECT_EQ(wrapping.id_of(a), 0xFFFFFFFFu);
    wrapping.set_last(0);
    EXPECT_EQ(wrapping.id_of(b), 1u);
    wrapping.set_last(0xFFFFFFFEu);
    EXPECT_EQ(wrapping.id_of(c), 2u);
}

} // namespace
