// The notification connection against both servers it meets: the 2008 service and the revival
// server people use today. The sign-in, where the user's friendly name comes from (never the
// e-mail address), and what the revival server sends once signed in.
#include "ns_fixture.h"

#include "soap/oim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace MSN::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<std::string> afterReady(const SignedIn& s)
{
    const std::vector<std::string>& all = s.fake.events;
    auto ready = std::find(all.begin(), all.end(), "connectionReady ns");
    EXPECT_NE(ready, all.end());
    return std::vector<std::string>(ready == all.end() ? all.end() : ready + 1, all.end());
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class SignInAt : public ::testing::TestWithParam<Dialect> {};

TEST_P(SignInAt, ReachesReadyWithTheExactCallbackSequence)
{
    SignedIn s(GetParam());
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents(GetParam())));
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    // Whatever the server, the e-mail address never goes out as the user's name.
    EXPECT_EQ(s.fake.bytesSentTo(s.nsEndpoint).find("MFN alice"), std::string::npos);
    s.ns.reset();
    EXPECT_EQ(s.fake.socketBalance(), "");
}

INSTANTIATE_TEST_SUITE_P(Dialects, SignInAt, ::testing::Values(Dialect::strict, Dialect::revival),
                         [](const ::testing::TestParamInfo<Dialect>& i) { return toString(i.param); });

// Where the user's name comes from: the address book's own entry (then PRP MFN tells the 2008
// service), else the name the server pushed after USR OK (nothing to send), else none at all:
// no PRP, no gotFriendlyName, an empty myFriendlyName, and never the e-mail address.
TEST(FriendlyName, ComesFromTheServerNeverFromTheAddress)
{
    const std::string me = "Alice <3 \xC3\x9Cn\xC3\xAF" "code";
    const std::string sbs = "S: SBS 0 null\n";
    struct Row {
        const char* name;
        Dialect dialect;
        std::function<std::string(const std::string&)> script;
        bool withoutOwnEntry;  // the 2008 address book without the user's entry
        bool prpSent;
        std::string friendlyName;
    } rows[] = {
        {"address_book_entry", Dialect::strict, [](const std::string& s) { return s; }, false, true, me},
        {"address_book_entry_before_a_pushed_name", Dialect::strict,
         [&](const std::string& s) { return replaced(s, sbs, sbs + "S: PRP MFN Someone%20Else\n"); }, false, true, me},
        {"pushed_name", Dialect::revival, [](const std::string& s) { return s; }, false, false, "Alice Smith"},
        {"no_name_anywhere", Dialect::revival,
         [](const std::string& s) { return replaced(s, "S: PRP MFN Alice%20Smith\n", ""); }, false, false, ""},
        {"no_entry_and_no_push", Dialect::strict,
         [](const std::string&) { return SignedIn::signinScriptUntil("C: PRP") + "C: PNG\nS: QNG 60\n"; }, true, false,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SignedIn s(row.dialect, "", row.script(SignedIn::signinScript(row.dialect)));
        if (row.withoutOwnEntry) {
            std::string ab = dataFile("abfindall.xml");
            std::size_t from = ab.find("<Contact>"), to = ab.find("</Contact>", from) + 10;
            ab.erase(from, to - from);
            s.fake.serveHttp(kContacts, [ab](const HttpRequest& r) {
                bool findAll = r.header("SOAPAction").find("ABFindAll") != std::string::npos;
                return httpResponse(200, findAll ? ab : dataFile("findmembership.xml"));
            });
        }
        s.connect();
        EXPECT_THAT(s.fake.failures, ElementsAre());
        EXPECT_TRUE(s.fake.scriptsFinished());
        ASSERT_FALSE(s.fake.events.empty());
        EXPECT_EQ(s.fake.events.back(), "connectionReady ns");
        bool reported = std::count(s.fake.events.begin(), s.fake.events.end(),
                                   "gotFriendlyName \"" + row.friendlyName + "\"") == 1;
        EXPECT_EQ(reported, !row.friendlyName.empty());
        EXPECT_EQ(s.ns->myFriendlyName(), row.friendlyName);
        std::string sent = s.fake.bytesSentTo(s.nsEndpoint);
        EXPECT_EQ(sent.find("PRP ") != std::string::npos, row.prpSent);
        EXPECT_EQ(sent.find("MFN alice"), std::string::npos);
    }
}

// Without PRP to send, the sign-in completes with the QNG of the ping that follows the lists: the
// server has handled them by then (it answers in order), whether or not it answered ADL.
TEST(RevivalServer, SignInCompletesOnceTheServerHasHandledTheLists)
{
    SignedIn s(Dialect::revival, "", replaced(SignedIn::signinScript(Dialect::revival), "S: QNG 60\n", ""));
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "connectionReady ns"), 0);
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_SYNCHRONISING);
    s.serverSends("ADL 6 OK\r\nQNG 45\r\n");
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents(Dialect::revival)));
    EXPECT_EQ(s.ns->pingInterval(), 45u);
}

// A name the server pushes once signed in (changed from another place) is the user's name now.
TEST(FriendlyName, PushedAfterSignInRenames)
{
    SignedIn s(Dialect::revival, "S: PRP MFN Alice%20S%2E\nS: PRP MFN\n");
    s.connect();
    EXPECT_THAT(afterReady(s), ElementsAre("gotFriendlyName \"Alice S.\""));
    EXPECT_EQ(s.ns->myFriendlyName(), "Alice S.");
}

