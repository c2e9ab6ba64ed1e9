// A conversation from XFR SB to a sent and a received message, rerun with each socket operation
// after the sign-in failing in turn (null connect, short write, read of 0). Every run must end
// defined: an error report followed by the close of the connection concerned, no switchboard
// event after the switchboard closed, and every socket unregistered and closed once.
#include "sb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace MSN::testing {
namespace {

using Strings = std::vector<std::string>;

struct Counts {
    int connects, writes, reads;
};

// Runs the conversation; `fault` adjusts the fake once the sign-in is done. Returns the counts
// of the sign-in and of the whole run, and the events after the sign-in.
Strings converse(const std::function<void(FakeCallbacks&)>& fault, Counts& signIn, Counts& total,
                 std::string& balance)
{
    Switchboards t(dataFile("sb_transfer_ns.msn"),
                   {script({dataFile("sb_signin.msn"), dataFile("sb_bob_joins.msn"), "C: MSG {trid} A ?",
                            "S: ACK {trid}",
                            "S: MSG bob@example.com Bob {len}|MIME-Version: 1.0\\r\\nContent-Type: text/plain\\r\\n\\r\\nback"})});
    t.fake().onSwitchboard = [](MSN::SwitchboardServerConnection* sb, const void*) {
        sb->inviteUser(MSN::Passport("bob@example.com"));
    };
    t.fake().onBuddyJoined = [](MSN::SwitchboardServerConnection* sb, MSN::Passport) { sb->sendMessage("hello"); };
    signIn = {t.fake().connects, t.fake().writes, t.fake().reads};
    if (fault) fault(t.fake());
    t.ns().requestSwitchboardConnection(tagOf(1));
    t.pump();
    total = {t.fake().connects, t.fake().writes, t.fake().reads};
    Strings events = t.events();
    t.s.ns.reset();
    balance = t.fake().socketBalance();
    return events;
}

bool isSwitchboardEvent(const std::string& e)
{
    for (const char* prefix : {"gotSwitchboard", "gotNewConnection sb", "buddy", "gotMessageSentACK", "gotInstantMessage",
                               "failedSendingMessage", "showError sb"})
        if (e.rfind(prefix, 0) == 0) return true;
    return false;
}

void expectDefinedEnd(const Strings& events, const std::string& balance, const std::string& what)
{
    auto error = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("showError", 0) == 0; });
    ASSERT_NE(error, events.end()) << what;
    auto closed = std::find_if(error, events.end(), [](const std::string& e) { return e.rfind("closingConnection", 0) == 0; });
    ASSERT_NE(closed, events.end()) << what;
    auto sbClosed = std::find(events.begin(), events.end(), "closingConnection sb");
    if (sbClosed != events.end()) {
        EXPECT_TRUE(std::none_of(sbClosed, events.end(), isSwitchboardEvent)) << what;
    }
    EXPECT_EQ(balance, "") << what;
}

TEST(SwitchboardFailures, EverySocketOperationFailingInTurn)
{
    Counts signIn{}, total{};
    std::string balance;
    Strings clean = converse({}, signIn, total, balance);
    ASSERT_EQ(clean, (Strings{"gotSwitchboard tag=1", "gotNewConnection sb", "buddyJoinedConversation bob@example.com \"Bob B\xC3\xB6\" 0",
                              "gotMessageSentACK 3", "gotInstantMessage bob@example.com \"Bob\" \"back\""}));
    ASSERT_EQ(balance, "");

    int runs = 0;
    for (int k = signIn.connects + 1; k <= total.connects; ++k, ++runs) {
        Counts a{}, b{};
        Strings events = converse([k](FakeCallbacks& f) { f.failConnectAt = k; }, a, b, balance);
        expectDefinedEnd(events, balance, "connect " + std::to_string(k));
    }
    for (int k = signIn.writes + 1; k <= total.writes; ++k, ++runs) {
        Counts a{}, b{};
        Strings events = converse([k](FakeCallbacks& f) { f.failWriteAt = k; }, a, b, balance);
        expectDefinedEnd(events, balance, "write " + std::to_string(k));
    }
    for (int k = signIn.reads + 1; k <= total.reads; ++k, ++runs) {
        Counts a{}, b{};
        Strings events = converse([k](FakeCallbacks& f) { f.failReadAt = k; }, a, b, balance);
        expectDefinedEnd(events, balance, "read " + std::to_string(k));
    }
    EXPECT_GE(runs, 8);
}

}  // namespace
}  // namespace MSN::testing
