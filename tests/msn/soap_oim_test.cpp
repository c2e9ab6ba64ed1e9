// The offline-message service: the Store2 request against its golden file, the response reader,
// and the lock-key round trip of send_oim through the fake peer.
#include "ns_fixture.h"

#include "codec/text.h"
#include "soap/oim.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace MSN::testing {
namespace {

using Strings = std::vector<std::string>;

// The fake answers HTTP on this endpoint, and every Store2 request that send_oim makes lands in
// OimRun's handler.
const char* const kOimEndpoint = "oim.example:443";
const char* const kChallenge = "22210219642164014968";
// The lock key that requests must carry once kChallenge, the challenge in the fault fixtures, has
// been answered. The test compares it as given.
const char* const kLockKey = "e790b908276bb51115fa7eb3c8a36315";  // known_answers.py challenge(kChallenge)

// Removes every carriage return, so the generated request can be compared with the golden file
// whatever line endings each uses.
std::string withoutCarriageReturns(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Every field holds XML special characters, quotes or non-ASCII bytes, so the golden file fixes
// the escaping of each value one by one.
TEST(SoapOim, Store2RequestMatchesGoldenWithEveryValueEscaped)
{
    MSN::Store2Request r;
    r.from = "alice@example.com";
    r.friendlyName = "Alice <3 & \"\xC3\x9C\"";
    r.to = "bob&co@example.com";
    r.ticket = "t=secure&p=<x>\"'";
    r.appId = "PROD0114ES4Z%Q5W";
    r.lockKey = kLockKey;
    r.runId = "{A1B2C3D4-0000-1111-2222-333344445555}";
    r.sequence = 3;
    r.message = "Hello & <bye>\r\n\xC3\x9C";
    EXPECT_EQ(withoutCarriageReturns(MSN::formatStore2(r)), goldenWithoutLayout(dataFile("store2_request.xml")));
}

TEST(SoapOim, ContentIsMimeWithBase64LinesEndingInCrlf)
{
    // 100 bytes plus a three-byte sequence make 103 bytes, which is 35 base64 groups or 140
    // characters. At 76 per line that gives two lines, 76 and 64 characters long.
    std::string message(100, 'm');
    message += "\xE2\x82\xAC";
    std::string content = MSN::formatOimContent(message, "{RUN}", 2);
    const std::string head = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                             "Content-Transfer-Encoding: base64\r\nX-OIM-Message-Type: OfflineMessage\r\n"
                             "X-OIM-Run-Id: {RUN}\r\nX-OIM-Sequence-Num: 2\r\n\r\n";
    ASSERT_EQ(content.substr(0, head.size()), head);
    std::string body = content.substr(head.size()), joined;
    std::size_t pos = 0;
    // Every line, the last included, must end in CRLF; a missing final CRLF makes find return npos
    // and the assert stop the test.
    while (pos < body.size()) {
        std::size_t end = body.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - pos, 76u);
        joined += body.substr(pos, end - pos);
        pos = end + 2;
    }
    std::string decoded;
    // Joining the lines with their CRLFs dropped and decoding must give back the exact bytes of
    // the message.
    ASSERT_TRUE(MSN::base64Decode(joined, decoded));
    EXPECT_EQ(decoded, message);
}

// The cut counts characters, not bytes, and never splits a sequence: 47 letters and two two-byte
// characters keep one of them, while 47 letters and one four-byte sequence keep all 51 bytes. Even
// an empty name comes out as an encoded word.
TEST(SoapOim, FriendlyNameIsEncodedAndCutAtFortyEightCharacters)
{
    struct Row {
        std::string nickname, kept;
    } rows[] = {
        {"Alice", "Alice"},
        {"", ""},
        {std::string(48, 'a') + "xyz", std::string(48, 'a')},
        {std::string(47, 'a') + "\xC3\x9C\xC3\x9C", std::string(47, 'a') + "\xC3\x9C"},
        {std::string(47, 'a') + "\xF0\x9F\x98\x80", std::string(47, 'a') + "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MSN::formatOimFriendlyName(row.nickname), "=?utf-8?B?" + MSN::base64Encode(row.kept) + "?=")
            << row.nickname;
}

TEST(SoapOim, ResponseOutcomes)
{
    using O = MSN::Store2Result::Outcome;
    // Builds a SOAP 1.1 fault with the given faultcode and detail. The detail elements carry no
    // namespace unless the caller writes one in.
    auto fault = [](const std::string& code, const std::string& detail) {
        return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
               "<faultcode>" + code + "</faultcode><faultstring>text</faultstring><detail>" + detail +
               "</detail></soap:Fault></soap:Body></soap:Envelope>";
    };
    // The OIM namespace added to detail elements in the rows that need it.
    const std::string oimNs = " xmlns=\"http://messenger.msn.com/ws/2004/09/oim/\"";
    struct Row {
        const char* name;
        int status;
        std::string body;
        O outcome;
        std::string challenge;
    } rows[] = {
        {"stored", 200, "", O::stored, ""},
        {"lock key challenge", 500, dataFile("store2_lockkey_fault.xml"), O::lock_key_challenge, kChallenge},
        // The revival server answers in the namespace of the request's action (2006/09 live.com).
        {"lock key challenge of the revival server", 500, dataFile("store2_lockkey_fault_revival.xml"),
         O::lock_key_challenge, kChallenge},
        {"challenge without a namespace", 500, fault("q0:AuthenticationFailed", "<LockKeyChallenge>1</LockKeyChallenge>"),
         O::lock_key_challenge, "1"},
        {"fault with a document type declaration", 500,
         "<!DOCTYPE x [<!ENTITY c \"1\">]>" + fault("q0:Other", "<LockKeyChallenge>&c;</LockKeyChallenge>"), O::malformed,
         ""},
        {"challenge that is no number", 500, fault("q0:Other", "<LockKeyChallenge" + oimNs + ">12a</LockKeyChallenge>"),
         O::fault, ""},
        {"oversized challenge", 500,
         fault("q0:Other", "<LockKeyChallenge" + oimNs + ">" + std::string(65, '1') + "</LockKeyChallenge>"), O::fault, ""},
        {"ticket refused", 500, fault("q0:AuthenticationFailed", "<TweenerChallenge" + oimNs + ">x</TweenerChallenge>"),
         O::authentication_failed, ""},
        {"other fault", 500, fault("q0:SystemUnavailable", ""), O::fault, ""},
        {"not xml", 500, "<html>oops", O::malformed, ""},
        {"xml without fault", 503, "<a/>", O::malformed, ""},
    };
    for (const Row& row : rows) {
        MSN::Store2Result r = MSN::parseStore2Response(row.status, row.body);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        // The challenge stays empty for every outcome except lock_key_challenge.
        EXPECT_EQ(r.challenge, row.challenge) << row.name;
    }
}

// The value of attribute `name` in `xml` (first occurrence), unescaped only for &amp;.
std::string attribute(const std::string& xml, const std::string& name)
{
    std::size_t at = xml.find(" " + name + "=\"");
    if (at == std::string::npos) return "<none>";
    // Skips the space, the equals sign and the opening quote, which is name.size() + 3 characters.
    at += name.size() + 3;
    return xml.substr(at, xml.find('"', at) - at);
}

// A signed-in connection whose fake serves the OIM endpoint. Request i is recorded and gets
// answers[i]; once the answers run out, it gets 500 with an empty body.
struct OimRun {
    SignedIn s;
    std::vector<HttpRequest> requests;
    std::vector<std::string> answers;  // one response per request, in order

    OimRun()
    {
        // The handler captures this, so an OimRun is used where it was built and is not copied or
        // moved.
        s.fake.serveHttp(kOimEndpoint, [this](const HttpRequest& r) {
            requests.push_back(r);
            std::size_t i = requests.size() - 1;
            return i < answers.size() ? answers[i] : httpResponse(500, "");
        });
        s.connect();
    }

    MSN::Soap::OIM oim(int id, const std::string& text)
    {
        MSN::Soap::OIM o;
        o.id = id;
        o.toUsername = "bob@example.com";
        o.myUsername = "alice@example.com";
        o.myFname = "Alice";
        o.message = text;
        return o;
    }

    // Drops the sign-in events without clamping, so it expects the sign-in to have produced all of
    // them.
    Strings events() const
    {
        return Strings(s.fake.events.begin() + static_cast<std::ptrdiff_t>(signInEvents().size()), s.fake.events.end());
    }
};

// First message: refused with a lock-key challenge (in the namespace of either service), sent
// again with the answer, stored. The next message uses the same lock key at once, with the same
// run id and the next sequence number.
void lockKeyRoundTrip(const std::string& faultFixture)
{
    OimRun run;
    run.answers = {httpResponse(500, dataFile(faultFixture)), httpResponse(200, "<ok/>"), httpResponse(200, "<ok/>")};
    // Each pump runs the queued work to the end, so the second message is sent only after the
    // first round trip, challenge included, has finished.
    run.s.ns->send_oim(run.oim(42, "first"));
    run.s.fake.pump(*run.s.ns);
    run.s.ns->send_oim(run.oim(43, "second"));
    run.s.fake.pump(*run.s.ns);

    EXPECT_EQ(run.events(), (Strings{"gotOIMSendConfirmation 1 42", "gotOIMSendConfirmation 1 43"}));
    ASSERT_EQ(run.requests.size(), 3u);
    EXPECT_EQ(attribute(run.requests[0].body, "lockkey"), "");
    EXPECT_EQ(attribute(run.requests[1].body, "lockkey"), kLockKey);
    // The third request, for the second message, already holds the key, and three requests in all
    // show that no second challenge was needed.
    EXPECT_EQ(attribute(run.requests[2].body, "lockkey"), kLockKey);
    for (const HttpRequest& r : run.requests) {
        EXPECT_EQ(r.requestLine, "POST /OimWS/oim.asmx HTTP/1.1");
        // Both fault fixtures lead to this SOAPAction, so the revival namespace in a fault does
        // not change the action of the retry.
        EXPECT_EQ(r.header("SOAPAction"), "http://messenger.live.com/ws/2006/09/oim/Store2");
        EXPECT_EQ(attribute(r.body, "passport"), "secure-ticket");
        EXPECT_EQ(attribute(r.body, "appid"), "PROD0114ES4Z%Q5W");
        // "QWxpY2U=" is base64 of "Alice", the name that oim() sets.
        EXPECT_EQ(attribute(r.body, "friendlyName"), "=?utf-8?B?QWxpY2U=?=");
    }
    // Reads a MIME header value from the request body, from after "Name: " up to the next carriage
    // return; it returns empty when the header is missing.
    auto header = [](const std::string& body, const std::string& name) {
        std::size_t at = body.find(name + ": ");
        return at == std::string::npos ? std::string() : body.substr(at + name.size() + 2, body.find('\r', at) - at - name.size() - 2);
    };
    // The retry of the first message is sequence 1 and the next message is 2, under the same run
    // id. The refused first request is not checked.
    EXPECT_EQ(header(run.requests[1].body, "X-OIM-Sequence-Num"), "1");
    EXPECT_EQ(header(run.requests[2].body, "X-OIM-Sequence-Num"), "2");
    EXPECT_EQ(header(run.requests[1].body, "X-OIM-Run-Id"), header(run.requests[2].body, "X-OIM-Run-Id"));
    // 38 characters is a braced GUID: 36 plus two braces.
    EXPECT_EQ(header(run.requests[1].body, "X-OIM-Run-Id").size(), 38u);
    EXPECT_NE(run.requests[2].body.find(MSN::base64Encode("second")), std::string::npos);
    // Destroying the connection must leave every socket the service used unregistered and closed.
    run.s.ns.reset();
    EXPECT_EQ(run.s.fake.socketBalance(), "");
}

TEST(SoapOim, LockKeyRoundTrip)
{
    for (const char* fault : {"store2_lockkey_fault.xml", "store2_lockkey_fault_revival.xml"}) {
        // SCOPED_TRACE tags any failure with the fixture under test.
        SCOPED_TRACE(fault);
        lockKeyRoundTrip(fault);
    }
}

// Text that XML or UTF-8 cannot carry reaches the service as U+FFFD: in the sender's name, in the
// message (base64 of valid UTF-8) and in any attribute.
TEST(SoapOim, Store2CarriesOnlyValidText)
{
    OimRun run;
    run.answers = {httpResponse(200, "<ok/>")};
    // \xE9 on its own is not UTF-8 and must become U+FFFD. The \x01 survives because the message
    // travels as base64.
    MSN::Soap::OIM o = run.oim(9, "caf\xE9 ok\x01");
    o.myFname = "Al\xFFice";
    run.s.ns->send_oim(o);
    run.s.fake.pump(*run.s.ns);
    EXPECT_EQ(run.events(), (Strings{"gotOIMSendConfirmation 1 9"}));
    ASSERT_EQ(run.requests.size(), 1u);
    const std::string& body = run.requests[0].body;
    EXPECT_EQ(attribute(body, "friendlyName"), "=?utf-8?B?" + MSN::base64Encode("Al\xEF\xBF\xBDice") + "?=");
    EXPECT_NE(body.find(MSN::base64Encode("caf\xEF\xBF\xBD ok\x01")), std::string::npos);
    EXPECT_EQ(MSN::toValidUtf8(body), body);
    // Outside the base64 message, no control byte other than CR or LF may appear anywhere in the
    // request.
    for (char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') << int(c);
}

// Outcomes that end a message as not sent; the queue goes on with the next one.
TEST(SoapOim, FailuresAreReportedWithTheCallersId)
{
    OimRun run;
    // Message 1 is challenged, answers, and is challenged again, so it fails after two requests.
    // Message 2 gets an unreadable fault and message 3 is stored. That makes four requests, and
    // each id is reported in queue order.
    run.answers = {httpResponse(500, dataFile("store2_lockkey_fault.xml")),
                   httpResponse(500, dataFile("store2_lockkey_fault.xml")),  // the answer did not help: give up
                   httpResponse(500, "<html>"),                              // unreadable
                   httpResponse(200, "")};
    run.s.ns->send_oim(run.oim(1, "a"));
    run.s.ns->send_oim(run.oim(2, "b"));
    run.s.ns->send_oim(run.oim(3, "c"));
    run.s.fake.pump(*run.s.ns);

    EXPECT_EQ(run.events(),
              (Strings{"gotOIMSendConfirmation 0 1", "gotOIMSendConfirmation 0 2", "gotOIMSendConfirmation 1 3"}));
    EXPECT_EQ(run.requests.size(), 4u);
}

// A message queued when the connection ends is reported as not sent before closingConnection.
TEST(SoapOim, DisconnectReportsQueuedMessages)
{
    OimRun run;
    // connectPending keeps the service socket from finishing its connect, so both messages stay
    // queued until disconnect.
    run.s.fake.connectPending = true;
    run.s.ns->send_oim(run.oim(7, "lost"));
    run.s.ns->send_oim(run.oim(8, "lost too"));
    // The newest socket belongs to the service connection, named "soap" by the fake.
    MSN::Connection* service = run.s.ns->connectionWithSocket(run.s.fake.sockets.back().get());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(run.s.fake.name(service), "soap");
    run.s.ns->disconnect();

    // Queued messages are reported as failed, in queue order, before closingConnection ns.
    EXPECT_EQ(run.events(), (Strings{"gotOIMSendConfirmation 0 7", "gotOIMSendConfirmation 0 8", "closingConnection ns"}));
    EXPECT_EQ(run.s.fake.socketBalance(), "");
}

// A recipient or sender the Passport rules refuse ends that message as not sent, and nothing
// reaches the service; an empty sender is this account.
TEST(SoapOim, AddressesWithControlCharactersAreRefusedUnsent)
{
    OimRun run;
    run.answers = {httpResponse(200, "<ok/>")};
    int connects = run.s.fake.connects;
    MSN::Soap::OIM badTo = run.oim(1, "x");
    badTo.toUsername = "bob@example.com\r\nOUT";
    MSN::Soap::OIM badFrom = run.oim(2, "x");
    badFrom.myUsername = "alice@example.com\t";
    MSN::Soap::OIM noTo = run.oim(3, "x");
    noTo.toUsername = "";
    run.s.ns->send_oim(badTo);
    run.s.ns->send_oim(badFrom);
    run.s.ns->send_oim(noTo);
    run.s.fake.pump(*run.s.ns);
    // The first three messages fail on their addresses: a CRLF in the recipient, a tab in the
    // sender, and an empty recipient. No socket is opened and no request is sent.
    EXPECT_EQ(run.s.fake.connects, connects);
    EXPECT_TRUE(run.requests.empty());

    MSN::Soap::OIM ownSender = run.oim(4, "x");
    ownSender.myUsername = "";
    run.s.ns->send_oim(ownSender);
    run.s.fake.pump(*run.s.ns);
    EXPECT_EQ(run.events(), (Strings{"gotOIMSendConfirmation 0 1", "gotOIMSendConfirmation 0 2",
                                     "gotOIMSendConfirmation 0 3", "gotOIMSendConfirmation 1 4"}));
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(attribute(run.requests[0].body, "memberName"), "alice@example.com");
}

TEST(SoapOim, RefusedBeforeSignIn)
{
    FakeCallbacks fake;
    // This connection is never connected, so send_oim reports failure at once, during the call,
    // and opens no socket.
    MSN::NotificationServerConnection ns(MSN::Passport("alice@example.com"), "pw", fake, testSettings());
    MSN::Soap::OIM o;
    o.id = 5;
    ns.send_oim(o);
    EXPECT_EQ(fake.events, (Strings{"gotOIMSendConfirmation 0 5"}));
    EXPECT_EQ(fake.connects, 0);
}

}  // namespace
}  // namespace MSN::testing
