// The console's session driven by a fake plugin: commands become calls on the network with the
// conversation's tag and session id, and synthetic events become the lines a person reads.
#include "chat_session.h"

#include "host/guid.h"
#include "kel/contact_store.h"
#include "kel/host_string.h"
#include "kel/record.h"
#include "kel/refcounted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace mslm_chat;

// The same value is registered by fake_entry and reported by both fake_network and fake_account,
// so all three agree on the network.
constexpr std::uint32_t mslm = 0x6D736C6D;

// What the program asked of the network.
struct call {
    std::string what;  // "msg", "buzz", "typing", "status"
    // The contact's "uid" as uid_of reads it; 0 for status calls.
    std::int64_t uid = 0;
    std::string text;
    std::int32_t tag = 0;
    std::int32_t session_id = 0;
    // Set only by set_status records; the send records leave it 0.
    std::int32_t status = 0;
};

// Shared by the fixture and the fake plugin objects. calls records each network request in order,
// and host is filled when the session creates its network, which lets the test post events and
// reach the contact store.
struct fake_world {
    std::vector<call> calls;
    kel::inetwork_host* host = nullptr;
};

// Reads the "uid" integer of a contact's data with default 0, so a null contact is recorded as uid
// 0.
std::int64_t uid_of(kel::icontact* node) {
    return node ? node->data()->get_int("uid", 0, nullptr) : 0;
}

// Records each send and status request instead of talking to a server. It always reports signed
// out and status 0, and every method returns 0 except set_option, which returns 5.
class fake_network final : public kel::refcounted<kel::inetwork_msn> {
public:
    // Publishes the host into the shared world, since the fixture can only reach the host once the
    // session has made its network.
    fake_network(fake_world& world, kel::inetwork_host* host) : world_(world), host_(host) {
        world_.host = host;
    }
    std::int32_t get_host(kel::inetwork_host** out) override {
        *out = host_;
        return 0;
    }
    std::int32_t get_network_code(std::uint32_t* out) override {
        *out = mslm;
        return 0;
    }
    std::int32_t get_signed_in(std::int32_t* out) override {
        *out = 0;
        return 0;
    }
    // Signing out is confirmed at once, as the plugin confirms it with its worker.
    std::int32_t set_status(std::int32_t status) override {
        // The status call is recorded before the logout event is posted, so it precedes the
        // session's reaction in world.calls.
        world_.calls.push_back({"status", 0, "", 0, 0, status});
        if (status == kel::status_offline) {
            kel::data_t* event = kel::create_data();
            event->set_string("event", "kel/system/logout", 0);
            host_->post_event(event);
            // Drops the reference create_data gave, as the fixture's post does after posting.
            event->release();
        }
        return 0;
    }
    std::int32_t get_status(std::int32_t* out) override {
        *out = 0;
        return 0;
    }
    std::int32_t set_whatsup(char**) override { return 0; }
    std::int32_t get_whatsup(char**) override { return 0; }
    std::int32_t send_message(kel::icontact* user, char** msg, std::int32_t tag,
                              std::int32_t session_id) override {
        // Constructing the std::string copies *msg at call time, so the record does not depend on
        // the caller's buffer afterwards.
        world_.calls.push_back({"msg", uid_of(user), *msg, tag, session_id, 0});
        return 0;
    }
    std::int32_t send_typing(kel::icontact* user, std::uint8_t, std::int32_t tag,
                             std::int32_t session_id) override {
        world_.calls.push_back({"typing", uid_of(user), "", tag, session_id, 0});
        return 0;
    }
    std::int32_t send_buzz(kel::icontact* user, std::int32_t tag, std::int32_t session_id) override {
        world_.calls.push_back({"buzz", uid_of(user), "", tag, session_id, 0});
        return 0;
    }
    std::int32_t set_option(std::int32_t) override { return 5; }

private:
    fake_world& world_;
    kel::inetwork_host* host_;
};

// Minimal account: it reports the network code, and both setters accept their values and keep
// nothing.
class fake_account final : public kel::refcounted<kel::iaccount_msn> {
public:
    std::int32_t get_id(char**) override { return 1; }
    std::int32_t get_network_code(std::uint32_t* out) override {
        *out = mslm;
        return 0;
    }
    std::int32_t set_username(const char*) override { return 0; }
    std::int32_t set_password(const char*) override { return 0; }
    std::int32_t get_username(char**) override { return 1; }
    std::int32_t get_password(char**) override { return 1; }
};

