// Conversations end to end: network objects of one host process chat through the local test
// server's switchboards, and store offline messages with its offline-message service.
#include "session.h"
#include "test_server.h"

#include "network/commands.h"
#include "tests/plugin/network_access.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace e2e {
namespace {

// Text byte for byte: non-ASCII UTF-8 (two-, three- and four-byte sequences) and punctuation the
// protocol uses.
const std::string greeting = "Grüße, Ünal! ✓ 👋 \"quoted\" <b>&amp;</b> 100%\r\nsecond line";

struct Chat : ::testing::TestWithParam<dialect> {
    test_server server{GetParam()};
    std::unique_ptr<session> alice;
    std::unique_ptr<session> bob;

    void SetUp() override {
        server.export_settings();
        alice = std::make_unique<session>("acc/a", "alice@example.com", "alice123");
        bob = std::make_unique<session>("acc/b", "bob@example.com", "bob123");
    }

    static void sign_in(session& s) {
        s.network().set_status(kel::status_online);
        ASSERT_TRUE(s.wait_topic("kel/system/login"));
    }
    // Waits until `s` sees the contact online.
    static void sees_online(session& s, const std::string& contact) {
        ASSERT_TRUE(eventually([&] { return s.node_integer(contact, "status").value_or(0) != kel::status_offline; }));
    }

    // The host's calls, naming the contact by its node in the sender's store.
    static void send_message(session& from, const std::string& to, const std::string& text, std::int32_t tag,
                             std::int32_t session_id = 0) {
        ASSERT_TRUE(from.send_message(to, text, tag, session_id)) << to;
    }
    static void send_typing(session& from, const std::string& to, std::int32_t tag, std::int32_t session_id) {
        kel::contact_node* node = from.contacts().find_by_unique_id(from.unique_id(to));
        ASSERT_NE(node, nullptr) << to;
        from.network().send_typing(node, 1, tag, session_id);
        node->release();
    }
    static void send_buzz(session& from, const std::string& to, std::int32_t tag, std::int32_t session_id) {
        kel::contact_node* node = from.contacts().find_by_unique_id(from.unique_id(to));
        ASSERT_NE(node, nullptr) << to;
        from.network().send_buzz(node, tag, session_id);
        node->release();
    }

    // The switchboard session each member joined, in joining order, from the server's record.
    std::vector<std::string> joined_sessions() const {
        std::vector<std::string> sessions;
        for (const std::string& entry : server.wire_entries({"\"kind\": \"joined\""}))
            sessions.push_back(nlohmann::json::parse(entry).at("session").dump());
        return sessions;
    }

