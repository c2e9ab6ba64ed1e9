// Switchboards through the fake peer: asking for one, being invited, participants leaving,
// failures of one switchboard that leave the notification connection alone, and teardown.
#include "sb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace MSN::testing {
namespace {

using Strings = std::vector<std::string>;

// From XFR SB to an acknowledged message, the way the plugin drives it: invite inside
// gotSwitchboard, send inside buddyJoinedConversation.
TEST(SwitchboardConversation, OutgoingFromTransferToAcknowledgedMessage)
{
    // The Switchboards fixture takes a notification-server script and a list of switchboard
    // scripts. Here the switchboard signs in, sees bob join, then expects our MSG with flag A. The
    // shared {trid} placeholder ties the ACK to the MSG that was actually sent. The message bytes
    // include non-ASCII UTF-8, so the text must reach the wire unaltered.
    Switchboards t(dataFile("sb_transfer_ns.msn"),
                   {script({dataFile("sb_signin.msn"), dataFile("sb_bob_joins.msn"),
                            "C: MSG {trid} A ?|MIME-Version: 1.0\\r\\nContent-Type: text/plain; charset=UTF-8\\r\\n\\r\\n"
                            "hi B\xC3\xB6" "b",
                            "S: ACK {trid}"})});
    // The first six recorded events must be exactly the sign-in sequence, so the switchboard work
    // below starts from a completed sign-in. ASSERT ends the test here rather than checking later
    // events against a wrong baseline.
    ASSERT_EQ(Strings(t.fake().events.begin(), t.fake().events.begin() + 6), signInEvents());
    int sent = 0;
    std::vector<int> statesAtCallbacks;
    // The invite is sent from gotSwitchboard. The state recorded at this point is expected to be
    // SB_WAITING_FOR_USERS, because nobody has joined yet.
    t.fake().onSwitchboard = [&](MSN::SwitchboardServerConnection* sb, const void*) {
        statesAtCallbacks.push_back(sb->connectionState());
        EXPECT_TRUE(sb->inviteUser(MSN::Passport("bob@example.com")));
    };
    // The message is sent from buddyJoinedConversation, where the state must already be SB_READY.
    // The return value is kept so it can be compared with the number the ACK reports.
    t.fake().onBuddyJoined = [&](MSN::SwitchboardServerConnection* sb, MSN::Passport) {
        statesAtCallbacks.push_back(sb->connectionState());
        sent = sb->sendMessage("hi B\xC3\xB6" "b");
    };

    // This socket count lets the check below prove that the switchboard opened exactly one new
    // socket.
    std::size_t socketsBefore = t.fake().sockets.size();
    // tagOf(7) comes back in gotSwitchboard as tag=7 and is stored in auth.tag.
    t.ns().requestSwitchboardConnection(tagOf(7));
    // Pumping runs the whole exchange before anything is checked: the XFR, the switchboard
    // sign-in, the CAL, the join and the ACK.
    t.pump();

    // The trailing 0 on the join belongs to a switchboard we asked for. The invitation tests
    // expect 1 for participants listed by IRO.
    EXPECT_EQ(t.events(), (Strings{"gotSwitchboard tag=7", "gotNewConnection sb",
                                   "buddyJoinedConversation bob@example.com \"Bob B\xC3\xB6\" 0",
                                   "gotMessageSentACK 3"}));
    // sendMessage returns the transaction id that gotMessageSentACK later reports, 3 in both
    // places.
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(statesAtCallbacks,
              (std::vector<int>{MSN::SwitchboardServerConnection::SB_WAITING_FOR_USERS,
                                MSN::SwitchboardServerConnection::SB_READY}));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    // A requested switchboard keeps our tag and has an empty session id. Its cookie is taken from
    // the XFR reply.
    EXPECT_EQ(sb->auth.tag, tagOf(7));
    EXPECT_EQ(sb->auth.sessionID, "");
    EXPECT_EQ(sb->auth.cookie, "17262740.1050826919.32308");
    EXPECT_EQ(sb->users, (std::list<MSN::Passport>{MSN::Passport("bob@example.com")}));
    ASSERT_EQ(t.fake().sockets.size(), socketsBefore + 1);
    // The newest fake socket is the switchboard's. The notification connection must map both that
    // socket and its own sock back to the right connection.
    void* handle = t.fake().sockets.back().get();
    EXPECT_EQ(t.ns().connectionWithSocket(handle), sb);
    EXPECT_EQ(t.ns().connectionWithSocket(t.ns().sock), &t.ns());
    // The streamed failures.front() is evaluated only when the expectation fails, that is when
    // failures is non-empty.
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    // scriptsFinished also fails the test when a scripted client line, such as the MSG, was never
    // sent.
    EXPECT_TRUE(t.fake().scriptsFinished());
}

// RNG with a non-numeric session id: ANS, gotNewConnection at once, one join per IRO, and the
// switchboard ready when the last IRO arrives; a message that follows reaches the embedder.
TEST(SwitchboardConversation, InvitationWithTwoParticipants)
{
    // The body keeps its escapes in script form. unescape(body) is the text the embedder must
    // receive, with its double spaces, tab and trailing whitespace intact.
    std::string body = "  two  spaces\\r\\nand \xC3\xBC\\ttab \\r\\n";
    // The message line names the sender Carol%20C, while the expected event reads "Carol C", so
    // the display name arrives URL-decoded.
    Switchboards t(dataFile("sb_ring_ns.msn"),
                   {script({dataFile("sb_answer.msn"),
                            "S: MSG carol@example.org Carol%20C {len}|MIME-Version: 1.0\\r\\nContent-Type: text/plain; "
                            "charset=UTF-8\\r\\nX-MMS-IM-Format: FN=Arial; EF=B; CO=ff; CS=0; PF=22\\r\\n\\r\\n" + body})});

    // gotNewConnection comes first, before any participant. Each IRO line then yields one join,
    // flagged 1.
    EXPECT_EQ(t.events(), (Strings{"gotNewConnection sb", "buddyJoinedConversation carol@example.org \"Carol C\" 1",
                                   "buddyJoinedConversation dave@example.com \"Dave\" 1",
                                   "gotInstantMessage carol@example.org \"Carol C\" \"" + unescape(body) + "\""}));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->connectionState(), MSN::SwitchboardServerConnection::SB_READY);
    // An answered switchboard carries the RNG session id and a null tag, the reverse of a
    // requested one.
    EXPECT_EQ(sb->auth.sessionID, "sess-AB12");
    EXPECT_EQ(sb->auth.tag, nullptr);
    // users lists the participants in the order their IRO lines arrived.
    EXPECT_EQ(sb->users, (std::list<MSN::Passport>{MSN::Passport("carol@example.org"), MSN::Passport("dave@example.com")}));
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    EXPECT_TRUE(t.fake().scriptsFinished());
}

