// The session as the worker watches over it: sign-ins that stall, the automatic series and how it
// ends, what the host hears about a failed sign-in. The worker is stopped and the test plays it,
// cycle by cycle, with the clocks under its control, against a dispatch server it serves itself
// between the cycles.
#include "kel/host_string.h"
#include "network/error_reasons.h"
#include "network/keep_alive.h"
#include "network_fixture.h"
#include "scripted_dispatch.h"

#include <functional>
#include <map>

namespace {

using lines = std::vector<std::string>;
using answers = std::map<std::string, std::string>;
using access = mslm::cnetwork_test_access;

// A dispatch server that speaks the first two steps of a sign-in, then answers USR as given.
answers answering_usr_with(const std::string& usr) {
    return {{"VER", "VER {trid} MSNP15 CVR0"},
            {"CVR", "CVR {trid} 8.5.1288 8.5.1288 8.1.0178 http://example.com http://example.com"},
            {"USR", usr}};
}

// Alice's network with the worker stopped, the outcome events on, and a dispatch server given
// by the test. One per table row, so not a test fixture itself.
struct alice_session : plugin_network {
    lines events;
    kel::contact_node* bob = nullptr;
    std::int64_t seconds = 1000000;

    alice_session() {
        access::stop_worker(net());
        account->set_username("alice@example.com");
        account->set_password("secret");
        host.set_subscriber([this](kel::data_t& event) { events.push_back(render(dynamic_cast<kel::record&>(event))); });
        clock.set_tick(1000);
        clock.set_seconds(seconds);
    }
    ~alice_session() override {
        if (bob)
            bob->release();
        // Released here, while `events` still takes what the release posts.
        network->release();
        network = nullptr;
    }

    void use(const std::string& dispatch_host) {
        mslm::network_settings settings;
        settings.dispatch_host = dispatch_host;
        settings.outcome_events = true;
        access::set_settings(net(), settings);
    }

    // Worker cycles, the dispatch server answering between them.
    void cycles(int count, scripted_dispatch* dispatch = nullptr) {
        for (int i = 0; i < count; ++i) {
            if (dispatch)
                dispatch->serve();
            access::run_cycle(net());
        }
        if (dispatch)
            dispatch->serve();
    }
    // The host asks for a status; the next cycle's drain runs the command.
    void request(std::int32_t status, scripted_dispatch* dispatch = nullptr) {
        network->set_status(status);
        clock.advance(200);
        cycles(1, dispatch);
    }
    // Calendar seconds and ticks move on together.
    void later(std::uint32_t ms) {
        clock.advance(ms);
        clock.set_seconds(seconds += ms / 1000);
    }

