// The session's times and endings against the local test server: the keep-alive, a sign-in that
// stalls, a service call that stalls, a sign-in from another place, and what the host hears
// about a failed sign-in. The plugin's clocks follow the real ones, and the test skips them ahead
// where the plugin would wait for a minute.
#include "platform/calendar.h"
#include "platform/tick.h"
#include "session.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The plugin's tick count and calendar time: the real ones plus what the test skipped.
class skipping_clock {
public:
    skipping_clock() {
        skipped_ms_ = 0;
        previous_tick_ = platform::set_tick_source([] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() +
                                              skipped_ms_.load());
        });
        previous_calendar_ = platform::set_calendar_source([] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count() +
                                             skipped_ms_.load() / 1000);
        });
    }
    ~skipping_clock() {
        platform::set_tick_source(previous_tick_);
        platform::set_calendar_source(previous_calendar_);
    }
    skipping_clock(const skipping_clock&) = delete;
    skipping_clock& operator=(const skipping_clock&) = delete;

    void skip(std::chrono::milliseconds by) { skipped_ms_ += by.count(); }

private:
    static inline std::atomic<std::int64_t> skipped_ms_{0};
    platform::tick_source previous_tick_;
    platform::calendar_source previous_calendar_;
};

std::vector<std::string> session_topics(const std::vector<event>& events) {
    std::vector<std::string> topics;
    for (const event& e : events) {
        const std::string topic = e.topic();
        if (topic == "kel/system/login" || topic == "kel/system/logout")
            topics.push_back(topic);
        else if (topic == "kel/system/error")
            topics.push_back(topic + " " + e.text("reason").value_or("?"));
    }
    return topics;
}

// A server with the default accounts, its settings exported, the outcome events asked for, the
// clocks ready to skip.
struct SessionWatch : ::testing::Test {
    test_server server;
    skipping_clock clock;

    explicit SessionWatch(dialect spoken = dialect::strict) : server(spoken) {
        server.export_settings();
        setenv("MSLM_OUTCOME_EVENTS", "1", 1);
    }
    ~SessionWatch() override { unsetenv("MSLM_OUTCOME_EVENTS"); }

    // Lines from clients that are exactly `line`, or that contain `part`.
    std::size_t client_lines(const std::string& line) const {
        return server.wire_entries({"\"recv\"", "\"" + line + "\""}).size();
    }
    std::size_t client_lines_with(const std::string& part) const {
        return server.wire_entries({"\"recv\"", part}).size();
    }
};

// The keep-alive against each dialect: they differ in the time their QNG allows.
struct KeepAlive : SessionWatch, ::testing::WithParamInterface<dialect> {
    KeepAlive() : SessionWatch(GetParam()) {}
    // The time the test server's QNG allows between pings.
    std::chrono::seconds allowed() const { return GetParam() == dialect::revival ? 60s : 50s; }
};