// The revival server's switchboards, asked for and answered: tokens after the cookie in XFR and
// RNG, UUID session ids, a JOI about ourselves before the IRO lines, JOI capabilities that are not
// the joiner's; MSG A is acknowledged, MSG U gets nothing.
const char* const kRevivalSwitchboard = "127.0.0.1:1864";

// afterSignIn strips the revival sign-in events. skip is clamped with min, so a short event list
// cannot be sliced past its end; the EXPECT then reports the mismatch instead.
Strings afterSignIn(const SignedIn& s)
{
    std::size_t skip = std::min(s.fake.events.size(), signInEvents(Dialect::revival).size());
    EXPECT_EQ(Strings(s.fake.events.begin(), s.fake.events.begin() + static_cast<std::ptrdiff_t>(skip)),
              signInEvents(Dialect::revival));
    return Strings(s.fake.events.begin() + static_cast<std::ptrdiff_t>(skip), s.fake.events.end());
}

TEST(SwitchboardConversation, RevivalServerSwitchboardWeAskFor)
{
    // SignedIn is used directly here, so the revival switchboard script has to be registered with
    // expect before connect runs.
    SignedIn s(Dialect::revival, dataFile("sb_transfer_ns_revival.msn"));
    // The last step expects a MSG with flag U and scripts no reply, because MSG U is never
    // acknowledged.
    s.fake.expect(kRevivalSwitchboard,
                  parseScript(script({dataFile("sb_signin_revival.msn"),
                                      "C: MSG {trid} A ?|MIME-Version: 1.0\\r\\nContent-Type: text/plain; "
                                      "charset=UTF-8\\r\\n\\r\\nhi",
                                      "S: ACK {trid}", "C: MSG {trid} U *"})));
    s.fake.onSwitchboard = [](MSN::SwitchboardServerConnection* sb, const void*) {
        sb->inviteUser(MSN::Passport("bob@example.com"));
    };
    s.fake.onBuddyJoined = [](MSN::SwitchboardServerConnection* sb, MSN::Passport) {
        sb->sendMessage("hi");
        // The typing notification follows the message. With no reply to MSG U, only one
        // gotMessageSentACK appears.
        sb->sendTypingNotification();
    };
    s.connect();
    // The request is made only after connect has finished signing in on the revival dialect.
    s.ns->requestSwitchboardConnection(tagOf(3));
    s.fake.pump(*s.ns);

    // This is the same callback order as the classic dialect. The JOI about ourselves and the
    // extra tokens after the cookie produce no events of their own.
    EXPECT_EQ(afterSignIn(s), (Strings{"gotSwitchboard tag=3", "gotNewConnection sb",
                                       "buddyJoinedConversation bob@example.com \"Bob B.\" 0", "gotMessageSentACK 3"}));
    ASSERT_EQ(s.ns->switchboardConnections().size(), 1u);
    MSN::SwitchboardServerConnection* sb = s.ns->switchboardConnections().front();
    // The cookie is the value that follows the address in XFR; the tokens after it do not become
    // part of it.
    EXPECT_EQ(sb->auth.cookie, "902daba9b7189cdbb442");
    EXPECT_EQ(sb->users, (std::list<MSN::Passport>{MSN::Passport("bob@example.com")}));
    // A CAL that was answered successfully leaves invitationError at 0.
    EXPECT_EQ(sb->invitationError(), 0);
    EXPECT_TRUE(s.fake.failures.empty()) << s.fake.failures.front();
    EXPECT_TRUE(s.fake.scriptsFinished());
}