// create_account makes a fresh fake_account, and create_network makes a fake_network bound to the
// shared world and the session's host; the lifecycle hooks do nothing.
class fake_plugin final : public kel::refcounted<kel::iplugin> {
public:
    explicit fake_plugin(fake_world& world) : world_(world) {}
    std::int32_t on_load() override { return 0; }
    std::int32_t on_unload() override { return 0; }
    std::int32_t on_start() override { return 0; }
    std::int32_t on_stop() override { return 0; }
    std::int32_t create_account(const char*, kel::iaccount_msn** out) override {
        *out = new fake_account();
        return 0;
    }
    std::int32_t create_network(kel::iaccount_msn*, kel::inetwork_host* host,
                                kel::inetwork_msn** out) override {
        *out = new fake_network(world_, host);
        return 0;
    }

private:
    fake_world& world_;
};

// fake_entry receives only the host, so this global carries the fixture's world to it; start sets
// it before the session loads the plugin.
fake_world* world_for_entry = nullptr;

// Stands in for a plugin library's entry point: it asks the host for its plugin registry,
// registers a new fake_plugin under the network code and drops its own creating reference. The
// host must answer the registry query, because the result is used without a check.
std::int32_t fake_entry(kel::ihost* host) {
    void* found = nullptr;
    host->query(kel::iid_plugin_registry, &found);
    auto* plugin = new fake_plugin(*world_for_entry);
    static_cast<kel::iplugin_registry*>(found)->register_plugin(mslm, plugin);
    plugin->release();
    return 0;
}

using field = std::pair<std::string, kel::record::field_value>;

// A session of alice@example.com on the fake plugin, with the console's lines held for reading.
class SessionTest : public ::testing::Test {
protected:
    // The sign-in name is always overwritten, so callers set only the other options. hold makes
    // the console keep its lines for take_lines, and the final take_lines discards the start-up
    // lines so each test sees only its own output.
    void start(options chosen = {}) {
        chosen.sign_in_name = "alice@example.com";
        world_for_entry = &world;
        out.hold(nullptr);
        session_settings settings;
        // This dispatch value reappears in the "cannot reach" line that the failed sign-in test
        // expects.
        settings.dispatch = "127.0.0.5:1863";
        settings.outcomes = true;
        session = std::make_unique<chat_session>(chosen, settings, out);
        std::string error;
        ASSERT_TRUE(session->start(fake_entry, "secret", error)) << error;
        take_lines();
    }

    // finish runs first so the session's closing lines are written, then the held lines are
    // discarded and the console released; tests that already reset the session skip finish.
    void TearDown() override {
        if (session)
            session->finish();
        session.reset();
        out.take_held();
        out.release();
    }

    // A contact node as the plugin's contact import makes it; its uid.
    std::int64_t add_contact(const std::string& name, const std::string& alias,
                             std::int64_t status) {
        // Builds the node as the plugin's import would: a unique_id from the name and a fixed
        // suffix, plus name, alias and numeric status. The uid is read back only after add, and
        // the test's references are then dropped.
        void* found = nullptr;
        world.host->query(kel::iid_contact_store, &found);
        auto* store = static_cast<kel::icontact_store*>(found);
        kel::icontact* node = nullptr;
        store->create(&node);
        node->data()->set_string("unique_id", (name + "/console/mslm").c_str(), 0);
        node->data()->set_string("name", name.c_str(), 0);
        node->data()->set_string("alias", alias.c_str(), 0);
        node->data()->set_int("status", status, 0);
        store->add(node);
        const std::int64_t uid = uid_of(node);
        node->release();
        store->release();
        return uid;
    }

    // Each key becomes an int or string field by the variant alternative it holds, which is why
    // the tests spell numbers as std::int64_t{...}.
    void post(const std::string& topic, const std::vector<field>& keys = {}) {
        kel::data_t* event = kel::create_data();
        event->set_string("event", topic.c_str(), 0);
        for (const auto& [key, value] : keys) {
            if (const auto* number = std::get_if<std::int64_t>(&value))
                event->set_int(key.c_str(), *number, 0);
            else
                event->set_string(key.c_str(), std::get<std::string>(value).c_str(), 0);
        }
        world.host->post_event(event);
        event->release();
    }

    // Goes through the real parse_command, so a test can only run valid lines; a parse error fails
    // the test instead of silently executing nothing.
    void run(const std::string& line) {
        const parsed_command parsed = parse_command(line);
        ASSERT_EQ(parsed.error, "") << line;
        session->execute(parsed.parsed);
    }

    // The lines written since the last call: standard output as they are, standard error
    // marked "! ".
    std::vector<std::string> take_lines() {
        std::vector<std::string> lines;
        for (const console::held_line& line : out.take_held())
            lines.push_back((line.first == stderr ? "! " : "") + line.second);
        return lines;
    }

    // A roster event and then a login with code 0 bring the session to signed in with a contact
    // list; the resulting lines are discarded.
    void sign_in() {
        post("kel/contact/roster");
        post("kel/system/login", {{"code", std::int64_t{0}}});
        take_lines();
    }