    // The `n`-th (from 1) event of the topic that `s` receives, waiting for it.
    static event nth(session& s, const std::string& topic, std::size_t n) {
        EXPECT_TRUE(s.wait_topic(topic, n)) << topic << " #" << n;
        const std::vector<event> all = s.events(topic);
        return all.size() >= n ? all[n - 1] : event{};
    }
};

// alice opens a conversation with tag 17; bob sees it as one the contact opened (tag 0) and
// answers into it with his own tag and its session id; then typing notices and nudges go both
// ways, and an empty message arrives as an empty one.
TEST_P(Chat, AConversationCarriesTextTypingAndNudgesBothWays) {
    sign_in(*alice);
    sign_in(*bob);
    sees_online(*alice, "bob@example.com");
    sees_online(*bob, "alice@example.com");
    const std::int64_t alice_at_bob = *bob->node_integer("alice@example.com", "uid");
    const std::int64_t bob_at_alice = *alice->node_integer("bob@example.com", "uid");

    send_message(*alice, "bob@example.com", greeting, 17);
    const event first = nth(*bob, "kel/chat/recv_msg", 1);
    EXPECT_EQ(first.keys(), (std::vector<std::string>{"event", "id", "msg", "tag", "session_id"}));
    EXPECT_EQ(first.integer("id"), alice_at_bob);
    EXPECT_EQ(first.text("msg"), greeting);
    EXPECT_EQ(first.integer("tag"), 0);
    const std::int64_t bob_session = first.integer("session_id").value_or(0);
    EXPECT_NE(bob_session, 0);

    send_message(*bob, "alice@example.com", "Danke ✓", 23, static_cast<std::int32_t>(bob_session));
    const event reply = nth(*alice, "kel/chat/recv_msg", 1);
    EXPECT_EQ(reply.integer("id"), bob_at_alice);
    EXPECT_EQ(reply.text("msg"), "Danke ✓");
    EXPECT_EQ(reply.integer("tag"), 17);  // the conversation alice opened
    const std::int64_t alice_session = reply.integer("session_id").value_or(0);
    EXPECT_NE(alice_session, 0);

    send_message(*alice, "bob@example.com", "", 17);
    const event empty = nth(*bob, "kel/chat/recv_msg", 2);
    EXPECT_EQ(empty.text("msg"), "");
    EXPECT_EQ(empty.integer("session_id"), bob_session);

    send_typing(*alice, "bob@example.com", 17, 0);
    const event typing = nth(*bob, "kel/chat/typing", 1);
    EXPECT_EQ(typing.keys(), (std::vector<std::string>{"event", "id", "stat", "tag", "session_id"}));
    EXPECT_EQ(typing.integer("id"), alice_at_bob);
    EXPECT_EQ(typing.integer("stat"), 1);
    EXPECT_EQ(typing.integer("tag"), 0);
    EXPECT_EQ(typing.integer("session_id"), bob_session);
    send_typing(*bob, "alice@example.com", 23, static_cast<std::int32_t>(bob_session));
    const event typing_back = nth(*alice, "kel/chat/typing", 1);
    EXPECT_EQ(typing_back.integer("id"), bob_at_alice);
    EXPECT_EQ(typing_back.integer("tag"), 17);
    EXPECT_EQ(typing_back.integer("session_id"), alice_session);

    send_buzz(*alice, "bob@example.com", 17, 0);
    const event nudge = nth(*bob, "kel/chat/buzz", 1);
    EXPECT_EQ(nudge.keys(), (std::vector<std::string>{"event", "id", "tag", "session_id"}));
    EXPECT_EQ(nudge.integer("id"), alice_at_bob);
    EXPECT_EQ(nudge.integer("tag"), 0);
    EXPECT_EQ(nudge.integer("session_id"), bob_session);
    send_buzz(*bob, "alice@example.com", 23, static_cast<std::int32_t>(bob_session));
    const event nudge_back = nth(*alice, "kel/chat/buzz", 1);
    EXPECT_EQ(nudge_back.integer("id"), bob_at_alice);
    EXPECT_EQ(nudge_back.integer("tag"), 17);
    EXPECT_EQ(nudge_back.integer("session_id"), alice_session);

    // Text longer than one switchboard message carries arrives whole, in consecutive messages.
    std::string long_text;
    for (int i = 0; i < 1000; ++i)
        long_text += "é€";  // 5 bytes a round, 5000 in all
    send_message(*alice, "bob@example.com", long_text, 17);
    std::string arrived;
    EXPECT_TRUE(bob->wait_events([&](const std::vector<event>& all) {
        arrived.clear();
        std::size_t seen = 0;
        for (const event& e : all)
            if (e.topic() == "kel/chat/recv_msg" && ++seen > 2)
                arrived += e.text("msg").value_or("");
        return arrived.size() >= long_text.size();
    }));
    EXPECT_EQ(arrived, long_text);
    EXPECT_EQ(bob->events("kel/chat/recv_msg").size(), 2u + 4u);  // 1602 + 1602 + 1602 + 194 bytes

    // All of it went over one switchboard session, which the two joined.
    const std::vector<std::string> sessions = joined_sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], sessions[1]);
}

// bob has not signed in: alice's text becomes an offline message stored for him, byte for byte.
TEST_P(Chat, TextToAnOfflineContactIsStoredAsAnOfflineMessage) {
    sign_in(*alice);
    ASSERT_EQ(alice->node_integer("bob@example.com", "status"), kel::status_offline);
    send_message(*alice, "bob@example.com", greeting, 5);
    std::vector<std::string> stored;
    ASSERT_TRUE(eventually([&] {
        stored = server.wire_entries({"\"kind\": \"oim\""});
        return !stored.empty();
    }));
    ASSERT_EQ(stored.size(), 1u);
    const nlohmann::json oim = nlohmann::json::parse(stored[0]);
    EXPECT_EQ(oim.at("from"), "alice@example.com");
    EXPECT_EQ(oim.at("from_name"), "Alice");
    EXPECT_EQ(oim.at("to"), "bob@example.com");
    EXPECT_EQ(oim.at("text"), greeting);
    // It never reached him as chat. (Right after the sign-in alice may try a switchboard first:
    // the session does not know yet who is online.)
    EXPECT_TRUE(server.wire_entries({"\"kind\": \"joined\"", "\"account\": \"bob@example.com\""}).empty());
    EXPECT_TRUE(server.wire_entries({"\"kind\": \"message\""}).empty());
}

