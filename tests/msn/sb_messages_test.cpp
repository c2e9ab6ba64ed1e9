// Messages on a switchboard through the fake peer: typing notices and nudges both ways, what
// reaches the embedder for each content type, acknowledgements, and the sends that are refused.
#include "sb_fixture.h"

#include <gtest/gtest.h>

namespace MSN::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kTextHeader = "MIME-Version: 1.0\\r\\nContent-Type: text/plain; charset=UTF-8\\r\\n\\r\\n";

// Invited by Carol (Dave is there too); `more` goes on after the answer.
Switchboards invited(const std::string& more)
{
    return Switchboards(dataFile("sb_ring_ns.msn"), {script({dataFile("sb_answer.msn"), more})});
}

const Strings kJoined = {"gotNewConnection sb", "buddyJoinedConversation carol@example.org \"Carol C\" 1",
                         "buddyJoinedConversation dave@example.com \"Dave\" 1"};

Strings after(const Strings& events, const Strings& prefix)
{
    EXPECT_GE(events.size(), prefix.size());
    EXPECT_EQ(Strings(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(prefix.size())), prefix);
    return Strings(events.begin() + static_cast<std::ptrdiff_t>(prefix.size()), events.end());
}

TEST(SwitchboardMessages, TypingAndNudgeBothWays)
{
    Switchboards t = invited(script({
        "C: MSG {trid} U ?|MIME-Version: 1.0\\r\\nContent-Type: text/x-msmsgscontrol\\r\\nTypingUser: alice@example.com"
        "\\r\\n\\r\\n\\r\\n",
        "S: MSG carol@example.org Carol%20C {len}|MIME-Version: 1.0\\r\\nContent-Type: text/x-msmsgscontrol\\r\\n"
        "TypingUser: carol@example.org\\r\\n\\r\\n\\r\\n",
        "C: MSG {trid} U ?|MIME-Version: 1.0\\r\\nContent-Type: text/x-msnmsgr-datacast\\r\\n\\r\\nID: 1\\r\\n\\r\\n",
        "S: MSG dave@example.com Dave {len}|MIME-Version: 1.0\\r\\nContent-Type: text/x-msnmsgr-datacast\\r\\n\\r\\nID: 1\\r\\n",
    }));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    EXPECT_TRUE(sb->sendTypingNotification());
    EXPECT_TRUE(sb->sendNudge());
    t.pump();

    EXPECT_EQ(after(t.events(), kJoined), (Strings{"buddyTyping carol@example.org \"Carol C\"", "gotNudge dave@example.com"}));
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    EXPECT_TRUE(t.fake().scriptsFinished());
}

// Only text/plain (any case, any parameters), typing notices and datacast ID 1 reach the embedder;
// the rest is skipped and the switchboard goes on.
TEST(SwitchboardMessages, ReceivedPayloadsByContentType)
{
    Switchboards t = invited(script({
        "S: MSG carol@example.org Carol {len}|" + kTextHeader,
        "S: MSG carol@example.org Carol {len}|MIME-Version: 1.0\\r\\nCONTENT-TYPE:Text/Plain ;charset=utf-8\\r\\n\\r\\nB",
        "S: MSG carol@example.org Carol {len}|MIME-Version: 1.0\\r\\nContent-Type: text/x-keepalive\\r\\n\\r\\n",
        "S: MSG carol@example.org Carol {len}|MIME-Version: 1.0\\r\\nContent-Type: text/x-msnmsgr-datacast\\r\\n\\r\\n"
        "ID: 2\\r\\nData: <msnobj/>\\r\\n\\r\\n",
        "S: MSG carol@example.org Carol {len}|no header block at all",
        "S: MSG carol@example.org Carol {len}|" + kTextHeader + "still here",
    }));

    EXPECT_EQ(after(t.events(), kJoined),
              (Strings{"gotInstantMessage carol@example.org \"Carol\" \"\"", "gotInstantMessage carol@example.org \"Carol\" \"B\"",
                       "gotInstantMessage carol@example.org \"Carol\" \"still here\""}));
    EXPECT_EQ(t.only()->connectionState(), MSN::SwitchboardServerConnection::SB_READY);
}