TEST(SwitchboardConversation, RevivalServerInvitation)
{
    SignedIn s(Dialect::revival, dataFile("sb_ring_ns_revival.msn"));
    s.fake.expect(kRevivalSwitchboard,
                  parseScript(script({dataFile("sb_answer_revival.msn"),
                                      "S: MSG bob@example.com Bob%20B. {len}|MIME-Version: 1.0\\r\\nContent-Type: "
                                      "text/plain; charset=UTF-8\\r\\n\\r\\nhello"})));
    std::vector<int> states;
    s.fake.onBuddyJoined = [&](MSN::SwitchboardServerConnection* sb, MSN::Passport) {
        states.push_back(sb->connectionState());
    };
    s.connect();

    EXPECT_EQ(afterSignIn(s), (Strings{"gotNewConnection sb", "buddyJoinedConversation bob@example.com \"Bob B.\" 1",
                                       "gotInstantMessage bob@example.com \"Bob B.\" \"hello\""}));
    // With a single participant, the only join already sees SB_READY.
    EXPECT_EQ(states, (std::vector<int>{MSN::SwitchboardServerConnection::SB_READY}));
    ASSERT_EQ(s.ns->switchboardConnections().size(), 1u);
    MSN::SwitchboardServerConnection* sb = s.ns->switchboardConnections().front();
    // The UUID-form session id is stored exactly as it arrived.
    EXPECT_EQ(sb->auth.sessionID, "36c4e5f6-1230-4611-a950-9e8c312076c7");
    EXPECT_EQ(sb->users, (std::list<MSN::Passport>{MSN::Passport("bob@example.com")}));
    EXPECT_TRUE(s.fake.failures.empty()) << s.fake.failures.front();
    EXPECT_TRUE(s.fake.scriptsFinished());
}

