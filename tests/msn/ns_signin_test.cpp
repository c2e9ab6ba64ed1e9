// Sign-in from the dispatch server to connectionReady, and the ways it can end early.
#include "ns_fixture.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>

using namespace MSN::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

TEST(NsSignIn, ReachesReadyWithTheExactCallbackSequence)
{
    SignedIn s;
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    // The friendly name is kept in UTF-8 as received.
    EXPECT_EQ(s.ns->myFriendlyName(), "Alice <3 \xC3\x9Cn\xC3\xAF" "code");
    EXPECT_EQ(s.ns->securityToken("contacts.msn.com"), "t=contacts-ticket&p=contacts-profile");
    // Three HTTPS requests come in order: the token request to the login service, then
    // FindMembership, then ABFindAll, both to the contacts service. The SOAPAction is appended for
    // the last two.
    EXPECT_THAT(s.httpRequests,
                ElementsAre("login.example:443 POST /RST.srf HTTP/1.1",
                            "contacts.example:8443 POST /abservice/SharingService.asmx HTTP/1.1 "
                            "http://www.msn.com/webservices/AddressBook/FindMembership",
                            "contacts.example:8443 POST /abservice/abservice.asmx HTTP/1.1 "
                            "http://www.msn.com/webservices/AddressBook/ABFindAll"));
}

TEST(NsSignIn, SocketCallsFollowTheEmbedderContract)
{
    SignedIn s;
    s.connect();
    // Sockets are numbered 1 to 5 in creation order: dispatch, notification, login, and two
    // separate contacts connections. Each one is connected, registered, re-registered, and finally
    // unregistered and closed. The notification socket 2 stays open.
    EXPECT_THAT(s.fake.socketCalls,
                ElementsAre("connect messenger.hotmail.com:1863", "register 1 0 1", "unregister 1", "register 1 1 0",
                            // XFR NS: the dispatch socket goes without closingConnection
                            "unregister 1", "close 1",
                            "connect ns.example:1864", "register 2 0 1", "unregister 2", "register 2 1 0",
                            "connect login.example:443 ssl", "register 3 0 1 ssl", "unregister 3", "register 3 1 0 ssl",
                            "unregister 3", "close 3",
                            "connect contacts.example:8443 ssl", "register 4 0 1 ssl", "unregister 4",
                            "register 4 1 0 ssl", "unregister 4", "close 4",
                            "connect contacts.example:8443 ssl", "register 5 0 1 ssl", "unregister 5",
                            "register 5 1 0 ssl", "unregister 5", "close 5"));
    // Destroying the ready connection reports the close and closes socket 2, so the balance comes
    // back empty.
    s.ns.reset();
    EXPECT_EQ(s.fake.socketBalance(), "");
    EXPECT_EQ(s.fake.events.back(), "closingConnection ns");
}

TEST(NsSignIn, ServiceRequestsCarryHostPortAndEscapedSecrets)
{
    SignedIn s;
    s.connect();
    std::string rst = s.fake.bytesSentTo(kLogin);
    EXPECT_NE(rst.find("Host: login.example\r\n"), std::string::npos);
    // The password is XML-escaped inside the token request: '&', '<' and '>' become entities.
    EXPECT_NE(rst.find("<wsse:Password>s3cret&amp;&lt;pw&gt;</wsse:Password>"), std::string::npos);
    EXPECT_NE(rst.find("<wsse:PolicyReference URI=\"MBI_KEY_OLD\">"), std::string::npos);
    std::string ab = s.fake.bytesSentTo(kContacts);
    EXPECT_NE(ab.find("Host: contacts.example:8443\r\n"), std::string::npos);
    // The contacts ticket's '&' is escaped in the TicketToken element.
    EXPECT_NE(ab.find("<TicketToken>t=contacts-ticket&amp;p=contacts-profile</TicketToken>"), std::string::npos);
    EXPECT_NE(ab.find("<ABFindAll xmlns=\"http://www.msn.com/webservices/AddressBook\">"), std::string::npos);
    // Neither the password nor the sign-in ticket reaches the log.
    for (const std::string& line : s.fake.logLines) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("clear-ticket"), std::string::npos) << line;
    }
}

TEST(NsSignIn, PendingConnectsCompleteThroughTheLoop)
{
    SignedIn s;
    // Each connect completes later, during the loop, instead of at once. The events must not
    // change.
    s.fake.connectPending = true;
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
}

