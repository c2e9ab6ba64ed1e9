/*
 * Tests parse_command with a table of lines and their expected kind, number, contact and text, or
 * an error fragment. A second table compares whole error messages and requires the user's control
 * and non-ASCII bytes to appear as escapes. The rows cover trimming of blanks and a final carriage
 * return, case-sensitive command and status names, wrong argument counts, text kept byte for byte
 * after the contact, group-number bounds and an embedded NUL.
 */
#include "command_parser.h"

#include "host/network.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::command_kind;
using mslm_chat::parse_command;

// One row: status holds the expected kel status for /status and the group number for /g, and the
// loop picks which field to compare by kind.
struct command_case {
    std::string line;
    command_kind kind;
    std::int32_t status;  // for /g: the group number
    std::string contact;
    std::string text;
    std::string error;  // a part of the message; empty when the line is valid
};

// Text after the contact keeps inner and trailing spaces but loses a final carriage return. A
// blank line parses as none without error, /psm alone gives empty text, while /reply, /msg or /g
// without text are errors.
TEST(CommandParser, Table) {
    const command_case cases[] = {
        {"", command_kind::none, 0, "", "", ""},
        {"   \t", command_kind::none, 0, "", "", ""},
        {"\r", command_kind::none, 0, "", "", ""},
        {"/status online", command_kind::status, kel::status_online, "", "", ""},
        {"/status away", command_kind::status, kel::status_away, "", "", ""},
        {"/status busy", command_kind::status, kel::status_busy, "", "", ""},
        {"/status invisible", command_kind::status, kel::status_invisible, "", "", ""},
        {"  /status   offline  \r", command_kind::status, kel::status_offline, "", "", ""},
        {"/status", command_kind::none, 0, "", "", "missing status"},
        {"/status sleepy", command_kind::none, 0, "", "", "unknown status sleepy"},
        {"/status online now", command_kind::none, 0, "", "", "too many arguments"},
        {"/status Online", command_kind::none, 0, "", "", "unknown status Online"},
        {"/psm Building things ", command_kind::psm, 0, "", "Building things ", ""},
        {"/psm", command_kind::psm, 0, "", "", ""},
        {"/contacts", command_kind::contacts, 0, "", "", ""},
        {"/contacts bob@example.com", command_kind::none, 0, "", "", "takes no arguments"},
        {"/quit", command_kind::quit, 0, "", "", ""},
        {"/quit now", command_kind::none, 0, "", "", "takes no arguments"},
        {"/msg bob@example.com Hi Bob!", command_kind::msg, 0, "bob@example.com", "Hi Bob!", ""},
        {"/msg bob@example.com   two  spaces  kept ", command_kind::msg, 0, "bob@example.com",
         "two  spaces  kept ", ""},
        {"/msg bob@example.com Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", command_kind::msg, 0,
         "bob@example.com", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", ""},
        {"/msg bob@example.com hi\r", command_kind::msg, 0, "bob@example.com", "hi", ""},
        {"/msg", command_kind::none, 0, "", "", "missing SIGN-IN-NAME"},
        {"/msg bob@example.com", command_kind::none, 0, "", "", "missing TEXT"},
        {"/msg bob@example.com   ", command_kind::none, 0, "", "", "missing TEXT"},
        {"/msg bob hello", command_kind::none, 0, "", "", "not a sign-in name: bob"},
        {"/nudge bob@example.com", command_kind::nudge, 0, "bob@example.com", "", ""},
        {"/nudge", command_kind::none, 0, "", "", "missing SIGN-IN-NAME"},
        {"/nudge bob@example.com twice", command_kind::none, 0, "", "", "takes one SIGN-IN-NAME"},
        {"/typing carol@example.com", command_kind::typing, 0, "carol@example.com", "", ""},
        {"/typing", command_kind::none, 0, "", "", "missing SIGN-IN-NAME"},
        {"/help", command_kind::help, 0, "", "", ""},
        {"/help me", command_kind::none, 0, "", "", "takes no arguments"},
        {"/reply  see you ", command_kind::reply, 0, "", "see you ", ""},
        {"/reply", command_kind::none, 0, "", "", "missing TEXT: /reply TEXT"},
        {"/g 2 hello both", command_kind::group, 2, "", "hello both", ""},
        {"/g", command_kind::none, 0, "", "", "missing N"},
        {"/g 2", command_kind::none, 0, "", "", "missing TEXT"},
        {"/g 0 hi", command_kind::none, 0, "", "", "not a group number: 0"},
        {"/g x hi", command_kind::none, 0, "", "", "not a group number: x"},
        {"/g 99999999999 hi", command_kind::none, 0, "", "", "not a group number"},
        {"/MSG bob@example.com hi", command_kind::none, 0, "", "", "unknown command /MSG"},
        {"hello there", command_kind::none, 0, "", "", "not a command"},
        {std::string("/msg bob@example.com a\0b", 24), command_kind::none, 0, "", "", "NUL"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.line);
        const mslm_chat::parsed_command parsed = parse_command(c.line);
        // Error rows must also leave kind at none, so a caller never acts on a half-parsed
        // command.
        if (!c.error.empty()) {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
            EXPECT_EQ(parsed.parsed.kind, command_kind::none);
            continue;
        }
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.parsed.kind, c.kind);
        // One column serves both fields: group for /g rows and status for the rest, where commands
        // without a status expect 0.
        EXPECT_EQ(c.kind == command_kind::group ? parsed.parsed.group : parsed.parsed.status,
                  c.status);
        // contact is empty for commands without a contact argument, and text is compared as
        // stored, including kept spaces and non-ASCII bytes.
        EXPECT_EQ(parsed.parsed.contact, c.contact);
        EXPECT_EQ(parsed.parsed.text, c.text);
    }
}

// The user's own bytes quoted in a message are escaped: the terminal shows them, it does not
// obey them.
TEST(CommandParser, ErrorsShowTheUsersControlBytesAsEscapes) {
    struct error_case {
        std::string line;
        std::string error;
    };
    const error_case cases[] = {
        {"/bo\x1b[2Jgus", "unknown command /bo\\x1B[2Jgus (/help lists them)"},
        {"hello\x07", "not a command (commands start with /; /help lists them): hello\\x07"},
        {"/status \xC2\x9B" "31m", "unknown status \\u009B31m: /status online|away|busy|invisible|offline"},
        {"/msg bob\xE2\x80\xAE@x hi", "not a sign-in name: bob\\u202E@x"},
        {"/g \x1b] hi", "not a group number: \\x1B] (/g N TEXT)"},
        {"/msg b\xff" "b hi", "not a sign-in name: b\\xFFb"},
    };
    // Compares whole messages rather than fragments, so both the escaping and the usage hints are
    // pinned.
    for (const error_case& c : cases)
        EXPECT_EQ(parse_command(c.line).error, c.error);
}

} // namespace
