// The framer's table: every row runs whole, byte by byte, split in two at every position, and
// with the start of a further command left over.
#include "codec/framer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using MSN::Command;
using MSN::Direction;
using MSN::FrameError;
using MSN::Framer;

// One table row: the direction, the full input, the commands expected in order, and the result
// that next gives once they are drained.
struct Row {
    const char* name;
    Direction dir;
    std::string input;
    std::vector<std::string> commands;  // "VERB|trid|p1 p2|payload"
    FrameError end;                     // need_more, or the error after the commands
};

// Test names and listings show the row's name, not its bytes (which hold pointers and change
// from one run to the next).
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Flattens a command into the row format, joining params with single spaces; a missing transaction
// id shows as -1.
std::string show(const Command& c)
{
    std::string params;
    for (const auto& p : c.params) params += (params.empty() ? "" : " ") + p;
    return c.verb + "|" + std::to_string(c.trid) + "|" + params + "|" + c.payload;
}

// Feeds the chunks in order, draining after each; returns the commands and the last result.
std::pair<std::vector<std::string>, FrameError> run(Direction dir, const std::vector<std::string>& chunks,
                                                    MSN::FrameLimits limits = {})
{
    Framer f(dir, limits);
    std::vector<std::string> out;
    // Starting at need_more means an empty chunk list reports waiting.
    FrameError last = FrameError::need_more;
    for (const std::string& chunk : chunks) {
        f.feed(chunk);
        // Every complete command is drained before the next chunk is fed.
        while (true) {
            Command c;
            last = f.next(c);
            // none means a command was produced; any other result stops the draining.
            if (last != FrameError::none) break;
            out.push_back(show(c));
        }
        // Any result other than need_more ends the run, since errors are final and later chunks
        // cannot change them.
        if (last != FrameError::need_more) break;
    }
    return {out, last};
}

// The payload holds CRLFs and a blank line, so only the declared length can end it.
const std::string kMsg = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nhi\r\nthere";

