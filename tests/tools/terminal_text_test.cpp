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
    };
    for (const text_case& c : cases)
        EXPECT_EQ(mslm_chat::printable(c.text), c.shown) << c.shown;
}

} // namespace
