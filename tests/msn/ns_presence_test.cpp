// After sign-in: own status, contacts' presence and personal messages, challenges, keep-alive,
// the server's sign-off and errors.
#include "ns_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace MSN::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Signs in with `more` appended to the server's script; returns the events after connectionReady.
std::vector<std::string> afterReady(SignedIn& s)
{
    s.connect();
    // The sign-in is checked first, so any script mismatch shows here and not as a puzzling event
    // list in the caller.
    EXPECT_THAT(s.fake.failures, ElementsAre());
    std::vector<std::string> all = s.fake.events;
    auto ready = std::find(all.begin(), all.end(), "connectionReady ns");
    EXPECT_NE(ready, all.end());
    return std::vector<std::string>(ready == all.end() ? all.end() : ready + 1, all.end());
}

// The payload of the first UUX the client sent, "" when there is none.
std::string uuxPayload(SignedIn& s)
{
    const std::string sent = s.fake.bytesSentTo(kNotification);
    const std::size_t at = sent.find("UUX ");
    EXPECT_NE(at, std::string::npos);
    // Takes everything after the CRLF that ends the UUX command line. The length field sits on
    // that line, so the result starts at the XML payload.
    return at == std::string::npos ? "" : sent.substr(sent.find("\r\n", at) + 2);
}

TEST(NsPresence, StatusSetInsideConnectionReadyIsConfirmedThenContactsFollow)
{
    // The script's CHG line must match the client's write, so setState inside onConnectionReady
    // has to send exactly "NLN 2789003324". The remaining server lines then arrive as initial and
    // live presence.
    SignedIn s(R"(
        C: CHG {trid} NLN 2789003324
        S: CHG {trid} NLN 2789003324
        S: ILN {trid} AWY bob@example.com 1 Bob%20B%2E 1342177280 %3Cmsnobj%2F%3E
        S: ILN {trid} BRB frank@example.com 1 frank@example.com 0
        S: UBX bob@example.com 1 {len}|<Data><PSM>at &amp; lunch</PSM><CurrentMedia>\\0Music\\01\\0{0} - {1}\\0Title\\0Artist\\0\\0</CurrentMedia></Data>
        S: NLN NLN bob@example.com 1 Bob 1342177280
        S: FLN frank@example.com 1
    )");
    s.fake.onConnectionReady = [&s](MSN::Connection*) { s.ns->setState(MSN::STATUS_AVAILABLE, 2789003324u); };
    // Friendly names and objects are percent-decoded, so "Bob%20B%2E" becomes "Bob B." and
    // "%3Cmsnobj%2F%3E" becomes "<msnobj/>". A name equal to the address passes through unchanged.
    // The UBX PSM is XML-unescaped ("&amp;" becomes "&"). CurrentMedia is split on the literal
    // "\0" separators into app (empty here), type, enabled flag, format and lines.
    EXPECT_THAT(afterReady(s),
                ElementsAre("changedStatus NLN", "buddyChangedStatus bob@example.com \"Bob B.\" AWY 1342177280 <msnobj/>",
                            "buddyChangedStatus frank@example.com \"frank@example.com\" BRB 0",
                            "buddyChangedPersonalInfo bob@example.com \"at & lunch\" media=Music \"{0} - {1}\" "
                            "\"Title\" \"Artist\"",
                            "buddyChangedStatus bob@example.com \"Bob\" NLN 1342177280", "buddyOffline frank@example.com"));
    EXPECT_TRUE(s.fake.scriptsFinished());
}

TEST(NsPresence, UnusableLinesAboutContactsAreSkippedNotFatal)
{
    // Each of the first four lines is unusable: an unknown status, an address without '@',
    // unterminated XML, and XML with no Data element. None of them raises an event or closes the
    // connection, so the FLN that follows is still delivered.
    SignedIn s(R"(
        S: NLN XYZ bob@example.com 1 Bob 0
        S: NLN NLN not-an-address 1 Bob 0
        S: UBX bob@example.com 1 {len}|<Data><PSM>unclosed
        S: UBX bob@example.com 1 {len}|<a/>
        S: FLN bob@example.com 1
    )");
    EXPECT_THAT(afterReady(s), ElementsAre("buddyOffline bob@example.com"));
}