    // Text for bob waits for a switchboard in the conversation with tag 3.
    void text_waits_for_bob() {
        kel::icontact* made = nullptr;
        host.contacts().create(&made);
        bob = static_cast<kel::contact_node*>(made);
        bob->fields().set_string("unique_id", "bob@example.com/acc/1/mslm", 0);
        bob->fields().set_string("name", "bob@example.com", 0);
        bob->fields().set_int("status", kel::status_online, 0);
        host.contacts().add(bob);
        char* text = kel::new_host_string("are you there?", 14);
        network->send_message(bob, &text, 3, 0);
        kel::free_host_string(text);
        access::dispatch_front(net(), mslm::chat_queue);
    }
    // A connection was lost after a completed sign-in: the next attempt is planned for 5 s on.
    void series_armed() {
        access::set_requested_status(net(), kel::status_online);
        access::set_reconnect_time(net(), seconds + 5);
    }
};

TEST(Session, ASignInThatStallsIsGivenUpAfterAMinuteAndNotRetried) {
    alice_session s;
    scripted_dispatch silent;
    s.use(silent.address());
    s.request(kel::status_online, &silent);
    ASSERT_EQ(silent.connections(), 1);
    ASSERT_TRUE(access::has_connection(s.net()));

    s.later(59999);
    s.cycles(1, &silent);
    EXPECT_EQ(s.events, lines{});
    EXPECT_TRUE(access::has_connection(s.net()));

    s.later(1);
    s.cycles(1, &silent);
    EXPECT_EQ(s.events, (lines{"kel/system/error reason=timeout", "kel/system/logout"}));
    EXPECT_FALSE(access::has_connection(s.net()));
    EXPECT_FALSE(access::restoring(s.net()));

    s.later(600000);
    s.cycles(3, &silent);
    EXPECT_EQ(silent.closed_by_client(), 1);
    EXPECT_EQ(silent.connections(), 1);  // the host's next request tries again, nothing else
}

TEST(Session, AnAutomaticAttemptThatStallsPlansTheNextOne) {
    alice_session s;
    scripted_dispatch silent;
    s.use(silent.address());
    s.series_armed();
    s.later(6000);
    s.cycles(1, &silent);
    ASSERT_EQ(silent.connections(), 1);

    s.later(60000);
    s.cycles(1, &silent);
    EXPECT_EQ(s.events, (lines{"kel/system/error reason=timeout", "kel/system/logout"}));
    EXPECT_TRUE(access::restoring(s.net()));
    s.later(6000);
    s.cycles(1, &silent);
    EXPECT_EQ(silent.connections(), 2);
}

// Every way the automatic series can end ends the restoring state with it, so that text waiting
// for a switchboard expires as usual instead of going out at a sign-in hours later; attempts that
// fail for a passing reason keep it.
TEST(Session, WaitingTextOutlivesTheAutomaticSeriesOnlyWhileItLasts) {
    struct row {
        const char* name;
        answers script;
        std::function<void(alice_session&)> before;  // while the attempt is planned, not yet due
        lines heard;                           // when the attempt is due
        bool series_goes_on;
    };
    const auto nothing = [](alice_session&) {};
    const row rows[] = {
        {"refused password", answering_usr_with("911 {trid}"), nothing,
         {"kel/system/error reason=password", "kel/system/logout"}, false},
        {"signed in elsewhere", answering_usr_with("OUT OTH"), nothing,
         {"kel/system/error reason=elsewhere", "kel/system/logout"}, false},
        {"password emptied", {}, [](alice_session& s) { s.account->set_password(""); }, {}, false},
        {"name rejected", {}, [](alice_session& s) { s.account->set_username("abc"); }, {}, false},
        {"setting not of its form", {},
         [](alice_session& s) {
             mslm::network_settings settings;
             settings.outcome_events = true;
             settings.invalid.push_back({"MSLM_LOGIN_URL", "a full https:// URL"});
             access::set_settings(s.net(), settings);
         },
         {"kel/system/error reason=settings", "kel/system/logout"}, false},
        {"host asks for offline", {}, [](alice_session& s) { s.request(kel::status_offline); }, {}, false},
        {"server hangs up", {{"VER", "close"}}, nothing, {"kel/system/error reason=server", "kel/system/logout"},
         true},
        {"nobody listens", {},
         [](alice_session& s) {
             scripted_dispatch gone;  // its address, with nothing listening once it is gone
             const std::string address = gone.address();
             s.use(address);
         },
         {"kel/system/error reason=unreachable", "kel/system/logout"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        alice_session s;
        scripted_dispatch dispatch(r.script);
        s.use(dispatch.address());
        s.text_waits_for_bob();
        s.series_armed();
        r.before(s);
        s.later(6000);
        s.cycles(8, &dispatch);
        EXPECT_EQ(s.events, r.heard);
        EXPECT_EQ(access::restoring(s.net()), r.series_goes_on);

        s.later(400000);  // well past the idle limit, and a minute for the expiry pass
        s.cycles(1, &dispatch);
        EXPECT_EQ(access::conversations(s.net()), r.series_goes_on ? 1u : 0u);
    }
}

// Outside the series too, the host hears why a sign-in it asked for failed, just before the
// logout, and only when it asked for these events.
TEST(Session, TheReasonComesBeforeTheLogoutOnlyWhenAskedFor) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        alice_session s;
        scripted_dispatch dispatch(answering_usr_with("911 {trid}"));
        mslm::network_settings settings;
        settings.dispatch_host = dispatch.address();
        settings.outcome_events = asked;
        access::set_settings(s.net(), settings);
        s.request(kel::status_online, &dispatch);
        s.cycles(6, &dispatch);
        const lines heard = asked ? lines{"kel/system/error reason=password", "kel/system/logout"}
                                  : lines{"kel/system/logout"};
        EXPECT_EQ(s.events, heard);
        EXPECT_FALSE(access::restoring(s.net()));
    }
}

TEST(ErrorReasons, ClosingCausesMapToWhatTheHostHears) {
    using closed = MSN::CloseReason;
    using failed = io::connect_failure;
    const struct {
        closed cause;
        failed connect;
        const char* reason;
    } rows[] = {
        {closed::wrong_password, failed::none, "password"},
        {closed::signed_in_elsewhere, failed::none, "elsewhere"},
        {closed::unreachable, failed::refused, "unreachable"},
        {closed::unreachable, failed::name, "unreachable"},
        {closed::unreachable, failed::timed_out, "unreachable"},
        {closed::unreachable, failed::tls, "unreachable"},
        {closed::unreachable, failed::certificate, "certificate"},
        {closed::socket, failed::certificate, "server"},  // a certificate refused earlier is not the cause
        {closed::protocol, failed::none, "server"},
        {closed::server_closed, failed::none, "server"},
        {closed::server_error, failed::none, "server"},
        {closed::none, failed::none, "server"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(mslm::to_string(mslm::reason_for(row.cause, row.connect)), row.reason)
            << MSN::to_string(row.cause);
}

// The keep-alive's clock: a ping after the silence the server allows, the connection lost when
// the ping has had no answer for 30 s, anything heard starting the silence anew; across the wrap
// of the tick counter too.
TEST(KeepAlive, PingsAfterSilenceAndGivesUpWithoutAnAnswer) {
    using action = mslm::keep_alive::action;
    for (const std::uint32_t start : {0u, 0xFFFF0000u}) {
        SCOPED_TRACE(start);
        mslm::keep_alive k;
        k.start(start);
        EXPECT_EQ(k.due(start + 59999, 60), action::none);
        EXPECT_EQ(k.due(start + 60000, 60), action::ping);
        EXPECT_EQ(k.due(start + 60001, 60), action::none);  // one ping at a time
        k.heard(start + 61000);                             // the answer
        EXPECT_EQ(k.due(start + 61000 + 49999, 50), action::none);  // the server asked for 50 s now
        EXPECT_EQ(k.due(start + 61000 + 50000, 50), action::ping);
        EXPECT_EQ(k.due(start + 111000 + 29999, 50), action::none);
        EXPECT_EQ(k.due(start + 111000 + 30000, 50), action::lost);
    }
}

} // namespace
