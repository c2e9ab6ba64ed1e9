// The offline-message retrieval service: its three requests against their golden files and the
// readers of its answers.
#include "ns_fixture.h"

#include "codec/text.h"
#include "soap/rsi.h"

#include <gtest/gtest.h>

namespace MSN::testing {
namespace {

using Outcome = MSN::RsiResult::Outcome;
using Strings = std::vector<std::string>;

const std::string kGreeting = "Hello Alice \xE2\x98\xBA are you there? This line is long enough to be wrapped over "
                              "two lines of base64.\r\nSecond line.";

// Each formatter's output must equal its golden file after goldenWithoutLayout, so layout in the
// golden files does not count but every character of content does. The inputs carry &, <, >,
// quotes and apostrophes, so any value written unescaped breaks the match.
TEST(SoapRsi, RequestsMatchGoldenWithEveryValueEscaped)
{
    // The cookie's t and p halves are given directly here, not split from a ticket, so only the
    // request writers are under test.
    const MSN::PassportCookie cookie{"msn-ticket", "msn-profile"};
    // The message id carries &, < and >, which shows that both GetMessage and DeleteMessages
    // escape the id as well as the ticket halves.
    const std::string id = "08CBD8BE-9972&<x>";
    struct Row {
        std::string request, golden;
    } rows[] = {
        {MSN::formatGetMetadata({"t<1>\"", "p'2"}), "rsi_getmetadata_request.xml"},
        {MSN::formatGetMessage(cookie, id, true), "rsi_getmessage_request.xml"},
        {MSN::formatDeleteMessages(cookie, id), "rsi_deletemessages_request.xml"},
    };
    // The golden file's name is streamed into the failure message so a failing row can be told
    // apart.
    for (const Row& row : rows) EXPECT_EQ(row.request, goldenWithoutLayout(dataFile(row.golden))) << row.golden;
    // The golden file covers only the true value of the third argument, so this checks separately
    // that false is written out as alsoMarkAsRead false.
    EXPECT_NE(MSN::formatGetMessage(cookie, "x", false).find("<alsoMarkAsRead>false</alsoMarkAsRead>"),
              std::string::npos);
}

// Expected splits: the order of t and p does not matter, percent escapes are kept as they are, a
// missing or empty p gives an empty p, a ticket without "t=" is taken whole as t, and an empty
// ticket gives two empty halves.
TEST(SoapRsi, TicketHalves)
{
    struct Row {
        std::string ticket, t, p;
    } rows[] = {
        {"t=msn-ticket&p=msn-profile", "msn-ticket", "msn-profile"},
        {"p=second&t=first", "first", "second"},
        {"t=a%3Db&p=", "a%3Db", ""},
        {"t=only", "only", ""},
        {"bare-ticket", "bare-ticket", ""},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        // Each row is split independently and both halves are compared.
        MSN::PassportCookie c = MSN::splitPassportCookie(row.ticket);
        EXPECT_EQ(c.t, row.t) << row.ticket;
        EXPECT_EQ(c.p, row.p) << row.ticket;
    }
}

// An envelope in one of the forms servers use, around `inner` (the body's content).
std::string envelope(const std::string& form, const std::string& inner)
{
    // All three forms bind the same SOAP envelope namespace, through an "S" prefix, a default
    // namespace, or the "soap" prefix for any other form, so a reader that passes every form
    // matches by namespace rather than by prefix.
    if (form == "S")
        return "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>" + inner +
               "</S:Body></S:Envelope>";
    if (form == "default")
        return "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>" + inner + "</Body></Envelope>";
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + inner +
           "</soap:Body></soap:Envelope>";
}

// Used to check that a fault is recognised whatever the HTTP status is, and that its faultstring
// becomes the result's problem.
std::string fault(const std::string& text)
{
    return envelope("soap", "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text +
                                "</faultstring></soap:Fault>");
}

// The stored message is a head of header lines, then an escaped CRLF blank line (&#13;\n twice)
// separating it from the base64 body. With an empty head the result begins directly with that
// blank line.
std::string storedMessage(const std::string& head, const std::string& base64)
{
    return "<GetMessageResponse xmlns=\"http://www.hotmail.msn.com/ws/2004/09/oim/rsi\"><GetMessageResult>" + head +
           "&#13;\n&#13;\n" + base64 + "</GetMessageResult></GetMessageResponse>";
}

// The header lines are joined by &#13;\n, which the XML reader turns into CRLF; together they
// declare UTF-8 plain text in base64.
const std::string kTextHead = "From: bob@example.com&#13;\nContent-Type: text/plain; charset=UTF-8&#13;\n"
                              "Content-Transfer-Encoding: base64";

// Each row gives a status and a body. Prefix and namespace variants, LF line ends with base64
// split over lines, a missing head, missing padding, ISO-8859-1 converted to UTF-8 and empty text
// all decode; any other encoding, a non-text type, a missing blank line, a missing result,
// oversize text and non-envelopes are malformed. A fault counts as a fault even under 200, while a
// 500 carrying a normal answer is malformed.
TEST(SoapRsi, GetMessageAnswers)
{
    const std::string b64 = MSN::base64Encode("hi \xC3\x9C");
    // Base64 of exactly kMaxStoredMessageBytes bytes is longer than that limit (four characters
    // per three bytes), and its row expects the message to be refused.
    std::string huge = MSN::base64Encode(std::string(MSN::kMaxStoredMessageBytes, 'a'));
    struct Row {
        const char* name;
        int status;
        std::string body;
        Outcome outcome;
        std::string text;
    } rows[] = {
        {"fixture", 200, dataFile("rsi_getmessage_response.xml"), Outcome::ok, kGreeting},
        {"S prefix", 200, envelope("S", storedMessage(kTextHead, b64)), Outcome::ok, "hi \xC3\x9C"},
        {"default namespace", 200, envelope("default", storedMessage(kTextHead, b64)), Outcome::ok, "hi \xC3\x9C"},
        {"result in another namespace", 200,
         envelope("soap", "<r:GetMessageResponse xmlns:r=\"urn:other\"><r:GetMessageResult>" + kTextHead +
                              "&#13;\n&#13;\n" + b64 + "</r:GetMessageResult></r:GetMessageResponse>"),
         Outcome::ok, "hi \xC3\x9C"},
        {"LF lines", 200,
         envelope("soap", "<GetMessageResponse><GetMessageResult>Content-Transfer-Encoding: base64\n\n" +
                              b64.substr(0, 4) + "\n" + b64.substr(4) + "\n</GetMessageResult></GetMessageResponse>"),
         Outcome::ok, "hi \xC3\x9C"},
        {"no headers at all", 200, envelope("soap", storedMessage("", b64)), Outcome::ok, "hi \xC3\x9C"},
        {"padding left out", 200, envelope("soap", storedMessage(kTextHead, "aGk")), Outcome::ok, "hi"},
        {"ISO-8859-1 text", 200,
         envelope("soap", storedMessage("Content-Type: text/plain; charset=\"ISO-8859-1\"", "R3L832U=")), Outcome::ok,
         "Gr\xC3\xBC\xC3\x9F" "e"},
        {"empty text", 200, envelope("soap", storedMessage(kTextHead, "")), Outcome::ok, ""},
        {"bad base64", 200, envelope("soap", storedMessage(kTextHead, "aGk*")), Outcome::malformed, ""},
        {"base64 of bytes that are not UTF-8", 200, envelope("soap", storedMessage(kTextHead, "//4gYmFk")),
         Outcome::malformed, ""},
        {"quoted-printable", 200,
         envelope("soap", storedMessage("Content-Transfer-Encoding: quoted-printable", "hi=20there")),
         Outcome::malformed, ""},
        {"not text", 200,
         envelope("soap", storedMessage("Content-Type: image/gif&#13;\nContent-Transfer-Encoding: base64", b64)),
         Outcome::malformed, ""},
        {"no blank line", 200,
         envelope("soap", "<GetMessageResponse><GetMessageResult>" + b64 + "</GetMessageResult></GetMessageResponse>"),
         Outcome::malformed, ""},
        {"no result", 200, envelope("soap", "<GetMessageResponse/>"), Outcome::malformed, ""},
        {"over the limit", 200, envelope("soap", storedMessage(kTextHead, huge)), Outcome::malformed, ""},
        {"fault", 500, dataFile("rsi_fault.xml"), Outcome::fault, ""},
        {"fault with 200", 200, fault("no such message"), Outcome::fault, ""},
        {"500 without a fault", 500, envelope("soap", storedMessage(kTextHead, b64)), Outcome::malformed, ""},
        {"not XML", 200, "<html>Service Unavailable", Outcome::malformed, ""},
        {"no envelope", 200, storedMessage(kTextHead, b64), Outcome::malformed, ""},
        {"empty", 200, "", Outcome::malformed, ""},
    };
    for (const Row& row : rows) {
        MSN::RsiResult r = MSN::parseGetMessageResponse(row.status, row.body);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        EXPECT_EQ(r.text, row.text) << row.name;
        // For every row, problem is empty exactly when the outcome is ok, so malformed answers
        // must also say what was wrong.
        EXPECT_EQ(r.problem.empty(), r.outcome == Outcome::ok) << row.name;
    }
    // The faultstring is passed on unchanged as problem.
    EXPECT_EQ(MSN::parseGetMessageResponse(500, fault("no such message")).problem, "no such message");
}

// Each listed message is flattened to "from:id:fromFN", so a listing that gives no friendly name
// shows as a trailing colon.
TEST(SoapRsi, GetMetadataAnswers)
{
    auto listed = [](const MSN::RsiResult& r) {
        Strings out;
        for (const MSN::eachOIM& o : r.messages) out.push_back(o.from + ":" + o.id + ":" + o.fromFN);
        return out;
    };
    const Strings fixture = {"bob@example.com:08CBD8BE-9972-433C-A9DA-84A0A725ABFA:Bob \xE2\x98\xBA",
                             "carol@example.org:5C7D1F60-0000-4000-8000-000000000002:Carol \xC3\x9C"};
    // The listing comes as escaped text inside MD rather than as child elements, so the reader
    // must unescape it and parse it a second time.
    const std::string listingText = "&lt;MD&gt;&lt;M&gt;&lt;E&gt;bob@example.com&lt;/E&gt;&lt;I&gt;t1&lt;/I&gt;"
                                    "&lt;/M&gt;&lt;/MD&gt;";
    struct Row {
        const char* name;
        int status;
        std::string body;
        Outcome outcome;
        Strings listed;
    } rows[] = {
        {"fixture", 200, dataFile("rsi_getmetadata_response.xml"), Outcome::ok, fixture},
        {"prefixed listing", 200,
         envelope("S", "<r:GetMetadataResponse xmlns:r=\"urn:rsi\"><r:MD><r:M><r:E>bob@example.com</r:E><r:I>p1</r:I>"
                       "</r:M></r:MD></r:GetMetadataResponse>"),
         Outcome::ok, {"bob@example.com:p1:"}},
        {"listing as escaped text", 200, envelope("soap", "<GetMetadataResponse><MD>" + listingText + "</MD></GetMetadataResponse>"),
         Outcome::ok, {"bob@example.com:t1:"}},
        {"empty listing", 200, envelope("soap", "<GetMetadataResponse><MD><E><I>0</I></E></MD></GetMetadataResponse>"),
         Outcome::ok, {}},
        {"too large again", 200, envelope("soap", "<GetMetadataResponse><MD>too-large</MD></GetMetadataResponse>"),
         Outcome::malformed, {}},
        {"no listing", 200, envelope("soap", "<GetMetadataResponse/>"), Outcome::malformed, {}},
        {"fault", 500, dataFile("rsi_fault.xml"), Outcome::fault, {}},
        {"truncated", 200, dataFile("rsi_getmetadata_response.xml").substr(0, 700), Outcome::malformed, {}},
    };
    // Rows cover a prefixed listing, an escaped listing, an empty listing (ok with no messages),
    // the literal text too-large and a missing MD (both malformed), a fault, and the fixture cut
    // short at 700 characters, which must fail as malformed rather than yield a partial list.
    for (const Row& row : rows) {
        MSN::RsiResult r = MSN::parseGetMetadataResponse(row.status, row.body);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        EXPECT_EQ(listed(r), row.listed) << row.name;
    }
}

// An empty 200 and a response envelope both count as done. Any fault is a fault whatever its
// status, and a non-200 answer without a fault is malformed even when its body is empty or an
// empty envelope.
TEST(SoapRsi, DeleteMessagesAnswers)
{
    struct Row {
        const char* name;
        int status;
        std::string body;
        Outcome outcome;
    } rows[] = {
        {"empty 200", 200, "", Outcome::ok},
        {"response envelope", 200,
         envelope("soap", "<DeleteMessagesResponse xmlns=\"http://www.hotmail.msn.com/ws/2004/09/oim/rsi\"/>"),
         Outcome::ok},
        {"fault", 500, dataFile("rsi_fault.xml"), Outcome::fault},
        {"fault with 200", 200, fault("denied"), Outcome::fault},
        {"not XML with 200", 200, "<html>", Outcome::malformed},
        {"empty 404", 404, "", Outcome::malformed},
        {"envelope with 500", 500, envelope("soap", ""), Outcome::malformed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MSN::parseDeleteMessagesResponse(row.status, row.body).outcome, row.outcome) << row.name;
}

}  // namespace
}  // namespace MSN::testing
