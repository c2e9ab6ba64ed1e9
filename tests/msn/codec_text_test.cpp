// URL and XML escaping, base64, numbers, MIME headers of messages, passports and status codes.
#include "codec/text.h"

#include <msn/msn.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Each row is checked in both directions, so encodeURL and decodeURL must be exact inverses here;
// the punctuation row shows that '.', '-', '_' and '~' are escaped too, so only ASCII letters and
// digits stay as they are, and an empty string maps to an empty string.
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
        // Multi-byte input is escaped one byte at a time, and decoding the escapes restores those
        // bytes in order.
        EXPECT_EQ(MSN::decodeURL(encoded), plain);
    }
}

// decodeURL turns only a '%' followed by two hex digits into a byte and copies everything else
// unchanged.
TEST(Url, DecodingLeavesBrokenEscapesAndPlusAlone)
{
    // '+' is not read as a space here, unlike form encoding.
    EXPECT_EQ(MSN::decodeURL("a+b"), "a+b");
    EXPECT_EQ(MSN::decodeURL("100%"), "100%");
    // A '%' at the end, or one followed by a single digit before the end, has no complete escape
    // and stays literal.
    EXPECT_EQ(MSN::decodeURL("%4"), "%4");
    // A broken escape does not stop decoding: the valid '%41' that follows it still becomes 'A'.
    EXPECT_EQ(MSN::decodeURL("%zz%41"), "%zzA");
    // An escape may produce a NUL byte; the expected value is built with an explicit length of 2
    // because a plain literal would end at the NUL.
    EXPECT_EQ(MSN::decodeURL("%00x"), std::string("\0x", 2));
}

// Each of the five characters becomes its named entity, and the '&' of the entities written for
// the others is not escaped again; valid multi-byte UTF-8 passes through unchanged.
TEST(Xml, EscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ(MSN::xmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(MSN::xmlEscape("plain \xC3\x9C"), "plain \xC3\x9C");
}

// The three UTF-8 bytes of U+FFFD, the replacement that every repair row below expects.
const std::string kFFFD = "\xEF\xBF\xBD";

// What XML 1.0 cannot carry, and bytes that are not UTF-8, become U+FFFD; one replacement for
// each maximal ill-formed part, so a cut-off character costs one, not one per byte.
TEST(Xml, TextIsMadeValidForXmlAndUtf8)
{
    // Tab, CR and LF are kept while NUL and the other C0 bytes are replaced, but 0x7F is kept. A
    // three-byte lead that is missing its last byte costs one replacement, but an overlong or
    // surrogate sequence costs one per byte, because there each byte already breaks the sequence
    // on its own.
    const std::pair<std::string, std::string> rows[] = {
        {"tab\tline\r\nfeed", "tab\tline\r\nfeed"},
        {std::string("nul\0x", 5), "nul" + kFFFD + "x"},
        {"bell\x07 esc\x1B del\x7F", "bell" + kFFFD + " esc" + kFFFD + " del\x7F"},
        {"\xFF\xFE", kFFFD + kFFFD},
        {"cut \xE2\x82", "cut " + kFFFD},
        {"cut \xE2\x82!", "cut " + kFFFD + "!"},
        {"overlong \xC0\xAF", "overlong " + kFFFD + kFFFD},
        {"surrogate \xED\xA0\x80", "surrogate " + kFFFD + kFFFD + kFFFD},
        {"beyond \xF4\x90\x80\x80", "beyond " + kFFFD + kFFFD + kFFFD + kFFFD},
        {"stray \x80 continuation", "stray " + kFFFD + " continuation"},
        {"non-characters \xEF\xBF\xBE\xEF\xBF\xBF", "non-characters " + kFFFD + kFFFD},
        {"kept \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "kept \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"<\x01>", "&lt;" + kFFFD + "&gt;"},
    };
    // The input is streamed into the failure message so that a failing row can be identified.
    for (const auto& [in, out] : rows) EXPECT_EQ(MSN::xmlEscape(in), out) << in;
    // The UTF-8 repair alone keeps control characters and escapes nothing.
    EXPECT_EQ(MSN::toValidUtf8(std::string("<\x01\0\xFF>", 5)), std::string("<\x01\0", 3) + kFFFD + ">");
    // Text that is already valid UTF-8 comes back byte for byte.
    EXPECT_EQ(MSN::toValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
}

// Free text of a command line as a revival server sends it: only spaces encoded, UTF-8 and '%'
// raw. Escapes are decoded where they form one; what is then not UTF-8 is replaced.
TEST(Url, WireTextDecodesValidEscapesAndRepairsUtf8)
{
    // In "50%%20off" the first '%' cannot start an escape and is kept, while "%20" after it
    // decodes. "%C3" decodes to a lone lead byte, which the UTF-8 repair then turns into one
    // replacement; "%FF" does the same.
    const std::pair<std::string, std::string> rows[] = {
        {"Alice%20Smith", "Alice Smith"},
        {"100%", "100%"},
        {"100%25", "100%"},
        {"50%%20off", "50% off"},
        {"%zz%4", "%zz%4"},
        {"J\xC3\xBCrgen%20M", "J\xC3\xBCrgen M"},
        {"%C3%BC", "\xC3\xBC"},
        {"%C3", kFFFD},
        {"%FF%20x", kFFFD + " x"},
        {"raw\xFF", "raw" + kFFFD},
        {"%3Cmsnobj%2F%3E", "<msnobj/>"},
    };
    for (const auto& [wire, text] : rows) EXPECT_EQ(MSN::decodeWireText(wire), text) << wire;
}

// Lengths 0 to 3 cover every padding case: no padding at all, two '=' for one byte, one '=' for
// two bytes, and none for three. The last input adds NUL and high bytes.
TEST(Base64, RoundTripsAndRejectsMalformedText)
{
    for (std::string s : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                          std::string("\0\xFF\x10", 3)}) {
        std::string back;
        // ASSERT stops the test here, because comparing `back` after a failed decode would mean
        // nothing.
        ASSERT_TRUE(MSN::base64Decode(MSN::base64Encode(s), back));
        EXPECT_EQ(back, s);
    }
    std::string out;
    // A length that is not a multiple of four, an embedded space, padding in the middle and an
    // embedded newline are all refused rather than skipped.
    EXPECT_FALSE(MSN::base64Decode("abc", out));
    EXPECT_FALSE(MSN::base64Decode("ab c", out));
    EXPECT_FALSE(MSN::base64Decode("a=bc", out));
    EXPECT_FALSE(MSN::base64Decode("ab\ncd==", out));
}

// The optional third argument caps the digit count: "1664" passes with a cap of 4 and "16640"
// fails. Signs, trailing whitespace and empty input are refused.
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

// Header lookup ignores case but needs the whole name to match. The font header gives a
// URL-encoded FN, EF flags that combine into a bit mask, and a CO colour.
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
    // "ff" is padded to "0000ff" and read as bb gg rr, which gives red 255, green 0 and blue 0.
    EXPECT_EQ(m.getColor(), (std::vector<int>{255, 0, 0}));  // CO is bbggrr, left-padded
    EXPECT_EQ(m.getColorAsHTMLString(), "ff0000");
    // Both the family and the pitch come from the single PF value.
    EXPECT_EQ(m.getFontFamily(), MSN::Message::FF_SWISS);
    EXPECT_EQ(m.getFontPitch(), MSN::Message::VARIABLE_PITCH);
    // setColor takes red, green and blue, so the HTML form is "123456" while the CO written to the
    // wire reverses the byte order to "563412".
    m.setColor(0x12, 0x34, 0x56);
    EXPECT_EQ(m.getColorAsHTMLString(), "123456");
    EXPECT_NE(m.asString().find("CO=563412"), std::string::npos);
}