TEST(NsSignIn, ByteByByteReadsGiveTheSameResult)
{
    SignedIn s;
    // Every read returns a single byte, so each command and payload is split across many reads.
    s.fake.readChunk = 1;
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
}

TEST(NsSignIn, ListInfoMayBeCompletedAfterTheCallback)
{
    SignedIn s;
    MSN::ListSyncInfo* kept = nullptr;
    // The callback only stores the pointer and does not call completeConnection, so sign-in waits
    // there.
    s.fake.onBuddyListInfo = [&kept](MSN::NotificationServerConnection*, MSN::ListSyncInfo* info) { kept = info; };
    s.connect();
    ASSERT_NE(kept, nullptr);
    // Five contacts and privacy setting 'B' come from the served address book data.
    EXPECT_EQ(kept->contactList.size(), 5u);  // still alive: completeConnection has not run
    EXPECT_EQ(kept->privacySetting, 'B');
    std::map<std::string, int> bits{{"bob@example.com", 3}, {"carol@example.org", 2}, {"dave@example.com", 4},
                                    {"frank@example.com", 1}};
    // Completing later with the kept info, then pumping, must finish the sign-in with the usual
    // events.
    s.ns->completeConnection(bits, kept);
    s.fake.pump(*s.ns);
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
}

// An account whose address is not verified may not set its name: no PRP, a ping follows the lists
// instead; the name of the address book is still the user's and is reported.
TEST(NsSignIn, UnverifiedAccountIsReadyAfterTheListsWithoutPRP)
{
    std::string script = SignedIn::signinScriptUntil("C: PRP") + "C: PNG\nS: QNG 60\n";
    script.replace(script.find("OK alice@example.com 1 0"), 24, "OK alice@example.com 0 0");
    SignedIn s("", script);
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
    EXPECT_TRUE(s.fake.scriptsFinished());
}

// Addresses with control characters or spaces never reach the wire: the embedder's list entries
// are left out of the upload, and the services' entries (a line break is one character reference
// away in XML) never reach the embedder's list.
TEST(NsSignIn, AddressesWithControlCharactersAreLeftOutOfTheLists)
{
    std::string script = SignedIn::signinScriptUntil("C: ADL");
    script += "C: ADL {trid} ?|<ml l=\"1\"><d n=\"example.com\"><c n=\"ok\" l=\"1\" t=\"1\"/></d></ml>\n"
              "S: ADL {trid} OK\nC: PRP {trid} MFN *\nS: PRP {trid} MFN Alice\n";
    SignedIn s("", script);
    std::string listed;
    // The embedder's map mixes four bad addresses (CR LF, tab, NUL, space) with one good one. The
    // length 16 keeps the NUL inside the key.
    s.fake.onBuddyListInfo = [&listed](MSN::NotificationServerConnection* ns, MSN::ListSyncInfo* info) {
        for (const auto& entry : info->contactList) listed += entry.first + ";";
        std::map<std::string, int> bits{{"evil@example.com\r\nOUT", 1}, {"tab\t@example.com", 1},
                                        {std::string("nul@example.com\0", 16), 1}, {"sp ace@example.com", 1},
                                        {"ok@example.com", 1}};
        ns->completeConnection(bits, info);
    };
    std::string ab = dataFile("abfindall.xml");
    ab.replace(ab.find("<passportName>frank@example.com"), 31, "<passportName>frank@example.com&#13;&#10;OUT");
    std::string fm = dataFile("findmembership.xml");
    // The same 31-character replacement gives carol a trailing tab reference.
    fm.replace(fm.find("<PassportName>carol@example.org"), 31, "<PassportName>carol@example.org&#9;");
    // Both contacts requests go to one host, so the SOAPAction header picks which body is
    // returned.
    s.fake.serveHttp(kContacts, [ab, fm](const HttpRequest& r) {
        return httpResponse(200, r.header("SOAPAction").find("ABFindAll") != std::string::npos ? ab : fm);
    });
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_TRUE(s.fake.scriptsFinished());
    // frank and carol are missing from the list shown to the embedder. The other three arrive in
    // map order.
    EXPECT_EQ(listed, "bob@example.com;dave@example.com;erin@example.com;");
    EXPECT_EQ(s.fake.events.back(), "connectionReady ns");
}