TEST(NsPresence, PersonalMessageIsEscapedAndCarriesMedia)
{
    SignedIn s(R"(
        C: UUX {trid} ?|<Data><PSM>a &lt;b&gt; &amp; &quot;c&quot;</PSM><CurrentMedia>iTunes\\0Music\\01\\0{0} - {1}\\0T&amp;t\\0A\\0\\0</CurrentMedia><MachineGuid>*</MachineGuid></Data>
        S: UUX {trid} 0
    )");
    // Fills every personalInfo field so the UUX shows each escape at once. '<', '>', '&' and '"'
    // in the PSM are escaped, and '&' in a media line is escaped too. mediaIsEnabled appears as
    // "1" between type and format.
    s.fake.onConnectionReady = [&s](MSN::Connection*) {
        MSN::personalInfo info;
        info.PSM = "a <b> & \"c\"";
        info.mediaApp = "iTunes";
        info.mediaType = "Music";
        info.mediaIsEnabled = true;
        info.mediaFormat = "{0} - {1}";
        info.mediaLines = {"T&t", "A"};
        s.ns->setPersonalStatus(info);
    };
    s.connect();
    // The machine GUID is random: compare the payload up to it.
    const std::string payload = uuxPayload(s);
    EXPECT_EQ(payload.substr(0, payload.find("<MachineGuid>")),
              "<Data><PSM>a &lt;b&gt; &amp; &quot;c&quot;</PSM><CurrentMedia>iTunes\\0Music\\01\\0{0} - {1}\\0T&amp;t\\0A"
              "\\0\\0</CurrentMedia>");
    // Only the closing tags are checked for the GUID part, so any GUID value passes.
    EXPECT_NE(payload.find("</MachineGuid></Data>"), std::string::npos);
}

// A personal message with control characters and bytes that are not UTF-8 goes out as valid
// XML text (the server refuses anything else with 240).
TEST(NsPresence, PersonalMessageGoesOutAsValidXml)
{
    // Every control byte except tab, and every byte that is not valid UTF-8, becomes the sequence
    // EF BF BD. "\x01\xFF" gives two of them, "\x1B" gives one, while tab and the valid "\xC3\xA9"
    // pass unchanged. With no media set, CurrentMedia is empty.
    SignedIn s(R"(
        C: UUX {trid} ?|<Data><PSM>tab\tok \xEF\xBF\xBD\xEF\xBF\xBD b\xC3\xA9 &lt;\xEF\xBF\xBD&gt;</PSM><CurrentMedia></CurrentMedia><MachineGuid>*</MachineGuid></Data>
        S: UUX {trid} 0
    )");
    s.fake.onConnectionReady = [&s](MSN::Connection*) {
        MSN::personalInfo info;
        info.PSM = "tab\tok \x01\xFF b\xC3\xA9 <\x1B>";
        s.ns->setPersonalStatus(info);
    };
    s.connect();
    const std::string payload = uuxPayload(s);
    // The comparison stops at CurrentMedia so that only the repaired PSM is checked.
    EXPECT_EQ(payload.substr(0, payload.find("<CurrentMedia>")),
              "<Data><PSM>tab\tok \xEF\xBF\xBD\xEF\xBF\xBD b\xC3\xA9 &lt;\xEF\xBF\xBD&gt;</PSM>");
}

// Free text as servers send it (only spaces encoded, UTF-8 and '%' raw, or fully encoded) is
// decoded where it forms an escape and made valid UTF-8; repeated presence with nothing changed
// is reported again and harms nothing.
TEST(NsPresence, FriendlyNamesAreDecodedAndRepaired)
{
    // In "100%%20sure" the first '%' is not followed by two hex digits, so it stays, and "%20"
    // becomes a space, giving "100% sure". In "Carol%FF%20\xFE", the decoded 0xFF and the raw 0xFE
    // each turn into EF BF BD. The identical second NLN is reported again.
    SignedIn s(R"(
        S: NLN NLN bob@example.com 1 J\xC3\xBCrgen%20100%%20sure 1342177280 %3Cmsnobj%2F%3E
        S: NLN NLN bob@example.com 1 J\xC3\xBCrgen%20100%%20sure 1342177280 %3Cmsnobj%2F%3E
        S: NLN AWY carol@example.org 1 Carol%FF%20\xFE 0
    )");
    EXPECT_THAT(afterReady(s),
                ElementsAre("buddyChangedStatus bob@example.com \"J\xC3\xBCrgen 100% sure\" NLN 1342177280 <msnobj/>",
                            "buddyChangedStatus bob@example.com \"J\xC3\xBCrgen 100% sure\" NLN 1342177280 <msnobj/>",
                            "buddyChangedStatus carol@example.org \"Carol\xEF\xBF\xBD \xEF\xBF\xBD\" AWY 0"));
}