// Builds the shared table; each name also serves as a test name, so it must be unique and use only
// letters, digits and underscores.
std::vector<Row> rows()
{
    using D = Direction;
    // In two_lines, QNG 50 has no trid, so -1 shows and 50 is a parameter. In payload_then_line,
    // length 5 takes <a/>! and the next command starts right after it. A 10-digit number after CHG
    // stays a parameter, and QRY carries a payload only from the client. NOT 4 takes both CRLF
    // pairs as payload. NOT 99999999999 is bad_length, while NOT 65537 parses but exceeds the
    // default payload limit.
    return {
        {"plain_reply", D::from_server, "VER 1 MSNP15 CVR0\r\n", {"VER|1|MSNP15 CVR0|"}, FrameError::need_more},
        {"two_lines", D::from_server, "CHG 4 NLN 0\r\nQNG 50\r\n", {"CHG|4|NLN 0|", "QNG|-1|50|"}, FrameError::need_more},
        {"no_trid_verbs", D::from_server, "NLN AWY bob@example.com 1 Bob 0\r\nFLN bob@example.com 1\r\n",
         {"NLN|-1|AWY bob@example.com 1 Bob 0|", "FLN|-1|bob@example.com 1|"}, FrameError::need_more},
        {"server_msg_payload", D::from_server, "MSG Hotmail Hotmail " + std::to_string(kMsg.size()) + "\r\n" + kMsg,
         {"MSG|-1|Hotmail Hotmail " + std::to_string(kMsg.size()) + "|" + kMsg}, FrameError::need_more},
        {"payload_then_line", D::from_server, "UBX bob@example.com 1 5\r\n<a/>!ILN 7 NLN c@d.com 1 C 0\r\n",
         {"UBX|-1|bob@example.com 1 5|<a/>!", "ILN|7|NLN c@d.com 1 C 0|"}, FrameError::need_more},
        {"empty_payload", D::from_server, "UBX bob@example.com 1 0\r\n", {"UBX|-1|bob@example.com 1 0|"}, FrameError::need_more},
        {"not_and_ipg", D::from_server, "NOT 3\r\nabcIPG 2\r\nxy", {"NOT|-1|3|abc", "IPG|-1|2|xy"}, FrameError::need_more},
        {"gcf_and_adl_push", D::from_server, "GCF 0 2\r\n<>ADL 0 4\r\n<ml>ADL 9 OK\r\n",
         {"GCF|0|2|<>", "ADL|0|4|<ml>", "ADL|9|OK|"}, FrameError::need_more},
        {"qry_reply_has_no_payload", D::from_server, "QRY 12\r\n", {"QRY|12||"}, FrameError::need_more},
        {"error_code", D::from_server, "911 3\r\n", {"911|3||"}, FrameError::need_more},
        {"payload_with_crlf_inside", D::from_server, "NOT 4\r\n\r\n\r\nOUT\r\n", {"NOT|-1|4|\r\n\r\n", "OUT|-1||"},
         FrameError::need_more},
        {"client_msg", D::from_client, "MSG 5 A 3\r\nabc", {"MSG|5|A 3|abc"}, FrameError::need_more},
        {"client_qry", D::from_client, "QRY 8 PROD0114ES4Z%Q5W 32\r\n0123456789abcdef0123456789abcdef",
         {"QRY|8|PROD0114ES4Z%Q5W 32|0123456789abcdef0123456789abcdef"}, FrameError::need_more},
        {"client_png", D::from_client, "PNG\r\n", {"PNG|-1||"}, FrameError::need_more},
        // what servers send without the transaction id where one is usual
        {"trid_left_out", D::from_server, "PRP MFN Alice%20Smith\r\nCHG NLN 0\r\n",
         {"PRP|-1|MFN Alice%20Smith|", "CHG|-1|NLN 0|"}, FrameError::need_more},
        {"payload_verb_without_trid", D::from_server, "ADL OK\r\nRML 0 OK\r\n", {"ADL|-1|OK|", "RML|0|OK|"},
         FrameError::need_more},
        {"unknown_verbs", D::from_server, "ZZZ\r\nXYZ foo 1\r\nABC 7 x\r\n",
         {"ZZZ|-1||", "XYZ|-1|foo 1|", "ABC|7|x|"}, FrameError::need_more},
        {"trid_too_long_is_a_parameter", D::from_server, "CHG 1234567890 NLN\r\n", {"CHG|-1|1234567890 NLN|"},
         FrameError::need_more},
        // faults, each with its own error
        {"empty_line", D::from_server, "VER 1 MSNP15\r\n\r\n", {"VER|1|MSNP15|"}, FrameError::empty_line},
        {"bare_lf", D::from_server, "VER 1 MSNP15\n", {}, FrameError::bad_line_ending},
        {"cr_without_lf", D::from_server, "VER 1\rX\r\n", {}, FrameError::bad_line_ending},
        {"doubled_space", D::from_server, "VER  1\r\n", {}, FrameError::empty_token},
        {"trailing_space", D::from_server, "VER 1 \r\n", {}, FrameError::empty_token},
        {"control_byte", D::from_server, std::string("VER 1 \x01\r\n"), {}, FrameError::control_character},
        {"nul_byte", D::from_server, std::string("VER 1 a\0b\r\n", 11), {}, FrameError::control_character},
        {"lower_case_verb", D::from_server, "ver 1\r\n", {}, FrameError::bad_verb},
        {"long_verb", D::from_server, "VERS 1\r\n", {}, FrameError::bad_verb},
        {"msg_without_length", D::from_server, "MSG Hotmail Hotmail\r\n", {}, FrameError::missing_length},
        {"msg_bad_length", D::from_server, "MSG a b 1x\r\n", {}, FrameError::bad_length},
        {"msg_negative_length", D::from_server, "MSG a b -1\r\n", {}, FrameError::bad_length},
        {"huge_length", D::from_server, "NOT 99999999999\r\n", {}, FrameError::bad_length},
        {"payload_too_large", D::from_server, "NOT 65537\r\n", {}, FrameError::payload_too_large},
        {"ok_after_good", D::from_server, "QNG 5\r\nNOT x\r\n", {"QNG|-1|5|"}, FrameError::bad_length},
    };
}

// Each row runs three ways, so a result that depends on how the bytes arrive fails in at least one
// of them.
class FramerTable : public ::testing::TestWithParam<Row> {};

TEST_P(FramerTable, Whole)
{
    const Row& r = GetParam();
    // The whole input arrives in one feed.
    auto [cmds, end] = run(r.dir, {r.input});
    EXPECT_THAT(cmds, ::testing::ElementsAreArray(r.commands));
    // to_string names the actual error in the failure message.
    EXPECT_EQ(end, r.end) << MSN::to_string(end);
}