TEST(NsSignIn, LargeListsAreUploadedInSeveralPacketsWithoutWaitingForAnswers)
{
    // 400 contacts do not fit one ADL; the packets go out one after the other, then PRP, and the
    // sign-in needs no answer to them (the OKs may come late, or never).
    std::string script = SignedIn::signinScriptUntil("C: ADL");
    // "?" accepts any payload, so the contact list must go out as exactly two ADL packets followed
    // by PRP. The ADL OK arrives only after PRP's answer.
    script += "C: ADL {trid} ?\nC: ADL {trid} ?\nC: PRP {trid} MFN *\nS: PRP {trid} MFN Alice\nS: ADL 6 OK\n";
    SignedIn s("", script);
    s.fake.onBuddyListInfo = [](MSN::NotificationServerConnection* ns, MSN::ListSyncInfo*) {
        std::map<std::string, int> bits;
        // 400 contacts, each with list bits 3.
        for (int i = 0; i < 400; ++i) bits["contact" + std::to_string(i) + "@example.com"] = 3;
        ns->completeConnection(bits, nullptr);
    };
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_EQ(s.fake.events.back(), "connectionReady ns");
}

// Sign-ins that end early: each ends in showError, then closingConnection, with every socket
// unregistered and closed once, and nothing after the close; closingConnection can read why.
struct EarlyEnd {
    // Test-case name, also used for the generated parameter name.
    const char* name;
    std::string nsScript;
    // Fixture file for the login service's body. "empty" stands for an empty body.
    std::string rstFixture;
    std::vector<std::string> tail;  // the last events
    MSN::CloseReason reason;
    // HTTP status of the login response. Only the error rows set it.
    int rstStatus = 200;
};

// Lets gtest print a failing row by its name.
void PrintTo(const EarlyEnd& row, std::ostream* os) { *os << row.name; }

std::vector<EarlyEnd> earlyEnds()
{
    // The script up to the point where the client sends USR SSO S. The rows that use it end in the
    // login service.
    std::string untilSSO = SignedIn::signinScriptUntil("C: USR {trid} SSO S");
    std::string untilBLP = SignedIn::signinScriptUntil("C: BLP");
    return {
        {"wrong_password", untilSSO, "rst_wrong_password.xml",
         {"getSecureHTTPProxy", "showError ns: Wrong Password", "closingConnection ns"}, MSN::CloseReason::wrong_password},
        // The revival server's refusal: HTTP 403, with or without the fault.
        {"wrong_password_403", untilSSO, "rst_wrong_password.xml",
         {"getSecureHTTPProxy", "showError ns: Wrong Password", "closingConnection ns"}, MSN::CloseReason::wrong_password,
         403},
        {"wrong_password_403_empty", untilSSO, "empty",
         {"getSecureHTTPProxy", "showError ns: Wrong Password", "closingConnection ns"}, MSN::CloseReason::wrong_password,
         403},
        {"authentication_refused", untilSSO + "C: USR {trid} SSO S *\nS: 911 {trid}\n", "rst_ok.xml",
         {"getSecureHTTPProxy", "showError ns: Error code: 911 (Authentication failed)", "closingConnection ns"},
         MSN::CloseReason::wrong_password},
        {"token_service_unavailable", untilSSO, "empty",
         {"getSecureHTTPProxy", "showError ns: Login service: unreadable response (HTTP 503)", "closingConnection ns"},
         MSN::CloseReason::server_error, 503},
        {"token_service_garbage", untilSSO, "empty",
         {"getSecureHTTPProxy", "showError ns: Login service: unreadable response (HTTP 200)", "closingConnection ns"},
         MSN::CloseReason::protocol},
        {"server_busy_at_version", "C: VER {trid} MSNP15 CVR0\nS: 600 {trid}\n", "rst_ok.xml",
         {"showError ns: Error code: 600 (Server busy)", "closingConnection ns"}, MSN::CloseReason::server_error},
        {"wrong_protocol_version", "C: VER {trid} MSNP15 CVR0\nS: VER {trid} MSNP8\n", "rst_ok.xml",
         {"showError ns: Protocol negotiation failed", "closingConnection ns"}, MSN::CloseReason::protocol},
        {"peer_closes_mid_sign_in", "C: VER {trid} MSNP15 CVR0\nS: VER {trid} MSNP15 CVR0\nC: CVR *\nclose\n",
         "rst_ok.xml", {"showError ns: Connection closed by remote endpoint.", "closingConnection ns"},
         MSN::CloseReason::socket},
        {"peer_closes_while_lists_load", untilBLP + "close\n", "rst_ok.xml",
         {"showError ns: Connection closed by remote endpoint.", "closingConnection ns"}, MSN::CloseReason::socket},
        {"malformed_line", "C: VER {trid} MSNP15 CVR0\nR: VER  1 MSNP15\\r\\n\n", "rst_ok.xml",
         {"showError ns: Protocol error: empty token", "closingConnection ns"}, MSN::CloseReason::protocol},
        {"bare_line_feed", "C: VER {trid} MSNP15 CVR0\nR: VER 1 MSNP15\\n\n", "rst_ok.xml",
         {"showError ns: Protocol error: bad line ending", "closingConnection ns"}, MSN::CloseReason::protocol},
        {"oversized_payload", "C: VER {trid} MSNP15 CVR0\nR: NOT 999999999\\r\\n\n", "rst_ok.xml",
         {"showError ns: Protocol error: payload too large", "closingConnection ns"}, MSN::CloseReason::protocol},
        {"unexpected_reply", "C: VER {trid} MSNP15 CVR0\nS: USR {trid} OK alice@example.com 1 0\n", "rst_ok.xml",
         {"showError ns: Protocol error: unexpected USR", "closingConnection ns"}, MSN::CloseReason::protocol},
        {"server_signs_out", untilBLP + "S: OUT SSD\n", "rst_ok.xml",
         {"showError ns: The server is going down for maintenance.", "closingConnection ns"},
         MSN::CloseReason::server_closed},
        {"server_signs_out_without_reason", untilBLP + "S: OUT\n", "rst_ok.xml",
         {"showError ns: The server closed the session.", "closingConnection ns"}, MSN::CloseReason::server_closed},
        {"signed_in_elsewhere", untilBLP + "S: OUT OTH\n", "rst_ok.xml",
         {"showError ns: You have signed in from another location.", "closingConnection ns"},
         MSN::CloseReason::signed_in_elsewhere},
    };
}