TEST(SwitchboardConversation, ReadyOnlyWithTheLastInitialParticipant)
{
    std::vector<int> states;
    // The classic dialect with two IRO lines: the first join must still see SB_WAITING_FOR_USERS
    // and only the last one SB_READY.
    SignedIn s(dataFile("sb_ring_ns.msn"));
    s.fake.expect(kSwitchboard, parseScript(dataFile("sb_answer.msn")));
    s.fake.onBuddyJoined = [&](MSN::SwitchboardServerConnection* sb, MSN::Passport) {
        states.push_back(sb->connectionState());
    };
    s.connect();
    EXPECT_EQ(states, (std::vector<int>{MSN::SwitchboardServerConnection::SB_WAITING_FOR_USERS,
                                        MSN::SwitchboardServerConnection::SB_READY}));
}

// BYE of one participant keeps the switchboard; BYE of the last one (with the idle flag) closes it:
// closingConnection, then the socket is unregistered and closed. The notification connection stays.
TEST(SwitchboardConversation, LastParticipantLeavingClosesTheSwitchboard)
{
    // The third argument adjusts the fake before the scripts run. Here closingConnection writes
    // into socketCalls, so its position relative to unregister and close can be checked. The final
    // BYE carries the idle flag 1.
    Switchboards t(dataFile("sb_ring_ns.msn"),
                   {script({dataFile("sb_answer.msn"), "S: BYE carol@example.org", "S: BYE dave@example.com 1"})},
                   [](FakeCallbacks& fake) {
                       fake.onClosingConnection = [&fake](MSN::Connection* c) {
                           fake.socketCalls.push_back("closing " + fake.name(c));
                       };
                   });

    Strings events = t.events();
    // This guard keeps the three-element tail slice below within the vector.
    ASSERT_GE(events.size(), 3u);
    Strings tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (Strings{"buddyLeftConversation carol@example.org", "buddyLeftConversation dave@example.com",
                             "closingConnection sb"}));
    int sbSocket = t.fake().sockets.back()->id;
    // The order is checked: closingConnection runs before the socket is unregistered, and
    // unregistering comes before close.
    Strings last(t.fake().socketCalls.end() - 3, t.fake().socketCalls.end());
    EXPECT_EQ(last, (Strings{"closing sb", "unregister " + std::to_string(sbSocket), "close " + std::to_string(sbSocket)}));
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    // After closing, the switchboard's socket no longer maps to any connection.
    EXPECT_EQ(t.ns().connectionWithSocket(t.fake().sockets.back().get()), nullptr);
    // Losing the last participant affects only the switchboard; the notification connection stays
    // NS_CONNECTED.
    EXPECT_EQ(t.ns().connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
}