TEST(NsPresence, ChallengeIsAnsweredWithQryAndItsPayloadIsNotLogged)
{
    // The CHL answer is a QRY carrying the product id and a 32-byte body, which the script fixes
    // exactly. The server's empty QRY reply must be accepted without an event.
    SignedIn s(R"(
        S: CHL 0 22210219642164014968
        C: QRY {trid} PROD0114ES4Z%Q5W 32|e790b908276bb51115fa7eb3c8a36315
        S: QRY {trid}
    )");
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_TRUE(s.fake.scriptsFinished());
    // The start of the answer body must not appear in any log line.
    for (const std::string& line : s.fake.logLines) EXPECT_EQ(line.find("e790b908"), std::string::npos) << line;
}

TEST(NsPresence, PingIsAnsweredAndChangesNothing)
{
    // Without a QNG, pingInterval() is 60. The QNG reply replaces it and raises no event.
    SignedIn s("C: PNG\nS: QNG 50\n");
    s.fake.onConnectionReady = [&s](MSN::Connection*) {
        EXPECT_EQ(s.ns->pingInterval(), 60u);  // before any QNG
        s.ns->sendPing();
    };
    EXPECT_THAT(afterReady(s), ElementsAre());
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_EQ(s.ns->pingInterval(), 50u);
}

// Each QNG sets the interval, kept within 5..3600 s; one that is not a number changes nothing.
TEST(NsPresence, PingIntervalFollowsTheLastQng)
{
    SignedIn s;
    s.connect();
    ASSERT_EQ(s.fake.events.back(), "connectionReady ns");
    // Each row holds a QNG line and the interval expected after it. 0 rises to 5, and 3601 falls
    // to 3600. 4294967296, past 32 bits, is clamped to 3600 rather than wrapped. "x", a bare QNG
    // and "-5" keep the previous 300. The final "QNG 5" shows that 5 itself is allowed.
    const std::pair<std::string, unsigned int> rows[] = {
        {"QNG 45", 45}, {"QNG 0", 5}, {"QNG 3601", 3600}, {"QNG 4294967296", 3600}, {"QNG 300", 300},
        {"QNG x", 300}, {"QNG", 300}, {"QNG -5", 300}, {"QNG 5", 5},
    };
    for (const auto& [line, seconds] : rows) {
        // Each line is appended straight to the notification socket's inbox, then one pump lets
        // the connection read it.
        for (auto& sock : s.fake.sockets)
            if (sock->endpoint == kNotification) sock->inbox += line + "\r\n";
        s.fake.pump(*s.ns);
        EXPECT_EQ(s.ns->pingInterval(), seconds) << line;
    }
    // None of the QNG lines may raise an event.
    EXPECT_EQ(s.fake.events.back(), "connectionReady ns");
}

// A QNG during the sign-in is read and harmless; a ping before the server agreed on the version
// writes nothing (the script would see it ahead of VER).
TEST(NsPresence, QngDuringSignInAndEarlyPings)
{
    std::string script = SignedIn::signinScript();
    // 13 is the length of "S: SBS 0 null". The QNG is inserted just ahead of that line inside the
    // sign-in script.
    script.replace(script.find("S: SBS 0 null"), 13, "S: QNG 40\nS: SBS 0 null");
    SignedIn s("", script);
    // With connects left pending, the ping at 182 comes while the socket is not yet connected. The
    // ping at 180 comes before any socket exists. Neither may write, or the script would see PNG
    // ahead of VER.
    s.fake.connectPending = true;
    s.ns->sendPing();
    s.ns->connect("messenger.hotmail.com", 1863);
    s.ns->sendPing();
    s.fake.pump(*s.ns);
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
    // The QNG read during sign-in already sets the interval.
    EXPECT_EQ(s.ns->pingInterval(), 40u);
}