class NsSignInEnds : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(NsSignInEnds, WithShowErrorThenClosingConnection)
{
    const EarlyEnd& c = GetParam();
    // The constructor always gets an existing fixture name. The body actually served comes from
    // the handler set on the next lines.
    SignedIn s("", c.nsScript, c.rstFixture == "empty" ? "rst_ok.xml" : c.rstFixture);
    std::string rst = c.rstFixture == "empty" ? "" : dataFile(c.rstFixture);
    // c is captured by reference because GetParam() stays valid for the whole test. rst is copied.
    s.fake.serveHttp(kLogin, [&c, rst](const HttpRequest&) { return httpResponse(c.rstStatus, rst); });
    std::vector<MSN::CloseReason> reasons;
    // Every closing report appends its reason, so 561 also proves there was exactly one report.
    s.fake.onClosingConnection = [&s, &reasons](MSN::Connection*) { reasons.push_back(s.ns->closeReason()); };
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    ASSERT_GE(s.fake.events.size(), c.tail.size());
    // Only the last tail.size() events are compared, because earlier ones depend on how far
    // sign-in got.
    std::vector<std::string> last(s.fake.events.end() - static_cast<std::ptrdiff_t>(c.tail.size()), s.fake.events.end());
    EXPECT_THAT(last, ElementsAreArray(c.tail));
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_DISCONNECTED);
    EXPECT_EQ(reasons, std::vector<MSN::CloseReason>{c.reason});
    EXPECT_EQ(s.fake.socketBalance(), "");
    std::size_t before = s.fake.events.size();
    s.ns.reset();  // already closed: destruction reports nothing more
    EXPECT_EQ(s.fake.events.size(), before);
    EXPECT_EQ(s.fake.socketBalance(), "");
}

// Each case is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(Cases, NsSignInEnds, ::testing::ValuesIn(earlyEnds()),
                         [](const ::testing::TestParamInfo<EarlyEnd>& i) { return std::string(i.param.name); });