// The sender's name of an offline message: the caller's, else the name the server keeps, else
// (only for display) the e-mail address.
TEST(FriendlyName, OfflineMessageSenderName)
{
    struct Row {
        Dialect dialect;
        bool pushedName;
        std::string callerName, sent;
    } rows[] = {
        {Dialect::revival, true, "", "Alice Smith"},
        {Dialect::revival, false, "", "alice@example.com"},
        {Dialect::strict, true, "", "Alice <3 \xC3\x9Cn\xC3\xAF" "code"},
        {Dialect::revival, true, "Ally", "Ally"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toString(row.dialect) + " " + row.callerName);
        std::string script = SignedIn::signinScript(row.dialect);
        if (!row.pushedName) script = replaced(script, "S: PRP MFN Alice%20Smith\n", "");
        SignedIn s(row.dialect, "", script);
        std::string body;
        s.fake.serveHttp("oim.example:443", [&body](const HttpRequest& r) {
            body = r.body;
            return httpResponse(200, "<ok/>");
        });
        s.connect();
        MSN::Soap::OIM oim;
        oim.id = 1;
        oim.toUsername = "bob@example.com";
        oim.myUsername = "alice@example.com";
        oim.myFname = row.callerName;
        oim.message = "hi";
        s.ns->send_oim(oim);
        s.fake.pump(*s.ns);
        EXPECT_EQ(s.fake.events.back(), "gotOIMSendConfirmation 1 1");
        EXPECT_NE(body.find("friendlyName=\"" + MSN::formatOimFriendlyName(row.sent) + "\""), std::string::npos) << body;
    }
}

// What the revival server sends once signed in: ILN with the transaction id of the CHG and the
// empty msnobj field, a fresh NLN and UBX with nothing changed, verbs we do not know (skipped),
// an unasked CHG 0, QNG 60 for PNG; and no CHL ever.
TEST(RevivalServer, PresenceRepeatsAndUnknownVerbsAreHarmless)
{
    SignedIn s(Dialect::revival, R"(
        C: CHG {trid} NLN 2789003324
        S: CHG {trid} NLN 2789003324
        S: ILN {trid} NLN bob@example.com 1 Bob%20B. 2789003324 %3Cmsnobj%2F%3E
        S: UBX bob@example.com 1 {len}|<Data><PSM>hi</PSM><CurrentMedia></CurrentMedia></Data>
        S: NLN NLN bob@example.com 1 Bob%20B. 2789003324 %3Cmsnobj%2F%3E
        S: UBX bob@example.com 1 {len}|<Data><PSM>hi</PSM><CurrentMedia></CurrentMedia></Data>
        S: XYZ something we do not know
        S: ABC 0
        S: CHG 0 AWY 2789003324
        C: PNG
        S: QNG 60
        S: FLN bob@example.com 1
    )");
    s.fake.onConnectionReady = [&s](MSN::Connection*) {
        s.ns->setState(MSN::STATUS_AVAILABLE, 2789003324u);
        s.ns->sendPing();
    };
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_THAT(afterReady(s),
                ElementsAre("changedStatus NLN", "buddyChangedStatus bob@example.com \"Bob B.\" NLN 2789003324 <msnobj/>",
                            "buddyChangedPersonalInfo bob@example.com \"hi\"",
                            "buddyChangedStatus bob@example.com \"Bob B.\" NLN 2789003324 <msnobj/>",
                            "buddyChangedPersonalInfo bob@example.com \"hi\"", "changedStatus AWY",
                            "buddyOffline bob@example.com"));
    EXPECT_EQ(s.ns->pingInterval(), 60u);
}

// A refused list packet or a refused name is reported and the sign-in completes; the sign-in never
// waits for the answers to the list (the revival server gives none for a list naming an address
// without an account).
TEST(RevivalServer, ListAndNameRefusalsDoNotEndTheSignIn)
{
    const std::string untilAdl = SignedIn::signinScriptUntil("S: ADL");
    const std::string prp = "C: PRP {trid} MFN Alice%20%3C3%20%C3%9Cn%C3%AFcode\n";
    struct Row {
        const char* name;
        Dialect dialect;
        std::string script;
        std::vector<std::string> tail;
    } rows[] = {
        {"list_refused", Dialect::strict, untilAdl + "S: 241 {trid}\n" + prp + "S: PRP {trid} MFN Alice\n",
         {"showError ns: Error code: 241 (Unable to add user)", "gotFriendlyName \"Alice\"", "connectionReady ns"}},
        {"name_refused", Dialect::strict, untilAdl + prp + "S: 209 {trid}\n",
         {"showError ns: Error code: 209 (Invalid friendly name)",
          "gotFriendlyName \"Alice <3 \xC3\x9Cn\xC3\xAF" "code\"", "connectionReady ns"}},
        {"list_unanswered_at_the_revival_server", Dialect::revival, SignedIn::signinScript(Dialect::revival),
         {"gotFriendlyName \"Alice Smith\"", "connectionReady ns"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SignedIn s(row.dialect, "", row.script);
        s.connect();
        EXPECT_THAT(s.fake.failures, ElementsAre());
        EXPECT_TRUE(s.fake.scriptsFinished());
        ASSERT_GE(s.fake.events.size(), row.tail.size());
        EXPECT_THAT(std::vector<std::string>(s.fake.events.end() - static_cast<std::ptrdiff_t>(row.tail.size()),
                                             s.fake.events.end()),
                    ElementsAreArray(row.tail));
        EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    }
}

}  // namespace