    fake_world world;
    console out;
    std::unique_ptr<chat_session> session;
};

using lines = std::vector<std::string>;

TEST_F(SessionTest, TextIsQueuedThenSaidSentStoredOrNotSentAsThePluginReports) {
    start();
    const std::int64_t bob = add_contact("bob@example.com", "Bob", 1);
    sign_in();
    run("/msg bob@example.com one");
    run("/msg bob@example.com two");
    run("/msg bob@example.com three");
    EXPECT_EQ(take_lines(), (lines{"to Bob (queued): one", "to Bob (queued): two",
                                   "to Bob (queued): three"}));
    ASSERT_EQ(world.calls.size(), 4u);  // the status at start, then the three texts
    const call first = world.calls[1];
    EXPECT_EQ((std::vector<std::string>{world.calls[1].text, world.calls[2].text,
                                        world.calls[3].text}),
              (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(first.uid, bob);
    EXPECT_NE(first.tag, 0);
    // While the texts await their reports, worth_waiting is true and on_their_way counts all
    // three.
    EXPECT_TRUE(session->worth_waiting());
    EXPECT_EQ(session->on_their_way(), 3u);

    // All three reports carry the same contact, tag and session id, so the session pairs them with
    // the texts in sending order: sent goes to one, stored to two, failed to three.
    const std::vector<field> outcome = {{"id", bob},
                                        {"tag", std::int64_t{first.tag}},
                                        {"session_id", std::int64_t{40}},
                                        {"offline", std::int64_t{0}}};
    post("kel/chat/sent", outcome);
    std::vector<field> stored = outcome;
    // Index 3 is the "offline" key; setting it to 1 turns this second sent report into a stored
    // offline message.
    stored[3].second = std::int64_t{1};
    post("kel/chat/sent", stored);
    post("kel/chat/failed", outcome);
    EXPECT_EQ(take_lines(), (lines{"sent to Bob: one", "offline message to Bob stored for later: two",
                                   "not sent to Bob: three"}));
    EXPECT_FALSE(session->worth_waiting());

    // The failure counts at the end: status 1 and a count.
    EXPECT_EQ(session->finish(), 1);
    session.reset();
    // finish writes "signed out" to standard output and the summary to standard error, marked "!
    // ".
    EXPECT_EQ(take_lines(), (lines{"signed out", "! mslm-chat: 1 of 3 texts not sent"}));
}

TEST_F(SessionTest, WhatNeverHadAnOutcomeIsNamedAtTheEnd) {
    start();
    add_contact("bob@example.com", "Bob", 1);
    sign_in();
    run("/msg bob@example.com hello?");
    take_lines();
    post("kel/system/logout");  // the connection is lost: the plugin tries again later
    EXPECT_EQ(take_lines(), lines{"connection lost; signing in again in 5 s"});
    EXPECT_TRUE(session->worth_waiting());  // it may still go out after the new sign-in
    // The text with no report still counts as not sent, and finish names it by the sign-in name
    // rather than the alias.
    EXPECT_EQ(session->finish(), 1);
    session.reset();
    EXPECT_EQ(take_lines(), (lines{"! mslm-chat: not sent to bob@example.com: hello?",
                                   "! mslm-chat: 1 of 1 text not sent"}));
}

TEST_F(SessionTest, AMessageBeforeTheContactListWaitsForIt) {
    options chosen;
    // With offline chosen the session starts without signing in, so no status request is recorded
    // and world.calls stays empty.
    chosen.offline = true;
    start(chosen);
    run("/msg bob@example.com early bird");
    run("/msg dave@example.com nobody knows me");
    EXPECT_EQ(take_lines(),
              (lines{"to bob@example.com (queued until the contact list is in): early bird",
                     "to dave@example.com (queued until the contact list is in): nobody knows me"}));
    EXPECT_EQ(world.calls.size(), 0u);
    EXPECT_FALSE(session->worth_waiting());  // offline: nothing can take them out

    // Asking for online makes a sign-in possible, so the queued texts become worth waiting for;
    // the status request is calls[0].
    run("/status online");
    EXPECT_TRUE(session->worth_waiting());
    const std::int64_t bob = add_contact("bob@example.com", "Bob", 1);
    post("kel/contact/roster");
    // After the roster arrives, tick sends the known contact's text as calls[1] and drops the
    // unknown contact's text with an error line.
    session->tick();
    ASSERT_EQ(world.calls.size(), 2u);
    EXPECT_EQ(world.calls[1].what, "msg");
    EXPECT_EQ(world.calls[1].uid, bob);
    EXPECT_EQ(world.calls[1].text, "early bird");
    const lines shown = take_lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "to Bob (queued until signed in): early bird"),
              shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "! mslm-chat: unknown contact dave@example.com; not sent: nobody knows me"),
              shown.end());
}