// A quiet connection pings after the minute the server allows before its first QNG; the answer
// keeps it. A ping that has had no answer for 30 s ends the connection like a loss: the host hears
// the logout (no error: the sign-in had completed), and the automatic sign-in follows.
TEST_P(KeepAlive, PingsAQuietConnectionAndNoAnswerIsALoss) {
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    std::this_thread::sleep_for(300ms);
    // Where the sign-in has no PRP to send (no name in the revival address book), a PNG closes it.
    const std::size_t pings = client_lines("PNG");
    const std::size_t answers = server.wire_entries({"\"sent\"", "QNG"}).size();
    EXPECT_EQ(pings, GetParam() == dialect::revival ? 1u : 0u);

    clock.skip(61s);
    ASSERT_TRUE(eventually([&] { return client_lines("PNG") == pings + 1; }));
    ASSERT_TRUE(eventually([&] { return server.wire_entries({"\"sent\"", "QNG"}).size() == answers + 1; }));
    std::this_thread::sleep_for(300ms);  // the answer reaches the plugin before the clock skips again

    // The answer to the next ping is late: 5 s of real time, longer than the 30 s skipped.
    ASSERT_TRUE(server.set_faults("ns.qng@alice@example.com=slow:5000*1"));
    clock.skip(allowed() + 1s);
    ASSERT_TRUE(eventually([&] { return client_lines("PNG") == pings + 2; }));
    EXPECT_EQ(session_topics(alice.events()), std::vector<std::string>{"kel/system/login"});
    clock.skip(30s);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));

    clock.skip(6s);  // the first automatic attempt waits 5 s
    ASSERT_TRUE(alice.wait_topic("kel/system/login", 2));
    EXPECT_EQ(session_topics(alice.events()),
              (std::vector<std::string>{"kel/system/login", "kel/system/logout", "kel/system/login"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, KeepAlive, every_dialect, dialect_name);

// The notification server never answers the sign-in (its USR reply is held back): after a minute
// the sign-in is given up with the reason; one the host asked for is not tried again by itself.
TEST_F(SessionWatch, ASignInThatStallsEndsAfterAMinute) {
    ASSERT_TRUE(server.set_faults("ns.usr-sso@alice@example.com=slow:8000*1"));
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    // The dispatch server's answer comes, the notification server's does not.
    ASSERT_TRUE(eventually([&] { return client_lines_with("SSO I alice@example.com") == 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(alice.events().empty());

    clock.skip(60s);
    ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
    EXPECT_EQ(session_topics(alice.events()),
              (std::vector<std::string>{"kel/system/error timeout", "kel/system/logout"}));
    clock.skip(600s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(alice.events().size(), 2u);
    EXPECT_EQ(alice.signed_in(), 0);
}

// An offline-message store that never answers holds the next message back only for 30 s: the
// stalled call fails, and the next message goes to the service.
TEST_F(SessionWatch, AStalledServiceCallFailsAfterThirtySeconds) {
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    ASSERT_TRUE(alice.wait_topic("kel/system/login"));
    ASSERT_TRUE(server.set_faults("store2@alice@example.com=slow:600000*1"));

    ASSERT_TRUE(alice.send_message("bob@example.com", "first", 1));  // bob is offline
    ASSERT_TRUE(alice.send_message("bob@example.com", "second", 1));
    ASSERT_TRUE(eventually([&] { return !server.wire_entries({"\"request\"", "oim.asmx"}).empty(); }));
    std::this_thread::sleep_for(1500ms);  // both commands have run; the second waits behind the first
    const std::size_t stalled = server.wire_entries({"\"request\"", "oim.asmx"}).size();

    clock.skip(31s);
    EXPECT_TRUE(eventually([&] { return server.wire_entries({"\"request\"", "oim.asmx"}).size() > stalled; }));
    EXPECT_EQ(alice.signed_in(), 1);
}

// The same account signs in from another place: the first copy hears why and stays signed out,
// instead of signing in again and throwing the other copy out in turn.
TEST_F(SessionWatch, SignedInElsewhereStaysSignedOut) {
    session first("acc/a", "alice@example.com", "alice123");
    first.network().set_status(kel::status_online);
    ASSERT_TRUE(first.wait_topic("kel/system/login"));

    session second("acc/b", "alice@example.com", "alice123");
    second.network().set_status(kel::status_online);
    ASSERT_TRUE(second.wait_topic("kel/system/login"));
    ASSERT_TRUE(first.wait_topic("kel/system/logout"));

    clock.skip(20s);  // beyond the first automatic attempts' waits
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(session_topics(first.events()),
              (std::vector<std::string>{"kel/system/login", "kel/system/error elsewhere", "kel/system/logout"}));
    EXPECT_EQ(session_topics(second.events()), std::vector<std::string>{"kel/system/login"});
    EXPECT_EQ(first.signed_in(), 0);
    EXPECT_EQ(second.signed_in(), 1);
    EXPECT_EQ(client_lines_with("SSO I alice@example.com"), 4u);  // dispatch and notification, twice
}

// MSLM_SERVER alone names the dispatch host and the three services of a server that offers them
// on one host (the test server does, on its HTTPS port).
TEST_F(SessionWatch, OneServerSettingIsEnough) {
    for (const char* detailed : {"MSLM_DISPATCH_HOST", "MSLM_LOGIN_URL", "MSLM_CONTACTS_URL", "MSLM_OIM_URL"})
        unsetenv(detailed);
    setenv("MSLM_SERVER", (server.address() + ":1866").c_str(), 1);
    session alice("acc/a", "alice@example.com", "alice123");
    alice.network().set_status(kel::status_online);
    EXPECT_TRUE(alice.wait_topic("kel/system/login"));
    unsetenv("MSLM_SERVER");
}

// What the host hears when a sign-in cannot even start, or fails on its way: a mistyped setting
// opens no connection at all; a service whose certificate is not trusted is told apart from a
// server that cannot be reached.
TEST_F(SessionWatch, AFailedSignInSaysWhy) {
    const std::string nobody = random_loopback_address();
    const struct {
        const char* name;
        const char* variable;
        const char* value;  // null: unset
        const char* reason;
    } rows[] = {
        {"token service in clear", "MSLM_LOGIN_URL", "http://localhost:1866/RST.srf", "settings"},
        {"port in the dispatch host", "MSLM_DISPATCH_HOST", "localhost:1863", "settings"},
        {"test CA not trusted", "MSLM_CA_FILE", nullptr, "certificate"},
        {"nothing listens", "MSLM_DISPATCH_HOST", nobody.c_str(), "unreachable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.export_settings();
        if (row.value)
            setenv(row.variable, row.value, 1);
        else
            unsetenv(row.variable);
        const std::size_t lines_before = server.wire_entries({"\"recv\""}).size();
        session alice("acc/a", "alice@example.com", "alice123");
        alice.network().set_status(kel::status_online);
        ASSERT_TRUE(alice.wait_topic("kel/system/logout"));
        EXPECT_EQ(session_topics(alice.events()),
                  (std::vector<std::string>{std::string("kel/system/error ") + row.reason, "kel/system/logout"}));
        if (std::string(row.reason) == "settings") {
            EXPECT_EQ(server.wire_entries({"\"recv\""}).size(), lines_before);  // not a byte was sent
        }
    }
}

} // namespace
} // namespace e2e
