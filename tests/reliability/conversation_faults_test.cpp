// The server gone during a conversation, end to end: text that waits for a switchboard when
// alice's notification connection or her switchboard is lost, and text the host writes while
// the server is down, reaches bob once and in order after the plugin has recovered.
#include "../e2e/session.h"
#include "../e2e/test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>

namespace reliability {
namespace {

using namespace std::chrono_literals;
using e2e::event;

struct ConversationFaults : ::testing::Test {
    e2e::test_server server;
    std::unique_ptr<e2e::session> alice;
    std::unique_ptr<e2e::session> bob;

    void SetUp() override {
        server.export_settings();
        alice = std::make_unique<e2e::session>("acc/a", "alice@example.com", "alice123");
        bob = std::make_unique<e2e::session>("acc/b", "bob@example.com", "bob123");
        alice->network().set_status(kel::status_online);
        bob->network().set_status(kel::status_online);
        ASSERT_TRUE(alice->wait_topic("kel/system/login"));
        ASSERT_TRUE(bob->wait_topic("kel/system/login"));
        ASSERT_TRUE(e2e::eventually([&] { return alice->node_integer("bob@example.com", "status").value_or(0) != 0; }));
    }

    // What reached bob, in order: as chat, and (for text alice sent while she saw him offline)
    // as offline messages stored for him.
    std::vector<std::string> chat_at_bob() const {
        std::vector<std::string> texts;
        for (const event& e : bob->events("kel/chat/recv_msg"))
            texts.push_back(e.text("msg").value_or(""));
        return texts;
    }
    std::vector<std::string> stored_for_bob() const {
        std::vector<std::string> texts;
        for (const std::string& entry : server.wire_entries({"\"kind\": \"oim\""}))
            texts.push_back(nlohmann::json::parse(entry).at("text"));
        return texts;
    }
    // Waits until `count` texts have reached bob either way, then a while longer for a duplicate.
    void settle(std::size_t count) const {
        e2e::eventually([&] { return chat_at_bob().size() + stored_for_bob().size() >= count; }, 60s);
        std::this_thread::sleep_for(1500ms);
    }
};

// alice's notification server closes the connection instead of answering her switchboard
// request: her text waits in its conversation, the plugin signs in again about 5 s later and
// asks for a switchboard itself.
TEST_F(ConversationFaults, TextWaitingWhenTheConnectionDropsGoesOutAfterTheSignIn) {
    ASSERT_TRUE(server.set_faults("ns.xfr@alice@example.com=close*1"));
    ASSERT_TRUE(alice->send_message("bob@example.com", "first", 7));
    ASSERT_TRUE(alice->send_message("bob@example.com", "second", 7));
    ASSERT_TRUE(alice->wait_topic("kel/system/login", 2, 30s));
    settle(2);
    EXPECT_EQ(chat_at_bob(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(stored_for_bob().empty());
    EXPECT_EQ(alice->events("kel/system/logout").size(), 1u);
}

// alice's switchboard closes as bob joins it: the text waits, and the plugin asks for a new
// switchboard without the host writing again; the sign-in is not touched.
TEST_F(ConversationFaults, TextWaitingWhenTheSwitchboardDropsGoesOutOnANewOne) {
    ASSERT_TRUE(server.set_faults("sb.joi@alice@example.com=close*1"));
    ASSERT_TRUE(alice->send_message("bob@example.com", "hello again", 3));
    settle(1);
    EXPECT_EQ(chat_at_bob(), std::vector<std::string>{"hello again"});
    EXPECT_EQ(server.wire_entries({"\"kind\": \"fault\"", "sb.joi"}).size(), 1u);
    EXPECT_EQ(alice->events("kel/system/logout").size(), 0u);
}

// The server stops in the middle of a conversation and comes back a moment later. Text the host
// wrote meanwhile waits for the new sign-in and reaches bob once: as chat, or stored for him
// when alice is back before he is.
TEST_F(ConversationFaults, TextWrittenWhileTheServerIsGoneIsSentOnceAfterItIsBack) {
    ASSERT_TRUE(alice->send_message("bob@example.com", "before", 9));
    ASSERT_TRUE(bob->wait_topic("kel/chat/recv_msg"));

    server.stop();
    ASSERT_TRUE(alice->wait_topic("kel/system/logout"));
    ASSERT_TRUE(alice->send_message("bob@example.com", "while gone", 9));
    std::this_thread::sleep_for(1s);
    server.restart();
    ASSERT_TRUE(alice->wait_topic("kel/system/login", 2, 30s));
    ASSERT_TRUE(bob->wait_topic("kel/system/login", 2, 30s));
    settle(2);

    std::vector<std::string> reached = chat_at_bob();
    for (const std::string& text : stored_for_bob())
        reached.push_back(text);
    EXPECT_EQ(reached, (std::vector<std::string>{"before", "while gone"}));
}

} // namespace
} // namespace reliability