// connectToServer gives no socket for the switchboard: showError and closingConnection for it,
// nothing registered, the notification connection goes on.
TEST(SwitchboardConversation, SwitchboardThatNeverConnects)
{
    // No switchboard script is given, since no switchboard peer is ever reached.
    Switchboards t(dataFile("sb_transfer_ns.msn"), {});
    // Only the next connect fails, so the notification connection's earlier connect is unaffected.
    t.fake().failConnectAt = t.fake().connects + 1;
    std::size_t callsBefore = t.fake().socketCalls.size();
    t.ns().requestSwitchboardConnection(tagOf(9));
    t.pump();

    // There is no gotSwitchboard here: a switchboard that never connected reports only the error
    // and its closing.
    EXPECT_EQ(t.events(), (Strings{"showError sb: Could not connect to switchboard server", "closingConnection sb"}));
    // After the failed connect attempt there is no register, unregister or close, because no
    // socket was handed out.
    EXPECT_EQ(Strings(t.fake().socketCalls.begin() + static_cast<std::ptrdiff_t>(callsBefore), t.fake().socketCalls.end()),
              (Strings{"connect sb.example:1865"}));
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    EXPECT_EQ(t.ns().connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    // Destroying the notification connection first lets socketBalance check every socket the fake
    // ever opened.
    t.s.ns.reset();
    EXPECT_EQ(t.fake().socketBalance(), "");
}

// 913 (appearing offline) fails that request only; the next request works.
TEST(SwitchboardConversation, RefusedTransferFailsOnlyThatRequest)
{
    // The notification script refuses the first XFR with 913, then serves the normal transfer.
    // Only one switchboard script exists, for the second request.
    Switchboards t(script({"C: XFR {trid} SB", "S: 913 {trid}", dataFile("sb_transfer_ns.msn")}),
                   {dataFile("sb_signin.msn")});
    t.ns().requestSwitchboardConnection(tagOf(1));
    t.pump();
    // The refusal is reported on ns, not on a switchboard, and no switchboard object is created
    // for it.
    EXPECT_EQ(t.events(), (Strings{"showError ns: Error code: 913 (Not allowed while offline)"}));
    EXPECT_EQ(t.ns().connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);

    t.ns().requestSwitchboardConnection(tagOf(2));
    t.pump();
    // Events accumulate across both requests; the second one proceeds as if the 913 never
    // happened.
    EXPECT_EQ(t.events(), (Strings{"showError ns: Error code: 913 (Not allowed while offline)", "gotSwitchboard tag=2",
                                   "gotNewConnection sb"}));
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
}

// The only invitation is refused (217: offline; 205 or 207: no such account): nobody can join any
// more, so the switchboard closes and the embedder may ask for another one. The code is readable
// from closingConnection on.
TEST(SwitchboardConversation, RefusedInvitationClosesTheEmptySwitchboard)
{
    // Each row pairs an error code with the text that showError appends after it.
    const std::pair<int, std::string> rows[] = {
        {217, "User offline or unknown"}, {205, "Invalid user"}, {207, "Already logged in"}};
    for (const auto& [code, text] : rows) {
        // SCOPED_TRACE tags any failure with the row's code.
        SCOPED_TRACE(code);
        Switchboards t(dataFile("sb_transfer_ns.msn"),
                       {script({dataFile("sb_signin.msn"), "C: CAL {trid} bob@example.com",
                                "S: " + std::to_string(code) + " {trid}"})});
        std::vector<int> seen;
        t.fake().onSwitchboard = [&seen](MSN::SwitchboardServerConnection* sb, const void*) {
            sb->inviteUser(MSN::Passport("bob@example.com"));
            // Recorded right after inviteUser returns, before any reply has arrived, so the value
            // here is 0.
            seen.push_back(sb->invitationError());
        };
        MSN::CloseReason reason = MSN::CloseReason::none;
        t.fake().onClosingConnection = [&](MSN::Connection* c) {
            auto* sb = dynamic_cast<MSN::SwitchboardServerConnection*>(c);
            if (sb == nullptr) return;  // the notification connection, at the end of the test
            seen.push_back(sb->invitationError());
            // The close reason is read inside the callback, while the switchboard still exists.
            reason = sb->closeReason();
        };
        t.ns().requestSwitchboardConnection(tagOf(8));
        t.pump();

        EXPECT_EQ(t.events(), (Strings{"gotSwitchboard tag=8", "gotNewConnection sb",
                                       "showError sb: Error code: " + std::to_string(code) + " (" + text + ")",
                                       "closingConnection sb"}));
        // invitationError goes from 0 at invite time to the refusal code by the time
        // closingConnection runs.
        EXPECT_EQ(seen, (std::vector<int>{0, code}));
        // A refused sole invitation closes with server_error, not none.
        EXPECT_EQ(reason, MSN::CloseReason::server_error);
        EXPECT_TRUE(t.ns().switchboardConnections().empty());
        EXPECT_EQ(t.ns().connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    }
}

// An address with a line break or another control character never reaches the wire: the
// Passport check refuses it before inviteUser runs, and an empty Passport is refused by it.
TEST(SwitchboardConversation, InvitingAnAddressWithControlCharactersWritesNothing)
{
    Switchboards t(dataFile("sb_ring_ns.msn"), {dataFile("sb_answer.msn")});
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    // This snapshot lets the final check prove that none of the attempts below wrote anything.
    std::string before = t.fake().bytesSentTo(kSwitchboard);
    // Each address converts to a Passport in the call's argument, so InvalidPassport is thrown
    // before inviteUser's body runs. The NUL case is built with an explicit length of 16 so the
    // NUL is kept.
    for (const std::string& address : {std::string("bob@example.com\r\nOUT"), std::string("bob@example.com\nCAL 9 x@y.z"),
                                       std::string("bob@example.com\t"), std::string("bob@example.com\0", 16),
                                       std::string("bob@example.com\x7F"), std::string("bob @example.com")})
        EXPECT_THROW(sb->inviteUser(address), MSN::InvalidPassport) << address;
    // A default-constructed Passport is accepted as a value, but inviteUser refuses it by
    // returning false.
    EXPECT_FALSE(sb->inviteUser(MSN::Passport()));
    t.pump();
    EXPECT_EQ(t.fake().bytesSentTo(kSwitchboard), before);
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    // The refused invitations leave the switchboard SB_READY.
    EXPECT_EQ(sb->connectionState(), MSN::SwitchboardServerConnection::SB_READY);
}

// Only the answer to the last CAL counts: a refusal of an earlier invitation while the last one
// succeeds leaves invitationError at 0, and the switchboard stays for the one who joined.
TEST(SwitchboardConversation, InvitationErrorIsThatOfTheLastCall)
{
    // Both CALs are sent before any reply arrives. The 217 carries a fixed transaction id instead
    // of {trid}, answering the earlier CAL, while the RINGING and JOI follow the later one.
    Switchboards t(dataFile("sb_transfer_ns.msn"),
                   {script({dataFile("sb_signin.msn"), "C: CAL {trid} carol@example.org", "C: CAL {trid} bob@example.com",
                            "S: 217 2", "S: CAL {trid} RINGING 11752013", "S: JOI bob@example.com Bob 1342177280"})});
    t.fake().onSwitchboard = [](MSN::SwitchboardServerConnection* sb, const void*) {
        sb->inviteUser(MSN::Passport("carol@example.org"));
        sb->inviteUser(MSN::Passport("bob@example.com"));
    };
    t.ns().requestSwitchboardConnection(tagOf(8));
    t.pump();
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    // The refusal of the earlier CAL does not survive the success of the later one.
    EXPECT_EQ(sb->invitationError(), 0);
    EXPECT_EQ(sb->connectionState(), MSN::SwitchboardServerConnection::SB_READY);
    EXPECT_EQ(sb->closeReason(), MSN::CloseReason::none);
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
}

// Malformed input on a switchboard ends that switchboard (showError, closingConnection), never the
// notification connection, and never leaves a socket behind.
struct MalformedCase {
    // The name serves both as the test-name suffix and as the printed form of the row.
    const char* name;
    // These bytes are sent raw after a good sign-in, so bad line endings, NULs and missing
    // terminators reach the parser unchanged.
    std::string bytes;
    // This is the text expected after "Protocol error: " in showError.
    std::string error;
};

// PrintTo makes gtest print only the row name, never the raw bytes, such as the 9000-byte line.
void PrintTo(const MalformedCase& row, std::ostream* os) { *os << row.name; }

class SwitchboardMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SwitchboardMalformed, EndsThatSwitchboardOnly)
{
    const MalformedCase& c = GetParam();
    Switchboards t(dataFile("sb_transfer_ns.msn"), {});
    Script sb = parseScript(dataFile("sb_signin.msn"));
    // A raw step writes the bytes exactly as given, with no placeholder expansion or CRLF
    // handling.
    sb.push_back({Step::Kind::raw, c.bytes});
    t.fake().expect(kSwitchboard, sb);
    t.ns().requestSwitchboardConnection(tagOf(3));
    t.pump();

    // gotSwitchboard and gotNewConnection still arrive, because the sign-in succeeds before the
    // bad input.
    EXPECT_EQ(t.events(), (Strings{"gotSwitchboard tag=3", "gotNewConnection sb", "showError sb: Protocol error: " + c.error,
                                   "closingConnection sb"}));
    EXPECT_EQ(t.ns().connectionState(), MSN::NotificationServerConnection::NS_CONNECTED);
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    // The switchboard socket is closed exactly once.
    EXPECT_EQ(t.fake().sockets.back()->closes, 1);
    EXPECT_EQ(t.fake().sockets.back()->unregistrations, 2);  // once when connected, once when closed
}

// NulInLine's length of 27 counts the embedded NUL and the trailing CRLF. EndlessLine has no line
// end at all. OversizedPayload declares a length with no body after it. The final lambda turns
// each row name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchboardMalformed,
    ::testing::Values(MalformedCase{"JoinWithoutAddress", "JOI\r\n", "malformed JOI"},
                      MalformedCase{"JoinWithBadAddress", "JOI bob Bob 0\r\n", "malformed JOI"},
                      MalformedCase{"ByeWithoutAddress", "BYE\r\n", "malformed BYE"},
                      MalformedCase{"RosterOnARequestedSwitchboard", "IRO 1 1 1 bob@example.com Bob\r\n", "unexpected IRO"},
                      MalformedCase{"SecondSignIn", "USR 1 OK alice@example.com Alice\r\n", "unexpected USR"},
                      MalformedCase{"MessageFromBadAddress", "MSG bob Bob 4\r\nabcd", "malformed MSG"},
                      MalformedCase{"OversizedPayload", "MSG bob@example.com Bob 999999\r\n", "payload too large"},
                      MalformedCase{"MissingLength", "MSG bob@example.com Bob\r\n", "missing payload length"},
                      MalformedCase{"LowerCaseVerb", "joi bob@example.com Bob 0\r\n", "bad command verb"},
                      MalformedCase{"BareLineFeed", "JOI bob@example.com Bob 0\n", "bad line ending"},
                      MalformedCase{"NulInLine", std::string("JOI bob@example.com B\0b 0\r\n", 27), "control character in line"},
                      MalformedCase{"EndlessLine", std::string(9000, 'A'), "line too long"}),
    [](const ::testing::TestParamInfo<MalformedCase>& row) { return row.param.name; });

