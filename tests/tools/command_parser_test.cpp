#include "command_parser.h"

#include "host/network.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::command_kind;
using mslm_chat::parse_command;

struct command_case {
    std::string line;
    command_kind kind;
    std::int32_t status;
    std::string contact;
    std::string text;
    std::string error;  // a part of the message; empty when the line is valid
};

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
        {"/help", command_kind::none, 0, "", "", "unknown command /help"},
        {"/MSG bob@example.com hi", command_kind::none, 0, "", "", "unknown command /MSG"},
        {"hello there", command_kind::none, 0, "", "", "not a command"},
        {std::string("/msg bob@example.com a\0b", 24), command_kind::none, 0, "", "", "NUL"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.line);
        const mslm_chat::parsed_command parsed = parse_command(c.line);
        if (!c.error.empty()) {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
            EXPECT_EQ(parsed.parsed.kind, command_kind::none);
            continue;
        }
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.parsed.kind, c.kind);
        EXPECT_EQ(parsed.parsed.status, c.status);
        EXPECT_EQ(parsed.parsed.contact, c.contact);
        EXPECT_EQ(parsed.parsed.text, c.text);
    }
}

} // namespace