// ACK goes to gotMessageSentACK with the id sendMessage returned; NAK and a numeric error for a
// sent message go to failedSendingMessage; answers for ids we never used are ignored.
TEST(SwitchboardMessages, AcknowledgementsAndFailures)
{
    Switchboards t = invited(script({
        "C: MSG {trid} A ?|" + kTextHeader + "one",
        "S: NAK {trid}",
        "C: MSG {trid} A ?|" + kTextHeader + "two",
        "S: 282 {trid}",
        "C: MSG {trid} A ?|" + kTextHeader + "three",
        "S: ACK {trid}",
        "S: ACK 99",
        "S: NAK 98",
    }));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->sendMessage("one"), 2);
    EXPECT_EQ(sb->sendMessage("two"), 3);
    EXPECT_EQ(sb->sendMessage("three"), 4);
    t.pump();

    EXPECT_EQ(after(t.events(), kJoined),
              (Strings{"failedSendingMessage sb", "failedSendingMessage sb", "gotMessageSentACK 4"}));
    EXPECT_EQ(sb->connectionState(), MSN::SwitchboardServerConnection::SB_READY);
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
}

// Text that is not UTF-8 never goes out raw under charset=UTF-8: it becomes U+FFFD, in plain
// text and in a caller's message that declares that charset; another charset is left alone.
TEST(SwitchboardMessages, TextDeclaredUtf8IsValidUtf8)
{
    const std::string latin1 = "MIME-Version: 1.0\\r\\nContent-Type: text/plain; charset=ISO-8859-1\\r\\n\\r\\n";
    const std::string quoted = "MIME-Version: 1.0\\r\\nContent-Type: text/plain; Charset=\"utf-8\"\\r\\n\\r\\n";
    Switchboards t = invited(script({
        "C: MSG {trid} A ?|" + kTextHeader + "caf\\xEF\\xBF\\xBD \\xC3\\xA9t\\xC3\\xA9 \\xEF\\xBF\\xBD",
        "C: MSG {trid} A ?|" + quoted + "x\\xEF\\xBF\\xBDy",
        "C: MSG {trid} A ?|" + latin1 + "caf\\xE9",
    }));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->sendMessage("caf\xE9 \xC3\xA9t\xC3\xA9 \xE2\x82"), 2);
    MSN::Message declared("x\xC3y", unescape(quoted));
    EXPECT_EQ(sb->sendMessage(&declared), 3);
    MSN::Message other("caf\xE9", unescape(latin1));
    EXPECT_EQ(sb->sendMessage(&other), 4);
    t.pump();
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    EXPECT_TRUE(t.fake().scriptsFinished());
}

// Before the switchboard is ready every send is refused and nothing reaches the socket (the
// scripts hold no such command, so a write would show up as a peer failure).
TEST(SwitchboardMessages, SendsBeforeReadyAreRefused)
{
    Switchboards t(dataFile("sb_transfer_ns.msn"), {dataFile("sb_signin.msn")});
    std::vector<int> results;
    auto trySends = [&results](MSN::SwitchboardServerConnection* sb) {
        results.push_back(sb->sendMessage("too early"));
        MSN::Message m("x");
        results.push_back(sb->sendMessage(&m));
        results.push_back(sb->sendTypingNotification());
        results.push_back(sb->sendNudge());
    };
    t.fake().onSwitchboard = [&](MSN::SwitchboardServerConnection* s, const void*) { trySends(s); };
    t.ns().requestSwitchboardConnection(tagOf(4));
    t.pump();

    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, 0}));
    EXPECT_EQ(t.events(), (Strings{"gotSwitchboard tag=4", "gotNewConnection sb"}));
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    EXPECT_TRUE(t.fake().scriptsFinished());
}

// The payload limit counts the MIME header block and the text; one byte over is refused unwritten.
TEST(SwitchboardMessages, PayloadLimitEnforcedOnSend)
{
    const std::size_t header = std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n").size();
    const std::string formatted = "MIME-Version: 1.0\\r\\nContent-Type: text/plain; charset=UTF-8\\r\\n"
                                  "X-MMS-IM-Format: FN=Arial; EF=B; CO=ff; CS=0; PF=22\\r\\n\\r\\nbold";
    Switchboards t = invited(script({"C: MSG {trid} A 1664", "C: MSG {trid} A ?|" + formatted}));
    MSN::SwitchboardServerConnection* sb = t.only();
    ASSERT_NE(sb, nullptr);
    const std::size_t room = MSN::SwitchboardServerConnection::kMaxMessagePayload - header;
    EXPECT_EQ(sb->sendMessage(std::string(room + 1, 'x')), -1);
    EXPECT_EQ(sb->sendMessage(std::string(room, 'x')), 2);
    MSN::Message bold("bold", unescape(formatted.substr(0, formatted.size() - 4)));
    EXPECT_EQ(sb->sendMessage(&bold), 3);
    EXPECT_EQ(sb->sendMessage(static_cast<const MSN::Message*>(nullptr)), -1);
    t.pump();
    EXPECT_TRUE(t.fake().failures.empty()) << t.fake().failures.front();
    EXPECT_TRUE(t.fake().scriptsFinished());
}

}  // namespace
}  // namespace MSN::testing
