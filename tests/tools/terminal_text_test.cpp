#include "terminal_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, Table) {
    struct text_case {
        std::string text;
        std::string shown;
    };
    const text_case cases[] = {
        {"", ""},
        {"Hi Bob!", "Hi Bob!"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"two\nlines", "two\\nlines"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},       // CSI as a C1 control
        {"raw \x9B" "31m", "raw \\x9B31m"},            // CSI as a stray byte
        {"cut \xE2\x9C", "cut \\xE2\\x9C"},            // truncated sequence
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"too big \xF4\x90\x80\x80", "too big \\xF4\\x90\\x80\\x80"},
        {"nbsp \xC2\xA0!", "nbsp \xC2\xA0!"},
        // A backslash is doubled, so that text which spells an escape cannot pass for one.
        {"C:\\temp", "C:\\\\temp"},
        {"fake \\x1B", "fake \\\\x1B"},
        // Bidirectional controls would show "gpj.exe" as "exe.jpg"; each is named instead.
        {"photo\xE2\x80\xAEgpj.exe", "photo\\u202Egpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"lrm\xE2\x80\x8E rlm\xE2\x80\x8F alm\xD8\x9C", "lrm\\u200E rlm\\u200F alm\\u061C"},
        // Zero-width characters would hide inside a name or a link.
        {"pay\xE2\x80\x8Bpal", "pay\\u200Bpal"},
        {"\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF", "\\u200C\\u200D\\u2060\\uFEFF"},
        {"line\xE2\x80\xA8sep", "line\\u2028sep"},
        // Neighbours of those ranges print as they are.
        {"\xE2\x80\x8A|\xE2\x80\x90|\xE2\x80\xAF|\xE2\x81\xA5|\xE2\x81\xB0",
         "\xE2\x80\x8A|\xE2\x80\x90|\xE2\x80\xAF|\xE2\x81\xA5|\xE2\x81\xB0"},
    };
    for (const text_case& c : cases)
        EXPECT_EQ(mslm_chat::printable(c.text), c.shown) << c.shown;
}

} // namespace
