/*
 * Checks how message_parts cuts text into pieces of at most the limit in bytes, moving each cut
 * back to the start of a UTF-8 character.
 */
#include "network/message_parts.h"

#include <gtest/gtest.h>

namespace {

using parts = std::vector<std::string>;

struct row {
    const char* name;
    std::string text;
    std::size_t limit;
    parts expected;
};

// Cuts fall on character boundaries; a text that fits stays whole.
TEST(MessageParts, CutLongTextBetweenUtf8Characters) {
    const row rows[] = {
        {"empty", "", 4, {""}},
        {"fits", "abcd", 4, {"abcd"}},
        {"ascii", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"three-byte sequence at the cut", "abc\xE2\x82\xAC" "d", 4, {"abc", "\xE2\x82\xAC" "d"}},
        {"four-byte sequence at the cut", "ab\xF0\x9F\x98\x80" "cd", 4, {"ab", "\xF0\x9F\x98\x80", "cd"}},
        {"two-byte sequence ending at the cut", "ab\xC3\xBC" "cd", 4, {"ab\xC3\xBC", "cd"}},
        {"not UTF-8", "\x80\x80\x80\x80\x80\x80", 4, {"\x80\x80\x80\x80", "\x80\x80"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(mslm::message_parts(r.text, r.limit), r.expected) << r.name;
}

TEST(MessageParts, DefaultLimitIsWhatOneSwitchboardMessageCarries) {
    const std::string most(mslm::max_message_text, 'x');
    EXPECT_EQ(mslm::message_parts(most), parts{most});
    std::string longer;
    for (int i = 0; i < 1000; ++i)
        longer += "\xC3\xA9";  // 2000 bytes of "é"
    const parts cut = mslm::message_parts(longer);
    ASSERT_EQ(cut.size(), 2u);
    // 1602 is even, so the first part ends between two-byte characters, and the parts join back
    // into the original text.
    EXPECT_EQ(cut[0].size(), 1602u);
    EXPECT_EQ(cut[0] + cut[1], longer);
}

} // namespace
