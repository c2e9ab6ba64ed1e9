// Offline messages waiting on the server, through the fake peer: the listings of the sign-in and
// of later notifications, the retrieval service's listing, fetching and deleting, one call at a
// time, and every way a call can fail.
#include "ns_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace MSN::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Strings = std::vector<std::string>;

// The id of the first entry in kTwoMessages; kCarolId is the id of the second.
const char* const kBobId = "08CBD8BE-9972-433C-A9DA-84A0A725ABFA";
const char* const kCarolId = "5C7D1F60-0000-4000-8000-000000000002";
// The form FakeCallbacks records for gotOIMList: sender:id:"name"@number for each entry. The names
// come from the encoded <N> fields, and Carol's address is reported in lower case although her <E>
// is mixed case.
const std::string kListing =
    "gotOIMList bob@example.com:08CBD8BE-9972-433C-A9DA-84A0A725ABFA:\"Bob \xE2\x98\xBA\"@1210780373 "
    "carol@example.org:5C7D1F60-0000-4000-8000-000000000002:\"Carol \xC3\x9C\"@1210780800";
// The text every successful fetch must report. By its own words it spans two base64 lines, and its
// CRLF must survive.
const std::string kGreeting = "Hello Alice \xE2\x98\xBA are you there? This line is long enough to be wrapped over "
                              "two lines of base64.\r\nSecond line.";

// The E and Q parts are fixed. An empty `inside` gives a mailbox with no <M> entries, which is the
// "nothing waiting" case.
std::string mailData(const std::string& inside)
{
    return "<MD><E><I>2</I><IU>0</IU><O>0</O><OU>0</OU></E><Q><QTM>409600</QTM><QNM>204800</QNM></Q>" + inside +
           "</MD>";
}

// The two messages of rsi_getmetadata_response.xml, as a notification lists them.
const std::string kTwoMessages = mailData(
    "<M><T>11</T><S>6</S><RT>2008-05-14T15:52:53.377Z</RT><RS>0</RS><SZ>950</SZ><E>bob@example.com</E>"
    "<I>08CBD8BE-9972-433C-A9DA-84A0A725ABFA</I><F>00000000-0000-0000-0000-000000000009</F>"
    "<N>=?utf-8?B?Qm9iIOKYug==?=</N><SU> </SU></M>"
    "<M><T>11</T><S>6</S><RT>2008-05-14T16:00:00Z</RT><E>Carol@Example.org</E>"
    "<I>5C7D1F60-0000-4000-8000-000000000002</I><N>=?utf-8?Q?Carol_=C3=9C?=</N></M>");

std::string notificationPayload(const std::string& type, const std::string& body)
{
    // The charset is appended to the type, and the blank line ends the headers, so a Mail-Data
    // built by the callers below sits in the body.
    return "MIME-Version: 1.0\r\nContent-Type: " + type + "; charset=UTF-8\r\n\r\n" + body;
}

std::string oimNotification(const std::string& mailDataValue)
{
    return notificationPayload("text/x-msmsgsoimnotification", "Mail-Data: " + mailDataValue + "\r\n");
}

std::string signInNotification(const std::string& mailDataValue)
{
    // The sign-in form adds the other mailbox headers before Mail-Data.
    return notificationPayload("text/x-msmsgsinitialmdatanotification",
                               "Inbox-Unread: 0\r\nFolders-Unread: 0\r\nInbox-URL: /cgi-bin/HoTMaiL\r\n"
                               "Folders-URL: /cgi-bin/folders\r\nPost-URL: http://www.hotmail.com\r\n"
                               "Mail-Data: " + mailDataValue + "\r\n");
}