// carol talks with bob, then brings alice into the same switchboard (as another client would:
// the plugin itself never invites a third). Everyone's messages reach the others; at alice
// they carry one session id and tag 0 and differ in the sender's id.
TEST_P(Chat, ThreeParticipantsShareOneSwitchboard) {
    session carol("acc/c", "carol@example.com", "carol123");
    sign_in(*alice);
    sign_in(*bob);
    sign_in(carol);
    sees_online(carol, "bob@example.com");
    sees_online(carol, "alice@example.com");
    sees_online(*alice, "bob@example.com");
    sees_online(*alice, "carol@example.com");

    send_message(carol, "bob@example.com", "hi bob", 5);
    const event at_bob = nth(*bob, "kel/chat/recv_msg", 1);
    const auto bob_session = static_cast<std::int32_t>(at_bob.integer("session_id").value_or(0));

    // On carol's worker, in the command drain: invite alice into the conversation with tag 5.
    using access = mslm::cnetwork_test_access;
    mslm::cnetwork* carol_net = &access::of(&carol.network());
    constexpr std::uint32_t invite_code = 0x696E7674;  // "invt"
    access::set_handler(*carol_net, invite_code, [carol_net](kel::data_t&) {
        if (MSN::SwitchboardServerConnection* sb = access::switchboard_of(*carol_net, 5))
            sb->inviteUser(MSN::Passport("alice@example.com"));
        return 0;
    });
    kel::data_t* invite = kel::create_data();
    invite->set_int("cmd", invite_code, 0);
    access::post(*carol_net, mslm::chat_queue, invite);
    invite->release();
    ASSERT_TRUE(eventually([&] { return joined_sessions().size() == 3u; }));

    send_message(carol, "bob@example.com", "hello both", 5);
    const event from_carol = nth(*alice, "kel/chat/recv_msg", 1);
    EXPECT_EQ(nth(*bob, "kel/chat/recv_msg", 2).text("msg"), "hello both");
    send_message(*bob, "carol@example.com", "hi all", 31, bob_session);
    const event from_bob = nth(*alice, "kel/chat/recv_msg", 2);
    EXPECT_EQ(nth(carol, "kel/chat/recv_msg", 1).text("msg"), "hi all");

    EXPECT_EQ(from_carol.text("msg"), "hello both");
    EXPECT_EQ(from_carol.integer("id"), alice->node_integer("carol@example.com", "uid"));
    EXPECT_EQ(from_bob.text("msg"), "hi all");
    EXPECT_EQ(from_bob.integer("id"), alice->node_integer("bob@example.com", "uid"));
    EXPECT_EQ(from_carol.integer("tag"), 0);
    EXPECT_EQ(from_bob.integer("tag"), 0);
    const std::int64_t alice_session = from_carol.integer("session_id").value_or(0);
    EXPECT_NE(alice_session, 0);
    EXPECT_EQ(from_bob.integer("session_id"), alice_session);

    // alice answers into it with a tag of her own: both others receive it.
    send_message(*alice, "carol@example.com", "hi from alice", 12, static_cast<std::int32_t>(alice_session));
    EXPECT_EQ(nth(carol, "kel/chat/recv_msg", 2).text("msg"), "hi from alice");
    EXPECT_EQ(nth(*bob, "kel/chat/recv_msg", 3).text("msg"), "hi from alice");
    const std::vector<std::string> sessions = joined_sessions();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0], sessions[1]);
    EXPECT_EQ(sessions[0], sessions[2]);
}

INSTANTIATE_TEST_SUITE_P(Dialects, Chat, every_dialect, dialect_name);

} // namespace
} // namespace e2e
