// The failure matrix: a sign-in through the plugin against the local test server is run once to
// count its socket operations (name resolution, connect, TLS handshake, reads, writes), then once
// per operation with that one failing. Every run must end in a defined state.
#include "../e2e/session.h"
#include "../e2e/test_server.h"
#include "socket_faults.h"

#include "kel/host_string.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace reliability {
namespace {

using namespace std::chrono_literals;
using e2e::event;

// What a run left behind, after the host's final release of the network object.
struct outcome {
    std::vector<std::string> topics;  // every event posted, in order
    std::int32_t signed_in_before_release = -1;
    socket_balance balance;
    bool settled = false;  // reached login or logout within the time allowed
    bool fired = false;
    std::vector<std::string> operations;
};

// One account signs in with the `fail_at`-th socket operation failing (0: none), and is released
// once it reached "kel/system/login" or "kel/system/logout".
outcome sign_in(std::size_t fail_at) {
    outcome out;
    arm_socket_faults(fail_at);
    {
        e2e::session alice("acc/a", "alice@example.com", "alice123");
        alice.network().set_status(kel::status_online);
        out.settled = alice.wait_events(
            [](const std::vector<event>& all) {
                for (const event& e : all)
                    if (e.topic() == "kel/system/login" || e.topic() == "kel/system/logout")
                        return true;
                return false;
            },
            30s);
        out.signed_in_before_release = alice.signed_in();
        alice.release_network();
        for (const event& e : alice.events())
            out.topics.push_back(e.topic());
    }
    out.balance = current_socket_balance();
    out.fired = socket_fault_fired();
    out.operations = socket_operations();
    return out;
}

std::string describe(const outcome& o) {
    std::ostringstream s;
    s << "events:";
    for (const std::string& t : o.topics)
        s << " " << t;
    s << "; sockets open " << o.balance.open_sockets << ", bad closes " << o.balance.bad_closes << ", SSL live "
      << o.balance.live_ssl << "; operations:";
    for (const std::string& op : o.operations)
        s << " " << op;
    return s.str();
}

// The defined end of every run: the host heard of each connection's end (the last event is
// "kel/system/logout", logins and logouts alternate, nothing follows the last logout), every
// socket was closed exactly once and every SSL object freed (the TLS context is shared by the
// process and outlives the runs).
void expect_defined_end(const outcome& o, const std::string& run) {
    SCOPED_TRACE(run + ": " + describe(o));
    EXPECT_TRUE(o.settled) << "neither login nor logout";
    ASSERT_FALSE(o.topics.empty());
    EXPECT_EQ(o.topics.back(), "kel/system/logout");
    std::string last;
    for (const std::string& t : o.topics) {
        if (t != "kel/system/login" && t != "kel/system/logout")
            continue;
        EXPECT_NE(t, last) << "two " << t << " in a row";
        last = t;
    }
    EXPECT_EQ(o.balance.open_sockets, 0);
    EXPECT_EQ(o.balance.bad_closes, 0);
    EXPECT_EQ(o.balance.live_ssl, 0);
}

void send_message(e2e::session& from, const std::string& to, const std::string& text, std::int32_t tag,
                  std::int32_t session_id) {
    kel::contact_node* node = from.contacts().find_by_unique_id(from.unique_id(to));
    ASSERT_NE(node, nullptr) << to;
    char* chars = kel::new_host_string(text.data(), text.size());
    from.network().send_message(node, &chars, tag, session_id);
    kel::free_host_string(chars);
    node->release();
}

std::size_t received(const e2e::session& s, const std::string& text) {
    std::size_t n = 0;
    for (const event& e : s.events("kel/chat/recv_msg"))
        n += e.text("msg") == text ? 1 : 0;
    return n;
}

struct conversation_outcome {
    outcome alice, bob;
    bool completed = false;  // both messages arrived
    std::size_t hello = 0, answer = 0;  // how often each arrived
};

// Alice and bob sign in without faults; then, counting from there with the `fail_at`-th socket
// operation failing, alice writes to bob and bob answers into her conversation. Both are released
// once the answer arrived or 5 s passed.
conversation_outcome converse(std::size_t fail_at) {
    conversation_outcome out;
    arm_socket_faults(0);
    {
        e2e::session alice("acc/a", "alice@example.com", "alice123");
        e2e::session bob("acc/b", "bob@example.com", "bob123");
        alice.network().set_status(kel::status_online);
        bob.network().set_status(kel::status_online);
        const bool ready = alice.wait_topic("kel/system/login") && bob.wait_topic("kel/system/login")
                           && e2e::eventually([&] {
                                  return alice.node_integer("bob@example.com", "status").value_or(0) != 0
                                         && bob.node_integer("alice@example.com", "status").value_or(0) != 0;
                              });
        EXPECT_TRUE(ready) << "the sign-ins before the conversation";

        arm_socket_faults(fail_at);
        send_message(alice, "bob@example.com", "hello bob", 7, 0);
        if (bob.wait_topic("kel/chat/recv_msg", 1, 5s)) {
            const std::int32_t session_id =
                static_cast<std::int32_t>(bob.events("kel/chat/recv_msg")[0].integer("session_id").value_or(0));
            send_message(bob, "alice@example.com", "hello alice", 9, session_id);
            out.completed = alice.wait_topic("kel/chat/recv_msg", 1, 5s);
        }
        out.alice.signed_in_before_release = alice.signed_in();
        out.bob.signed_in_before_release = bob.signed_in();
        alice.release_network();
        bob.release_network();
        out.hello = received(bob, "hello bob");
        out.answer = received(alice, "hello alice");
        for (const event& e : alice.events())
            out.alice.topics.push_back(e.topic());
        for (const event& e : bob.events())
            out.bob.topics.push_back(e.topic());
        out.alice.settled = out.bob.settled = ready;
    }
    out.alice.balance = out.bob.balance = current_socket_balance();
    out.alice.fired = out.bob.fired = socket_fault_fired();
    out.alice.operations = out.bob.operations = socket_operations();
    return out;
}

struct FailureMatrix : ::testing::Test {
    static void SetUpTestSuite() {
        server = new e2e::test_server();
        server->export_settings();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static e2e::test_server* server;
};

e2e::test_server* FailureMatrix::server = nullptr;

TEST_F(FailureMatrix, SignInWithEachSocketOperationFailing) {
    const outcome clean = sign_in(0);
    expect_defined_end(clean, "no fault");
    ASSERT_EQ(clean.signed_in_before_release, 1) << describe(clean);
    const std::size_t count = clean.operations.size();
    ASSERT_GT(count, 10u);

    std::size_t fired = 0, still_signed_in = 0;
    for (std::size_t k = 1; k <= count; ++k) {
        const outcome run = sign_in(k);
        const std::string name = "operation " + std::to_string(k) + " ("
                                 + (k <= run.operations.size() ? run.operations[k - 1] : "not reached") + ") failing";
        expect_defined_end(run, name);
        fired += run.fired ? 1 : 0;
        still_signed_in += run.fired && run.signed_in_before_release == 1 ? 1 : 0;
    }
    std::cout << "sign-in: " << count << " socket operations, " << fired << " failed in turn, " << still_signed_in
              << " of them survived by the sign-in\n";
    // The count is of a sign-in that may read in differently cut pieces from run to run; most
    // faults must still have landed.
    EXPECT_GE(fired * 4, count * 3);
}


TEST_F(FailureMatrix, ConversationWithEachSocketOperationFailing) {
    const conversation_outcome clean = converse(0);
    expect_defined_end(clean.alice, "no fault, alice");
    expect_defined_end(clean.bob, "no fault, bob");
    ASSERT_TRUE(clean.completed) << describe(clean.alice);
    const std::size_t count = clean.alice.operations.size();
    ASSERT_GT(count, 10u);

    std::size_t fired = 0, completed = 0;
    for (std::size_t k = 1; k <= count; ++k) {
        const conversation_outcome run = converse(k);
        const std::string name = "operation " + std::to_string(k) + " ("
                                 + (k <= run.alice.operations.size() ? run.alice.operations[k - 1] : "not reached")
                                 + ") failing";
        expect_defined_end(run.alice, name + ", alice");
        expect_defined_end(run.bob, name + ", bob");
        // A message may be lost with the connection that carried it, but never arrives twice.
        EXPECT_LE(run.hello, 1u) << name;
        EXPECT_LE(run.answer, 1u) << name;
        fired += run.alice.fired ? 1 : 0;
        completed += run.alice.fired && run.completed ? 1 : 0;
    }
    std::cout << "conversation: " << count << " socket operations, " << fired << " failed in turn, " << completed
              << " of them survived by the conversation\n";
    EXPECT_GE(fired * 4, count * 3);
}

} // namespace
} // namespace reliability