// The sign-in script with a mailbox notification right after the profile message.
std::string signInScriptWith(const std::string& payload)
{
    std::string script = SignedIn::signinScript();
    std::string escaped;
    // CR and LF are written as \r and \n escapes so that the whole payload stays on one script
    // line.
    for (char c : payload) {
        if (c == '\r') escaped += "\\r";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    // find returns npos if there is no "S: GCF" line, and insert then throws out_of_range.
    script.insert(script.find("S: GCF"), "S: MSG Hotmail Hotmail {len}|" + escaped + "\n");
    return script;
}

std::string actionOf(const HttpRequest& r)
{
    std::string a = r.header("SOAPAction");
    // If there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole header is
    // returned; ".../rsi/GetMetadata" gives "GetMetadata".
    return a.substr(a.rfind('/') + 1);
}

std::string truncated(const std::string& body)
{
    // Content-Length claims 100 bytes more than are sent, so the body ends short.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 100) + "\r\n\r\n" + body;
}

// A signed-in connection whose retrieval service answers through `answer` (by default: the
// fixtures, and HTTP 200 for deletions).
struct Inbox {
    SignedIn s;
    std::vector<HttpRequest> requests;
    // Any other action, such as DeleteMessages, gets an HTTP 200 with an empty body.
    std::function<std::string(const HttpRequest&)> answer = [](const HttpRequest& r) {
        std::string action = actionOf(r);
        if (action == "GetMetadata") return httpResponse(200, dataFile("rsi_getmetadata_response.xml"));
        if (action == "GetMessage") return httpResponse(200, dataFile("rsi_getmessage_response.xml"));
        return httpResponse(200, "");
    };
    // The number of events once sign-in has finished; events() skips that many.
    std::size_t signedIn = 0;

    explicit Inbox(const std::string& nsScript = SignedIn::signinScript()) : s("", nsScript)
    {
        // The responder captures `this`, so an Inbox must stay where it was built. Every request
        // is recorded before it is answered, even when the answer fails.
        s.fake.serveHttp(kRsi, [this](const HttpRequest& r) {
            requests.push_back(r);
            // `answer` is read when each request arrives, so a test may replace it after
            // construction.
            return answer(r);
        });
    }

    void connect()
    {
        s.connect();
        signedIn = s.fake.events.size();
    }

    FakeCallbacks::Socket& notificationSocket()
    {
        for (auto& sock : s.fake.sockets)
            if (sock->endpoint == kNotification) return *sock;
        // Throws if sign-in never opened a socket to the notification endpoint.
        throw std::logic_error("no notification connection");
    }

    // Server bytes on the notification connection.
    void serverSends(const std::string& bytes)
    {
        // The bytes are appended to the first notification socket found and pumped at once.
        notificationSocket().inbox += bytes;
        s.fake.pump(*s.ns);
    }

    void notify(const std::string& payload)
    {
        // The length is the byte size of the payload, which is the framing a MSG line needs.
        serverSends("MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload);
    }

    Strings events() const
    {
        // Relies on connect() having set signedIn; without it, every event since construction is
        // returned.
        return Strings(s.fake.events.begin() + static_cast<std::ptrdiff_t>(signedIn), s.fake.events.end());
    }

    Strings actions() const
    {
        Strings out;
        for (const HttpRequest& r : requests) out.push_back(actionOf(r));
        return out;
    }

    // The most retrieval-service connections open at the same time.
    int mostOpenAtOnce() const
    {
        // Walks the socket log: each SSL connect to the retrieval service opens one, and each
        // "close <id>" whose 1-based id names an rsi socket closes one. Connect, close, connect,
        // close gives 1, while two connects before a close would give 2.
        int open = 0, most = 0;
        for (const std::string& call : s.fake.socketCalls) {
            if (call == std::string("connect ") + kRsi + " ssl") most = std::max(most, ++open);
            if (call.rfind("close ", 0) == 0) {
                // substr(6) skips "close ", which is six characters long.
                std::size_t id = std::stoul(call.substr(6));
                if (s.fake.sockets[id - 1]->endpoint == kRsi) --open;
            }
        }
        return most;
    }
};

// The listing inside the sign-in notification needs no service call and is reported before the
// list serial, so it comes third.
TEST(NsOimInbox, SignInListingIsReportedBeforeTheListsAreIn)
{
    Inbox in(signInScriptWith(signInNotification(kTwoMessages)));
    in.connect();
    EXPECT_THAT(in.s.fake.failures, ElementsAre());
    Strings expected = signInEvents();
    // Index 2 puts it after gotNewConnection.
    expected.insert(expected.begin() + 2, kListing);
    EXPECT_THAT(in.s.fake.events, ElementsAreArray(expected));
    EXPECT_TRUE(in.s.fake.scriptsFinished());
    EXPECT_TRUE(in.requests.empty());
}

// "too-large" at sign-in: the listing comes from the service while the lists are fetched.
TEST(NsOimInbox, SignInTooLargeAsksTheServiceForTheListing)
{
    Inbox in(signInScriptWith(signInNotification("too-large")));
    in.connect();
    EXPECT_THAT(in.s.fake.failures, ElementsAre());
    // Exactly one listing is reported. Its position is not checked because it arrives while the
    // lists are being fetched.
    EXPECT_EQ(std::count(in.s.fake.events.begin(), in.s.fake.events.end(), kListing), 1);
    EXPECT_EQ(in.s.fake.events.back(), "connectionReady ns");
    EXPECT_THAT(in.actions(), ElementsAre("GetMetadata"));
    EXPECT_EQ(in.s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
}

// Mail-Data is found among the message's own headers as well. Mailboxes without usable entries,
// broken XML, a missing Mail-Data and other notification types produce no event at all, not even
// an empty listing.
TEST(NsOimInbox, NotificationsWhileSignedIn)
{
    struct Row {
        const char* name;
        std::string payload;
        Strings events;
    } rows[] = {
        {"listing", oimNotification(kTwoMessages), {kListing}},
        {"Mail-Data among the message's own headers",
         "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsoimnotification\r\nMail-Data: " + kTwoMessages + "\r\n\r\n",
         {kListing}},
        {"nothing waiting", oimNotification(mailData("")), {}},
        {"entries without id or sender", oimNotification(mailData("<M><E>bob@example.com</E></M><M><I>x</I></M>")), {}},
        {"broken XML", oimNotification("<MD><M><E>bob@example.com"), {}},
        {"no Mail-Data", notificationPayload("text/x-msmsgsoimnotification", ""), {}},
        {"other notification type", notificationPayload("text/x-msmsgsemailnotification", "Mail-Data: " + kTwoMessages),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh Inbox so that no state carries over from the row before.
        Inbox in;
        in.connect();
        in.notify(row.payload);
        EXPECT_THAT(in.events(), ElementsAreArray(row.events));
        EXPECT_EQ(in.s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
        EXPECT_TRUE(in.requests.empty());
    }
}

// Three "too-large" notifications at once: the first listing is asked for, one more waits for
// it (it may hold messages the first missed), the third adds nothing.
TEST(NsOimInbox, TooLargeAsksForOneListingAtATime)
{
    Inbox in;
    in.connect();
    std::string one = oimNotification("too-large");
    std::string msg = "MSG Hotmail Hotmail " + std::to_string(one.size()) + "\r\n" + one;
    // All three notifications arrive in one read. The third adds nothing because a second listing
    // is already waiting.
    in.serverSends(msg + msg + msg);
    EXPECT_THAT(in.events(), ElementsAre(kListing, kListing));
    EXPECT_THAT(in.actions(), ElementsAre("GetMetadata", "GetMetadata"));
    EXPECT_EQ(in.mostOpenAtOnce(), 1);
    const HttpRequest& r = in.requests.front();
    EXPECT_EQ(r.requestLine, "POST /rsi/rsi.asmx HTTP/1.1");
    EXPECT_EQ(r.header("SOAPAction"), "http://www.hotmail.msn.com/ws/2004/09/oim/rsi/GetMetadata");
    EXPECT_EQ(r.header("Host"), "rsi.example");
    EXPECT_NE(r.body.find("<t>msn-ticket</t><p>msn-profile</p>"), std::string::npos);
    // Destroying the connection must close every socket it opened, which leaves socketBalance
    // empty.
    in.s.ns.reset();
    EXPECT_EQ(in.s.fake.socketBalance(), "");
}

// The embedder fetches each listed message from gotOIMList and deletes it from gotOIM, as the
// plugin does: every call goes out in order, one at a time.
TEST(NsOimInbox, FetchThenDeleteFromInsideTheReports)
{
    Inbox in;
    in.connect();
    // Both fetches are queued inside the listing report, before any answer, so each deletion
    // queued from onOIM goes out after both fetches.
    in.s.fake.onOIMList = [](MSN::NotificationServerConnection* ns, const std::vector<MSN::eachOIM>& list) {
        for (const MSN::eachOIM& o : list) ns->get_oim(o.id, false);
    };
    in.s.fake.onOIM = [](MSN::NotificationServerConnection* ns, bool success, const std::string& id) {
        if (success) ns->delete_oim(id);
    };
    in.notify(oimNotification(kTwoMessages));

    EXPECT_THAT(in.events(), ElementsAre(kListing, "gotOIM 1 " + std::string(kBobId) + " \"" + kGreeting + "\"",
                                         "gotOIM 1 " + std::string(kCarolId) + " \"" + kGreeting + "\"",
                                         "gotOIMDeleteConfirmation 1 " + std::string(kBobId),
                                         "gotOIMDeleteConfirmation 1 " + std::string(kCarolId)));
    EXPECT_THAT(in.actions(), ElementsAre("GetMessage", "GetMessage", "DeleteMessages", "DeleteMessages"));
    EXPECT_EQ(in.mostOpenAtOnce(), 1);
    ASSERT_EQ(in.requests.size(), 4u);
    // Passing false to get_oim is sent as alsoMarkAsRead false.
    EXPECT_NE(in.requests[0].body.find("<messageId>" + std::string(kBobId) + "</messageId>"
                                       "<alsoMarkAsRead>false</alsoMarkAsRead>"),
              std::string::npos);
    // Each deletion names only its own id.
    EXPECT_NE(in.requests[3].body.find("<messageIds><messageId>" + std::string(kCarolId) + "</messageId></messageIds>"),
              std::string::npos);
    for (const HttpRequest& r : in.requests) {
        EXPECT_EQ(r.requestLine, "POST /rsi/rsi.asmx HTTP/1.1");
        EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
        EXPECT_NE(r.body.find("<t>msn-ticket</t><p>msn-profile</p>"), std::string::npos);
    }
    in.s.ns.reset();
    EXPECT_EQ(in.s.fake.socketBalance(), "");
}

// Answers that fail a fetch: it is reported false, the session goes on and so does the queue
// (the deletion queued behind it gets its own answer).
TEST(NsOimInbox, FailedFetchesAreReportedAndTheQueueGoesOn)
{
    // A well-formed response whose content the row below names as not UTF-8 text.
    const std::string notText = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                "<GetMessageResponse><GetMessageResult>Content-Transfer-Encoding: base64\n\n//4gYmFk"
                                "</GetMessageResult></GetMessageResponse></soap:Body></soap:Envelope>";
    struct Row {
        const char* name;
        std::string answer;
    } rows[] = {
        {"fault", httpResponse(500, dataFile("rsi_fault.xml"))},
        {"fault with 200", httpResponse(200, dataFile("rsi_fault.xml"))},
        {"truncated", truncated(dataFile("rsi_getmessage_response.xml"))},
        {"not XML", httpResponse(200, "<html>Service Unavailable</html>")},
        {"not UTF-8 text", httpResponse(200, notText)},
        {"503 without a body", httpResponse(503, "")},
        {"no HTTP at all", "garbage\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Inbox in;
        // Only the fetch gets the failing answer; the deletion still gets an HTTP 200.
        in.answer = [&row](const HttpRequest& r) {
            return actionOf(r) == "GetMessage" ? row.answer : httpResponse(200, "");
        };
        in.connect();
        in.s.fake.connectPending = true;  // both calls are made before the first is answered
        in.s.ns->get_oim("id-1", true);
        in.s.ns->delete_oim("id-2");
        in.s.fake.pump(*in.s.ns);
        // A failed fetch is reported with flag 0 and empty text, and the deletion queued behind it
        // still succeeds.
        EXPECT_THAT(in.events(), ElementsAre("gotOIM 0 id-1 \"\"", "gotOIMDeleteConfirmation 1 id-2"));
        EXPECT_THAT(in.actions(), ElementsAre("GetMessage", "DeleteMessages"));
        EXPECT_EQ(in.s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    }
}

// A service that answers faults only (the revival server): nothing is listed, fetched or
// deleted, each call is asked once, and the session goes on.
TEST(NsOimInbox, ServiceOfFaultsOnly)
{
    Inbox in;
    // Every call gets a SOAP fault with HTTP 500.
    in.answer = [](const HttpRequest&) { return httpResponse(500, dataFile("rsi_fault.xml")); };
    in.connect();
    in.notify(oimNotification("too-large"));
    in.s.ns->get_oim(kBobId, false);
    in.s.fake.pump(*in.s.ns);
    in.s.ns->delete_oim(kBobId);
    in.s.fake.pump(*in.s.ns);
    // The listing asked for by "too-large" fails silently, with no gotOIMList event, and nothing
    // is retried: three actions for three calls.
    EXPECT_THAT(in.events(), ElementsAre("gotOIM 0 " + std::string(kBobId) + " \"\"",
                                         "gotOIMDeleteConfirmation 0 " + std::string(kBobId)));
    EXPECT_THAT(in.actions(), ElementsAre("GetMetadata", "GetMessage", "DeleteMessages"));
    EXPECT_EQ(in.s.ns->connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
}

// A connection to the service that cannot be made fails that call from inside the call; the
// next call goes out as usual.
TEST(NsOimInbox, UnreachableServiceFailsTheCallAtOnce)
{
    Inbox in;
    in.connect();
    // Makes the next connect fail, so the failure is reported inside get_oim itself, before any
    // pump.
    in.s.fake.failConnectAt = in.s.fake.connects + 1;
    in.s.ns->get_oim("id-1", false);
    EXPECT_THAT(in.events(), ElementsAre("gotOIM 0 id-1 \"\""));
    // The failed connect does not block the queue; the next call opens its own connection.
    in.s.ns->get_oim("id-2", false);
    in.s.fake.pump(*in.s.ns);
    EXPECT_THAT(in.events(), ElementsAre("gotOIM 0 id-1 \"\"", "gotOIM 1 id-2 \"" + kGreeting + "\""));
}

TEST(NsOimInbox, CallsThatCannotBeMadeAreRefusedAtOnce)
{
    FakeCallbacks fake;
    MSN::NotificationServerConnection before(MSN::Passport("alice@example.com"), "pw", fake, testSettings());
    // Before any connection there are no credentials, so both calls fail at once and nothing
    // connects.
    before.get_oim("id-1", false);
    before.delete_oim("id-1");
    EXPECT_THAT(fake.events, ElementsAre("gotOIM 0 id-1 \"\"", "gotOIMDeleteConfirmation 0 id-1"));
    EXPECT_EQ(fake.connects, 0);

    Inbox in;
    in.connect();
    // An empty id, ids with a space or a newline, and a 257-character id are each refused for both
    // calls: 4 ids times 2 calls gives 8 failures and no requests.
    for (const std::string& id : {std::string(), std::string("a b"), std::string("x\ny"), std::string(257, 'i')}) {
        in.s.ns->get_oim(id, false);
        in.s.ns->delete_oim(id);
    }
    in.s.fake.pump(*in.s.ns);
    EXPECT_EQ(in.events().size(), 8u);
    for (const std::string& e : in.events()) EXPECT_TRUE(e.rfind("gotOIM 0 ", 0) == 0 || e.rfind("gotOIMDeleteConfirmation 0 ", 0) == 0) << e;
    EXPECT_TRUE(in.requests.empty());
}

// Calls still waiting when the connection ends are reported as failed before closingConnection,
// whichever way it ends; a listing the library asked for itself just goes.
TEST(NsOimInbox, CallsWaitingWhenTheConnectionEndsAreReportedFailed)
{
    struct Row {
        const char* name;
        std::function<void(Inbox&)> end;
        Strings closing;
    } rows[] = {
        {"disconnect", [](Inbox& in) { in.s.ns->disconnect(); }, {"closingConnection ns"}},
        {"server hangs up",
         [](Inbox& in) {
             in.notificationSocket().peerClosed = true;
             in.s.ns->dataArrivedOnSocket();
         },
         {"showError ns: Connection closed by remote endpoint.", "closingConnection ns"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Inbox in;
        in.connect();
        in.s.fake.connectPending = true;  // nothing is answered before the end (no pump)
        std::string tooLarge = oimNotification("too-large");
        in.notificationSocket().inbox += "MSG Hotmail Hotmail " + std::to_string(tooLarge.size()) + "\r\n" + tooLarge;
        in.s.ns->dataArrivedOnSocket();
        in.s.ns->get_oim("id-1", true);
        in.s.ns->delete_oim("id-2");
        in.s.ns->get_oim("id-3", false);
        // connectPending keeps every call waiting, so nothing has been reported yet.
        ASSERT_THAT(in.events(), ElementsAre());
        row.end(in);
        Strings expected = {"gotOIM 0 id-1 \"\"", "gotOIMDeleteConfirmation 0 id-2", "gotOIM 0 id-3 \"\""};
        // When the server hangs up, its showError comes before the three failures, which are
        // reported in the order they were queued. The listing the library asked for itself gives
        // no event.
        if (row.closing.size() == 2) expected.insert(expected.begin(), row.closing.front());
        expected.push_back(row.closing.back());
        EXPECT_THAT(in.events(), ElementsAreArray(expected));
        EXPECT_EQ(in.s.fake.socketBalance(), "");
        // After the end, a new call is refused inside the call itself.
        in.s.ns->get_oim("id-4", false);  // after the end: refused at once
        EXPECT_EQ(in.events().back(), "gotOIM 0 id-4 \"\"");
    }
}

}  // namespace