// The notification connection's disconnect closes every child switchboard first, each with
// closingConnection followed by its socket calls, then itself.
TEST(SwitchboardTeardown, NotificationDisconnectClosesEverySwitchboard)
{
    // The RNG produces the answered switchboard first, then the request produces the second; the
    // switchboard scripts are listed in that order.
    Switchboards t(script({dataFile("sb_ring_ns.msn"), dataFile("sb_transfer_ns.msn")}),
                   {dataFile("sb_answer.msn"), dataFile("sb_signin.msn")});
    t.ns().requestSwitchboardConnection(tagOf(5));
    t.pump();
    ASSERT_EQ(t.ns().switchboardConnections().size(), 2u);
    // The sockets are in creation order: the second-last is the answered switchboard's, the last
    // the requested one's.
    int invited = t.fake().sockets[t.fake().sockets.size() - 2]->id, requested = t.fake().sockets.back()->id;
    // The notification connection's socket is a fake Socket, so its id can be read through a cast.
    int nsSocket = static_cast<FakeCallbacks::Socket*>(t.ns().sock)->id;
    t.fake().onClosingConnection = [&](MSN::Connection* c) { t.fake().socketCalls.push_back("closing " + t.fake().name(c)); };
    std::size_t before = t.fake().socketCalls.size();

    // Every switchboard's close, unregister and close calls must finish before the notification
    // connection's own.
    t.ns().disconnect();

    auto id = [](int n) { return std::to_string(n); };
    // Switchboards close in creation order, each one completely before the next starts.
    EXPECT_EQ(Strings(t.fake().socketCalls.begin() + static_cast<std::ptrdiff_t>(before), t.fake().socketCalls.end()),
              (Strings{"closing sb", "unregister " + id(invited), "close " + id(invited), "closing sb",
                       "unregister " + id(requested), "close " + id(requested), "closing ns", "unregister " + id(nsSocket),
                       "close " + id(nsSocket)}));
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    EXPECT_EQ(t.fake().socketBalance(), "");
}