TEST(MessageHeaders, DefaultHeaderIsPlainUtf8Text)
{
    MSN::Message m("hi");
    // A message built from a body alone gets exactly these two headers and the blank line before
    // the body.
    EXPECT_EQ(m.asString(), "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi");
    // A lowercase name given to setHeader still changes the value that is read back under the
    // canonical spelling.
    m.setHeader("content-type", "text/x-msmsgscontrol");
    EXPECT_EQ(m["Content-Type"], "text/x-msmsgscontrol");
}

// Each bad address is expected to fail the first rule it breaks, which is why the address with a
// space and an '@' reports "spaces" and not a later rule.
TEST(Passport, RulesApplyInOrder)
{
    const std::pair<const char*, const char*> bad[] = {
        {"a b@example.com", "spaces"},     {"example.com", "exactly one"}, {"a@b@example.com", "exactly one"},
        {"@example.com", "before the"},    {"a@example", "after the"},     {"a@.example.com", "between"},
        {"a@example.com.", "end with"},
        // control characters: an address goes into command lines
        {"bob@example.com\r\nOUT", "control"}, {"bob@example.com\n", "control"}, {"b\tob@example.com", "control"},
        {"bob@example.com\x7F", "control"},    {"\x1B@example.com", "control"},
    };
    // The length rule can never fire after the others: "a@b.c" is the shortest address they pass.
    for (const auto& [address, fragment] : bad) {
        // If the constructor accepts the address, ADD_FAILURE records that without leaving the
        // loop, so the remaining rows still run.
        try {
            MSN::Passport p(address);
            ADD_FAILURE() << address << " accepted";
        } catch (const MSN::InvalidPassport& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << address << ": " << e.what();
        }
    }
    // The length of 17 keeps the NUL and the 'x' that follow the 15-byte address, so the rule sees
    // past where a C string would stop.
    EXPECT_THROW(MSN::Passport(std::string("bob@example.com\0x", 17)), MSN::InvalidPassport);
    std::istringstream in("bob@exa\x01mple.com");
    MSN::Passport read;
    // Reading from a stream goes through the same checks and throws the same exception.
    EXPECT_THROW(in >> read, MSN::InvalidPassport);
    EXPECT_NO_THROW(MSN::Passport("a@b.c"));
    EXPECT_NO_THROW(MSN::Passport("j\xC3\xBCrgen@example.com"));  // bytes above ASCII stay allowed
    // The case is kept as given, and == compares case-sensitively, so an address that differs only
    // in case is not equal.
    MSN::Passport ok("Bob@Example.com");
    EXPECT_EQ(std::string(ok), "Bob@Example.com");  // kept as given
    EXPECT_TRUE(ok == std::string("Bob@Example.com"));
    EXPECT_FALSE(ok == MSN::Passport("bob@example.com"));
    // A default-constructed Passport is not validated, so constructing one does not throw.
    EXPECT_NO_THROW(MSN::Passport());
}

TEST(BuddyStatus, ConvertsBothWaysAndRefusesOthers)
{
    const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
    // The loop depends on the enumerators being numbered 0 to 7 in the order of `codes`.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(MSN::buddyStatusToString(static_cast<MSN::BuddyStatus>(i)), codes[i]);
        EXPECT_EQ(MSN::buddyStatusFromString(codes[i]), static_cast<MSN::BuddyStatus>(i));
    }
    // "FLN" has no BuddyStatus value, so parsing it throws runtime_error; a number past the last
    // enumerator throws out_of_range instead.
    EXPECT_THROW(MSN::buddyStatusFromString("FLN"), std::runtime_error);
    EXPECT_THROW(MSN::buddyStatusToString(static_cast<MSN::BuddyStatus>(8)), std::out_of_range);
}

}  // namespace
