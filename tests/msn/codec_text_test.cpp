// URL and XML escaping, base64, numbers, MIME headers of messages, passports and status codes.
#include "codec/text.h"

#include <msn/msn.h>

#include <gtest/gtest.h>

namespace {

TEST(Url, EncodesEverythingButLettersAndDigits)
{
    const std::pair<std::string, std::string> rows[] = {
        {"Alice", "Alice"},
        {"A b", "A%20b"},
        {"50% & <more>", "50%25%20%26%20%3Cmore%3E"},
        {"\xC3\x9C", "%C3%9C"},
        {"a+b.c-d_e~f", "a%2Bb%2Ec%2Dd%5Fe%7Ef"},
        {"", ""},
    };
    for (const auto& [plain, encoded] : rows) {
        EXPECT_EQ(MSN::encodeURL(plain), encoded);
        EXPECT_EQ(MSN::decodeURL(encoded), plain);
    }
}

TEST(Url, DecodingLeavesBrokenEscapesAndPlusAlone)
{
    EXPECT_EQ(MSN::decodeURL("a+b"), "a+b");
    EXPECT_EQ(MSN::decodeURL("100%"), "100%");
    EXPECT_EQ(MSN::decodeURL("%4"), "%4");
    EXPECT_EQ(MSN::decodeURL("%zz%41"), "%zzA");
    EXPECT_EQ(MSN::decodeURL("%00x"), std::string("\0x", 2));
}

TEST(Xml, EscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ(MSN::xmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(MSN::xmlEscape("plain \xC3\x9C"), "plain \xC3\x9C");
}

TEST(Base64, RoundTripsAndRejectsMalformedText)
{
    for (std::string s : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                          std::string("\0\xFF\x10", 3)}) {
        std::string back;
        ASSERT_TRUE(MSN::base64Decode(MSN::base64Encode(s), back));
        EXPECT_EQ(back, s);
    }
    std::string out;
    EXPECT_FALSE(MSN::base64Decode("abc", out));
    EXPECT_FALSE(MSN::base64Decode("ab c", out));
    EXPECT_FALSE(MSN::base64Decode("a=bc", out));
    EXPECT_FALSE(MSN::base64Decode("ab\ncd==", out));
}

TEST(Decimal, AcceptsOnlyBoundedDigitStrings)
{
    std::uint64_t v = 0;
    EXPECT_TRUE(MSN::parseDecimal("0", v));
    EXPECT_TRUE(MSN::parseDecimal("1664", v, 4));
    EXPECT_EQ(v, 1664u);
    EXPECT_FALSE(MSN::parseDecimal("16640", v, 4));
    EXPECT_FALSE(MSN::parseDecimal("", v));
    EXPECT_FALSE(MSN::parseDecimal("-1", v));
    EXPECT_FALSE(MSN::parseDecimal("+1", v));
    EXPECT_FALSE(MSN::parseDecimal("1 ", v));
}

TEST(MessageHeaders, MatchExactNamesInAnyCase)
{
    MSN::Message m("body\r\nline", "MIME-Version: 1.0\r\ncontent-type: text/plain; charset=UTF-8\r\n"
                                   "Chunks: 3\r\nX-MMS-IM-Format: FN=Arial%20Black; EF=BI; CO=ff; CS=0; PF=22\r\n\r\n");
    EXPECT_EQ(m["Content-Type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(m["Chunk"], "");  // no prefix match on "Chunks"
    EXPECT_EQ(m["chunks"], "3");
    EXPECT_EQ(m.getBody(), "body\r\nline");
    EXPECT_EQ(m.getFontName(), "Arial Black");
    EXPECT_EQ(m.getFontEffects(), MSN::Message::BOLD_FONT | MSN::Message::ITALIC_FONT);
    EXPECT_EQ(m.getColor(), (std::vector<int>{255, 0, 0}));  // CO is bbggrr, left-padded
    EXPECT_EQ(m.getColorAsHTMLString(), "ff0000");
    EXPECT_EQ(m.getFontFamily(), MSN::Message::FF_SWISS);
    EXPECT_EQ(m.getFontPitch(), MSN::Message::VARIABLE_PITCH);
    m.setColor(0x12, 0x34, 0x56);
    EXPECT_EQ(m.getColorAsHTMLString(), "123456");
    EXPECT_NE(m.asString().find("CO=563412"), std::string::npos);
}

TEST(MessageHeaders, DefaultHeaderIsPlainUtf8Text)
{
    MSN::Message m("hi");
    EXPECT_EQ(m.asString(), "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi");
    m.setHeader("content-type", "text/x-msmsgscontrol");
    EXPECT_EQ(m["Content-Type"], "text/x-msmsgscontrol");
}

TEST(Passport, RulesApplyInOrder)
{
    const std::pair<const char*, const char*> bad[] = {
        {"a b@example.com", "spaces"},     {"example.com", "exactly one"}, {"a@b@example.com", "exactly one"},
        {"@example.com", "before the"},    {"a@example", "after the"},     {"a@.example.com", "between"},
        {"a@example.com.", "end with"},
    };
    // The length rule can never fire after the others: "a@b.c" is the shortest address they pass.
    for (const auto& [address, fragment] : bad) {
        try {
            MSN::Passport p(address);
            ADD_FAILURE() << address << " accepted";
        } catch (const MSN::InvalidPassport& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << address << ": " << e.what();
        }
    }
    EXPECT_NO_THROW(MSN::Passport("a@b.c"));
    MSN::Passport ok("Bob@Example.com");
    EXPECT_EQ(std::string(ok), "Bob@Example.com");  // kept as given
    EXPECT_TRUE(ok == std::string("Bob@Example.com"));
    EXPECT_FALSE(ok == MSN::Passport("bob@example.com"));
    EXPECT_NO_THROW(MSN::Passport());
}

TEST(BuddyStatus, ConvertsBothWaysAndRefusesOthers)
{
    const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(MSN::buddyStatusToString(static_cast<MSN::BuddyStatus>(i)), codes[i]);
        EXPECT_EQ(MSN::buddyStatusFromString(codes[i]), static_cast<MSN::BuddyStatus>(i));
    }
    EXPECT_THROW(MSN::buddyStatusFromString("FLN"), std::runtime_error);
    EXPECT_THROW(MSN::buddyStatusToString(static_cast<MSN::BuddyStatus>(8)), std::out_of_range);
}

}  // namespace