// Destroying a switchboard disconnects it: closingConnection, its socket calls, and it leaves the
// notification connection's list.
TEST(SwitchboardTeardown, DestroyingASwitchboardClosesIt)
{
    Switchboards t(dataFile("sb_ring_ns.msn"), {dataFile("sb_answer.msn")});
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    int id = t.fake().sockets.back()->id;
    t.fake().onClosingConnection = [&](MSN::Connection* c) { t.fake().socketCalls.push_back("closing " + t.fake().name(c)); };
    std::size_t before = t.fake().socketCalls.size();

    // Deleting the object runs the same closing path as a disconnect.
    delete sb;

    EXPECT_EQ(Strings(t.fake().socketCalls.begin() + static_cast<std::ptrdiff_t>(before), t.fake().socketCalls.end()),
              (Strings{"closing sb", "unregister " + std::to_string(id), "close " + std::to_string(id)}));
    // The destroyed switchboard is no longer in the notification connection's list.
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    t.s.ns.reset();
    EXPECT_EQ(t.fake().socketBalance(), "");
}

// The embedder may destroy a switchboard from inside its closingConnection (after the last BYE);
// the socket is still unregistered and closed once, and nothing touches the object afterwards.
TEST(SwitchboardTeardown, DestroyedInsideClosingConnection)
{
    // This BYE carries no idle flag, yet the last participant leaving still closes the
    // switchboard.
    Switchboards t(dataFile("sb_ring_ns.msn"),
                   {script({dataFile("sb_answer.msn"), "S: BYE carol@example.org", "S: BYE dave@example.com"})},
                   [](FakeCallbacks& fake) {
                       fake.onClosingConnection = [](MSN::Connection* c) {
                           // The object is deleted inside its own closingConnection; the socket
                           // calls after it must not touch the freed switchboard.
                           if (auto* sb = dynamic_cast<MSN::SwitchboardServerConnection*>(c)) delete sb;
                       };
                   });
    Strings events = t.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "closingConnection sb");
    EXPECT_TRUE(t.ns().switchboardConnections().empty());
    // The socket is closed exactly once, even though the switchboard was deleted mid-close.
    EXPECT_EQ(t.fake().sockets.back()->closes, 1);
    t.s.ns.reset();
    EXPECT_EQ(t.fake().socketBalance(), "");
}