TEST(NsSignIn, UnreachableDispatchServerReportsAndCloses)
{
    SignedIn s;
    // The first connect fails, so no socket is ever registered or closed.
    s.fake.failConnectAt = 1;
    MSN::CloseReason reason = MSN::CloseReason::none;
    s.fake.onClosingConnection = [&s, &reason](MSN::Connection*) { reason = s.ns->closeReason(); };
    s.connect();
    EXPECT_THAT(s.fake.events, ElementsAre("showError ns: Could not connect to MSN server", "closingConnection ns"));
    EXPECT_THAT(s.fake.socketCalls, ElementsAre("connect messenger.hotmail.com:1863"));
    EXPECT_EQ(reason, MSN::CloseReason::unreachable);
}

TEST(NsSignIn, EmbedderMayDestroyTheConnectionWhenConnectFails)
{
    SignedIn s;
    s.fake.failConnectAt = 1;
    // Destroying the connection from inside its own closing report. After connect returns, s.ns is
    // already null.
    s.fake.onClosingConnection = [&s](MSN::Connection*) { s.ns.reset(); };
    s.ns->connect("messenger.hotmail.com", 1863);  // must not touch the destroyed object
    EXPECT_EQ(s.ns, nullptr);
    EXPECT_THAT(s.fake.events, ElementsAre("showError ns: Could not connect to MSN server", "closingConnection ns"));
}

// The plugin defers destruction, but a host that destroys the connection from its closing
// report gets one report and one close per socket.
TEST(NsSignIn, EmbedderMayDestroyTheConnectionInsideClosingConnection)
{
    // Two paths to an early end: the peer closes after VER, and the login service refuses the
    // password. Both must give one report and balanced sockets even when the object dies in the
    // callback.
    for (const std::string& script : {std::string("C: VER {trid} MSNP15 CVR0\nclose\n"),
                                      SignedIn::signinScriptUntil("C: USR {trid} SSO S")}) {
        SignedIn s("", script, "rst_wrong_password.xml");
        s.fake.onClosingConnection = [&s](MSN::Connection*) { s.ns.reset(); };
        s.connect();
        EXPECT_EQ(s.ns, nullptr);
        EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "closingConnection ns"), 1);
        EXPECT_EQ(s.fake.socketBalance(), "");
    }
}

// Fail each socket operation of a sign-in in turn: every run ends in a defined state.
TEST(NsSignIn, EveryFailedSocketOperationEndsInAClosedConnection)
{
    // A successful run counts how many connects, writes and reads a full sign-in makes. Those
    // counts bound the fault loop.
    SignedIn counting;
    counting.connect();
    ASSERT_THAT(counting.fake.events, ElementsAreArray(signInEvents()));
    struct Fault {
        const char* what;
        // Pointer to the FakeCallbacks counter that makes the chosen operation fail.
        int FakeCallbacks::*field;
        int count;
        MSN::CloseReason reason;
    };
    for (Fault f : {Fault{"connect", &FakeCallbacks::failConnectAt, counting.fake.connects, MSN::CloseReason::unreachable},
                    Fault{"write", &FakeCallbacks::failWriteAt, counting.fake.writes, MSN::CloseReason::socket},
                    Fault{"read", &FakeCallbacks::failReadAt, counting.fake.reads, MSN::CloseReason::socket}}) {
        // Each run fails the i-th operation of its kind, from the first to the last one a sign-in
        // uses.
        for (int i = 1; i <= f.count; ++i) {
            SCOPED_TRACE(std::string(f.what) + " #" + std::to_string(i));
            SignedIn s;
            s.fake.*(f.field) = i;
            MSN::CloseReason reason = MSN::CloseReason::none;
            s.fake.onClosingConnection = [&s, &reason](MSN::Connection*) { reason = s.ns->closeReason(); };
            s.connect();
            // A failed connect maps to unreachable. A failed write or read maps to socket.
            EXPECT_EQ(reason, f.reason) << MSN::to_string(reason);
            ASSERT_FALSE(s.fake.events.empty());
            EXPECT_EQ(s.fake.events.back(), "closingConnection ns");
            EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "closingConnection ns"), 1);
            EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "connectionReady ns"), 0);
            EXPECT_EQ(s.fake.socketBalance(), "");
            // Destroying after the close must add no event, so closingConnection stays last.
            s.ns.reset();
            EXPECT_EQ(s.fake.events.back(), "closingConnection ns");
        }
    }
}

}  // namespace
