// The failure matrix: a sign-in through the plugin against the local test server is run once to
// count its socket operations (name resolution, connect, TLS handshake, reads, writes), then once
// per operation with that one failing. Every run must end in a defined state.
#include "../e2e/session.h"
#include "../e2e/test_server.h"
#include "socket_faults.h"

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
      << o.balance.live_ssl << ", SSL_CTX live " << o.balance.live_ssl_ctx << "; operations:";
    for (const std::string& op : o.operations)
        s << " " << op;
    return s.str();
}

// The defined end of every run: the host heard of each connection's end (the last event is
// "kel/system/logout", logins and logouts alternate, nothing follows the last logout), every
// socket was closed exactly once and every TLS object freed.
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
    EXPECT_EQ(o.balance.live_ssl_ctx, 0);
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

} // namespace
} // namespace reliability
