/*
 * Checks that json_line turns a field list into exactly one line of JSON, with keys in the given
 * order, integers as numbers and strings as escaped JSON strings. The escape test also parses each
 * line back with nlohmann::json, to show that the output is valid and decodes to the expected
 * text.
 */
#include "json_line.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using mslm_chat::field_list;
using mslm_chat::json_line;

TEST(JsonLine, KeysInOrderWithTheirTypes) {
    const field_list fields = {{"event", std::string("kel/chat/recv_msg")},
                               {"id", std::int64_t{7}},
                               {"msg", std::string("hi")},
                               {"tag", std::int64_t{0}},
                               {"session_id", std::int64_t{-2}}};
    EXPECT_EQ(json_line(fields),
              R"({"event":"kel/chat/recv_msg","id":7,"msg":"hi","tag":0,"session_id":-2})");
    EXPECT_EQ(json_line({}), "{}");
    // The most negative 64-bit integer is written out digit for digit.
    EXPECT_EQ(json_line({{"big", std::numeric_limits<std::int64_t>::min()}}),
              R"({"big":-9223372036854775808})");
}

TEST(JsonLine, EscapesSoThatEveryValueIsOneLineOfValidJson) {
    struct escape_case {
        std::string text;
        std::string escaped;  // as written between the quotes
        std::string decoded;  // what a JSON reader gets back
    };
    const escape_case cases[] = {
        {"say \"hi\"", R"(say \"hi\")", "say \"hi\""},
        {"back\\slash", R"(back\\slash)", "back\\slash"},
        {"two\nlines\r\n", R"(two\nlines\r\n)", "two\nlines\r\n"},
        {"tab\there", R"(tab\there)", "tab\there"},
        {std::string("nul\0x", 5), R"(nul\u0000x)", std::string("nul\0x", 5)},
        {"\x1b[31mred", R"(\u001b[31mred)", "\x1b[31mred"},
        {"\x7f", "\x7f", "\x7f"},
        // Valid UTF-8 passes as it is.
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        // Bytes that are not UTF-8 (stray, truncated, overlong, surrogate) become U+FFFD.
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"end\xC3", "end\xEF\xBF\xBD", "end\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.escaped);
        const std::string line = json_line({{"msg", c.text}});
        EXPECT_EQ(line, "{\"msg\":\"" + c.escaped + "\"}");
        // No raw newline may survive, so each event can be written as exactly one line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const nlohmann::json parsed = nlohmann::json::parse(line);
        EXPECT_EQ(parsed.at("msg").get<std::string>(), c.decoded);
    }
}

} // namespace