TEST_F(SessionTest, FailedSignInsAndTheAutomaticOnesSayWhy) {
    start();
    post("kel/system/error", {{"reason", std::string("password")}});
    post("kel/system/logout");
    EXPECT_EQ(take_lines(), lines{"could not sign in: wrong password for alice@example.com"});
    run("/status online");
    post("kel/system/login", {{"code", std::int64_t{0}}});
    post("kel/system/logout");
    post("kel/system/error", {{"reason", std::string("unreachable")}});
    post("kel/system/logout");
    EXPECT_EQ(take_lines(), (lines{"signing in as alice@example.com (status online)",
                                   "signed in as alice@example.com",
                                   "connection lost; signing in again in 5 s",
                                   "could not sign in again: cannot reach 127.0.0.5:1863; "
                                   "next try in 10 s"}));
}

TEST_F(SessionTest, OfflineMessagesAreShownInTheOrderTheServerGotThem) {
    start();
    const std::int64_t bob = add_contact("bob@example.com", "Bob", 0);
    sign_in();
    // Both messages carry offline 1 and a time; they arrive in reverse order of time.
    const auto offline = [&](const std::string& text, std::int64_t time) {
        post("kel/chat/recv_msg", {{"id", bob}, {"msg", text}, {"tag", std::int64_t{0}},
                                   {"session_id", std::int64_t{0}}, {"offline", std::int64_t{1}},
                                   {"time", time}});
    };
    offline("second", 1700000100);
    offline("first", 1700000000);
    EXPECT_EQ(take_lines(), lines{});  // held while more may come
    // A following event (here a status change) releases the held messages sorted by time: "first",
    // with the smaller time, is shown before "second", and then the status line.
    post("kel/system/status", {{"id", bob}, {"status", std::int64_t{1}}});
    const lines shown = take_lines();
    ASSERT_EQ(shown.size(), 3u);
    // The bracketed prefix holds a formatted time, so only its start and each line's end are
    // compared.
    EXPECT_EQ(shown[0].substr(0, 9), "[offline,");
    EXPECT_EQ(shown[0].substr(shown[0].size() - 12), "] Bob: first");
    EXPECT_EQ(shown[1].substr(shown[1].size() - 13), "] Bob: second");
    EXPECT_EQ(shown[2], "Bob is now online");
    // /reply answers the contact of the last message.
    run("/reply thanks");
    EXPECT_EQ(world.calls.back().uid, bob);
    EXPECT_EQ(world.calls.back().text, "thanks");
}

TEST_F(SessionTest, AConversationWithSeveralContactsIsAGroup) {
    start();
    const std::int64_t bob = add_contact("bob@example.com", "Bob", 1);
    const std::int64_t carol = add_contact("carol@example.com", "Carol", 1);
    sign_in();
    // Every message carries session id 77, so the second sender joins the same conversation.
    const auto said = [&](std::int64_t who, const std::string& text) {
        post("kel/chat/recv_msg", {{"id", who}, {"msg", text}, {"tag", std::int64_t{0}},
                                   {"session_id", std::int64_t{77}}});
    };
    said(bob, "hi");
    said(carol, "hi both");
    said(bob, "hello carol");
    // The first line from a second sender makes the conversation group 1, which is announced once;
    // later lines are prefixed with the member list.
    EXPECT_EQ(take_lines(),
              (lines{"Bob: hi",
                     "group 1: [Bob, Carol] and you (/g 1 TEXT writes to all of them, /msg to "
                     "one alone)",
                     "[Bob, Carol] Carol: hi both", "[Bob, Carol] Bob: hello carol"}));

    run("/g 1 hello group");
    const call into_group = world.calls.back();
    EXPECT_EQ(into_group.text, "hello group");
    // /g writes into the existing conversation with its session id and tag; the recorded recipient
    // may be either member.
    EXPECT_EQ(into_group.session_id, 77);
    EXPECT_NE(into_group.tag, 0);
    EXPECT_TRUE(into_group.uid == bob || into_group.uid == carol);
    run("/reply and again");
    EXPECT_EQ(world.calls.back().session_id, 77);
    // /reply answers the last conversation, here the group, so it keeps the group's tag and
    // session.
    EXPECT_EQ(world.calls.back().tag, into_group.tag);

    // /msg to a member writes to that member alone: another tag, no session yet.
    run("/msg bob@example.com just you");
    EXPECT_EQ(world.calls.back().uid, bob);
    EXPECT_EQ(world.calls.back().session_id, 0);
    EXPECT_NE(world.calls.back().tag, into_group.tag);
    EXPECT_EQ(take_lines(), (lines{"to group 1 [Bob, Carol] (queued): hello group",
                                   "to group 1 [Bob, Carol] (queued): and again",
                                   "to Bob (queued): just you"}));
}

} // namespace
