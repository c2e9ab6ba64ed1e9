// UTF-8 checks of text from the network.
#include "codec/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// isUtf8 and toValidUtf8 read the same rows, so each row marked valid must come back unchanged and
// each invalid row must change.
TEST(CodecUtf8, WellFormedAndRepaired)
{
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Row {
        std::string bytes;
        bool valid;
        std::string repaired;
    } rows[] = {
        {"", true, ""},
        {"plain ASCII", true, "plain ASCII"},
        {"\xC3\x9C \xE2\x82\xAC \xF0\x9F\x98\x80", true, "\xC3\x9C \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xC0\xAF", false, r + r},                         // overlong '/'
        {"\xE0\x80\xAF", false, r + r + r},                 // overlong
        {"\xED\xA0\x80", false, r + r + r},                 // surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r},         // above U+10FFFF
        {"a\xC3", false, "a" + r},                          // cut short
        {"\x80x", false, r + "x"},                          // stray continuation byte
        {"\xFF\xFE", false, r + r},
    };
    for (const Row& row : rows) {
        // The repaired form is streamed into the failure message to show which row failed.
        EXPECT_EQ(MSN::isUtf8(row.bytes), row.valid) << row.repaired;
        EXPECT_EQ(MSN::toValidUtf8(row.bytes), row.repaired);
    }
    // Each byte above 0x7F becomes two bytes. The literal is split before "e" because otherwise
    // 'e' would be read as part of the hex escape \xFC.
    EXPECT_EQ(MSN::latin1ToUtf8("Gr\xFC\xDF" "e"), "Gr\xC3\xBC\xC3\x9F" "e");
}

}  // namespace