TEST_P(FramerTable, ByteByByte)
{
    const Row& r = GetParam();
    std::vector<std::string> chunks;
    // One-character chunks force every partial state, such as a CR waiting for its LF.
    for (char c : r.input) chunks.emplace_back(1, c);
    auto [cmds, end] = run(r.dir, chunks);
    EXPECT_THAT(cmds, ::testing::ElementsAreArray(r.commands));
    EXPECT_EQ(end, r.end) << MSN::to_string(end);
}

TEST_P(FramerTable, SplitAtEveryPosition)
{
    const Row& r = GetParam();
    // i runs up to the size inclusive, so an empty first chunk and an empty second chunk are both
    // tried.
    for (std::size_t i = 0; i <= r.input.size(); ++i) {
        auto [cmds, end] = run(r.dir, {r.input.substr(0, i), r.input.substr(i)});
        EXPECT_THAT(cmds, ::testing::ElementsAreArray(r.commands)) << "split at " << i;
        EXPECT_EQ(end, r.end) << "split at " << i;
    }
}

// The name lambda names each instance after its row instead of by index.
INSTANTIATE_TEST_SUITE_P(Rows, FramerTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// Rows that end waiting for more: the start of a further command leaves them waiting still.
std::vector<Row> waitingRows()
{
    // Error rows are left out because errors are final, so a partial command appended after one
    // would prove nothing.
    std::vector<Row> out;
    for (const Row& r : rows())
        if (r.end == FrameError::need_more) out.push_back(r);
    return out;
}

class FramerWaitingTable : public ::testing::TestWithParam<Row> {};

TEST_P(FramerWaitingTable, TrailingPartialCommandWaits)
{
    const Row& r = GetParam();
    // CHG 12 NL has no CRLF, so the framer must return the row's commands and keep waiting, with
    // neither an error nor a partial command.
    auto [cmds, end] = run(r.dir, {r.input + "CHG 12 NL"});
    EXPECT_THAT(cmds, ::testing::ElementsAreArray(r.commands));
    EXPECT_EQ(end, FrameError::need_more);
}

INSTANTIATE_TEST_SUITE_P(Rows, FramerWaitingTable, ::testing::ValuesIn(waitingRows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(Framer, LineLimitIsEnforcedBeforeTheLineEnds)
{
    MSN::FrameLimits limits;
    // max_line counts the CRLF: the accepted line below is exactly 16 bytes with it.
    limits.max_line = 16;
    // These 18 bytes already pass 16 with no line end, so the error comes without waiting for a
    // CRLF.
    auto [cmds, end] = run(Direction::from_server, {"NLN NLN a@b.com 1 "}, limits);
    EXPECT_TRUE(cmds.empty());
    EXPECT_EQ(end, FrameError::line_too_long);
    std::tie(cmds, end) = run(Direction::from_server, {"VER 1 MSNP15 X\r\n"}, limits);  // exactly 16 bytes
    EXPECT_THAT(cmds, ::testing::ElementsAre("VER|1|MSNP15 X|"));
}

TEST(Framer, ErrorsAreFinal)
{
    Framer f(Direction::from_server);
    f.feed("VER  1\r\n");
    Command c;
    EXPECT_EQ(f.next(c), FrameError::empty_token);
    // A valid line fed after an error is ignored, and next repeats the first error.
    f.feed("VER 1 MSNP15\r\n");
    EXPECT_EQ(f.next(c), FrameError::empty_token);
}

TEST(Framer, FormatThenParseRoundTrips)
{
    // The cases are a payload command, one with no trid and no params, a trid on a verb without a
    // payload, and a payload verb with a trid. formatCommand's output must parse back on the
    // client side to the same fields.
    for (const Command& c : {Command{"MSG", 3, {"A", "5"}, "hello"}, Command{"PNG", -1, {}, ""},
                             Command{"UUX", 9, {"0"}, ""}, Command{"ADL", 2, {"4"}, "<ml>"}}) {
        Framer f(Direction::from_client);
        f.feed(MSN::formatCommand(c));
        Command back;
        ASSERT_EQ(f.next(back), FrameError::none);
        EXPECT_EQ(show(back), show(c));
    }
}

}  // namespace