TEST(NsPresence, ErrorsAfterSignInAreReportedAndTheConnectionStays)
{
    // Error 800 answers the CHG. It is shown, but the connection stays: the FLN after it is still
    // handled and the state stays NS_CONNECTED.
    SignedIn s(R"(
        C: CHG {trid} HDN 0
        S: 800 {trid}
        S: FLN bob@example.com 1
    )");
    s.fake.onConnectionReady = [&s](MSN::Connection*) { s.ns->setState(MSN::STATUS_INVISIBLE, 0); };
    EXPECT_THAT(afterReady(s), ElementsAre("showError ns: Error code: 800 (Changing too rapidly)",
                                           "buddyOffline bob@example.com"));
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
}

TEST(NsPresence, SignedInElsewhereEndsTheSession)
{
    // After OUT OTH the connection closes, so the FLN that follows is never reported.
    SignedIn s("S: OUT OTH\nS: FLN bob@example.com 1\n");
    MSN::CloseReason reason = MSN::CloseReason::none;
    // closeReason() is read inside the closing report, which is when the embedder would ask for
    // it.
    s.fake.onClosingConnection = [&s, &reason](MSN::Connection*) { reason = s.ns->closeReason(); };
    EXPECT_THAT(afterReady(s), ElementsAre("showError ns: You have signed in from another location.",
                                           "closingConnection ns"));
    EXPECT_EQ(reason, MSN::CloseReason::signed_in_elsewhere);
    EXPECT_EQ(s.fake.socketBalance(), "");
}

TEST(NsPresence, MalformedInputAfterSignInClosesWithoutACrash)
{
    // An "R:" line is sent as raw bytes, with the escaped "\r\n" as real line ends. The NLN is
    // handled first. The MSG then declares a 70000-byte payload, which is refused as too large and
    // ends the connection.
    SignedIn s("R: NLN NLN bob@example.com 1 Bob 0\\r\\nMSG Hotmail Hotmail 70000\\r\\n\n");
    EXPECT_THAT(afterReady(s), ElementsAre("buddyChangedStatus bob@example.com \"Bob\" NLN 0",
                                           "showError ns: Protocol error: payload too large", "closingConnection ns"));
    EXPECT_EQ(s.ns->closeReason(), MSN::CloseReason::protocol);
    EXPECT_EQ(s.fake.socketBalance(), "");
}

TEST(NsPresence, SignOutSendsOutAndClosesOnce)
{
    // The only scripted line is the client's OUT, so disconnectNS must write OUT and nothing else.
    SignedIn s("C: OUT\n");
    s.connect();
    s.ns->disconnectNS();
    EXPECT_TRUE(s.fake.scriptsFinished());
    EXPECT_EQ(s.fake.events.back(), "closingConnection ns");
    EXPECT_EQ(s.ns->connectionState(), MSN::NotificationServerConnection::NS_DISCONNECTED);
    EXPECT_EQ(s.ns->closeReason(), MSN::CloseReason::none);  // the embedder's own ending
    EXPECT_EQ(s.fake.socketBalance(), "");
    // If this wrote anything, the finished script would record a failure at 235.
    s.ns->setState(MSN::STATUS_AVAILABLE, 0);  // after the close: refused, nothing written
    // Destroying an already closed connection must not report a second close, so the count stays
    // 1.
    s.ns.reset();
    EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "closingConnection ns"), 1);
    EXPECT_THAT(s.fake.failures, ElementsAre());
}

TEST(NsPresence, CallsBeforeReadyAreRefusedWithoutWriting)
{
    // Before connect() there is no socket. Every call here must be refused without any socket
    // call, and the later sign-in must run exactly as normal.
    SignedIn s;
    s.ns->setState(MSN::STATUS_AVAILABLE, 0);
    s.ns->setPersonalStatus(MSN::personalInfo());
    std::map<std::string, int> none;
    s.ns->completeConnection(none, nullptr);
    s.ns->synchronizeContactList("0");
    EXPECT_THAT(s.fake.socketCalls, ElementsAre());
    s.connect();
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
}

}  // namespace