// A switchboard that closed stays usable as an object (its state reads disconnected) until the
// notification connection makes the next one; sends on it are refused.
TEST(SwitchboardTeardown, ClosedSwitchboardStaysReadableUntilTheNextOne)
{
    Switchboards t(script({dataFile("sb_ring_ns.msn"), dataFile("sb_transfer_ns.msn")}),
                   {dataFile("sb_answer.msn"), dataFile("sb_signin.msn")});
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    // sb remains a valid object after this call, so its state and its refusals can be checked.
    sb->disconnect();
    EXPECT_EQ(sb->connectionState(), MSN::SwitchboardServerConnection::SB_DISCONNECTED);
    // Once disconnected, sendMessage returns -1, while sendNudge and inviteUser return false.
    EXPECT_EQ(sb->sendMessage("late"), -1);
    EXPECT_FALSE(sb->sendNudge());
    EXPECT_FALSE(sb->inviteUser(MSN::Passport("bob@example.com")));
    int connects = t.fake().connects;
    sb->connect("sb.example", 1865);  // a switchboard connects once
    EXPECT_EQ(t.fake().connects, connects);
    // The second disconnect emits no further closingConnection, which the count below checks.
    sb->disconnect();  // a second call does nothing
    Strings events = t.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "closingConnection sb"), 1);
    // Once this new switchboard exists, the closed sb is no longer usable and is not touched
    // again.
    t.ns().requestSwitchboardConnection(tagOf(6));
    t.pump();
    // The list holds only the newly made switchboard.
    EXPECT_EQ(t.ns().switchboardConnections().size(), 1u);
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
}

}  // namespace
}  // namespace MSN::testing
