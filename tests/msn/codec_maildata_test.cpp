// The Mail-Data reader: listings as the sign-in and offline-message notifications carry them,
// the sender names' encoded words and the received times.
#include "codec/maildata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = MSN::MailData::Kind;
using Strings = std::vector<std::string>;

// One entry as "from:id:"name"@time".
Strings entries(const std::vector<MSN::eachOIM>& list)
{
    // Times print as Unix seconds; in the rows below, 0 marks a missing or unreadable time.
    Strings out;
    for (const MSN::eachOIM& o : list)
        out.push_back(o.from + ":" + o.id + ":\"" + o.fromFN + "\"@" + std::to_string(o.receivedTime));
    return out;
}

// Wraps the fields in an M element with fixed T, S and SZ children, which the reader must skip.
std::string entry(const std::string& fields) { return "<M><T>11</T><S>6</S>" + fields + "<SZ>950</SZ></M>"; }

std::string md(const std::string& inside)
{
    // The MD root carries E and Q header blocks ahead of the entries; their values never show in a
    // listing.
    return "<MD><E><I>884</I><IU>0</IU><O>222</O><OU>0</OU></E><Q><QTM>409600</QTM><QNM>204800</QNM></Q>" + inside +
           "</MD>";
}

// Its time carries milliseconds, which are dropped from the listed seconds, and its name is a
// Base64 encoded word.
const std::string kBob = entry("<RT>2008-05-14T15:52:53.377Z</RT><RS>0</RS><E>bob@example.com</E>"
                               "<I>08CBD8BE-9972-433C-A9DA-84A0A725ABFA</I>"
                               "<F>00000000-0000-0000-0000-000000000009</F><N>=?utf-8?B?Qm9iIOKYug==?=</N>");
const std::string kBobListed = "bob@example.com:08CBD8BE-9972-433C-A9DA-84A0A725ABFA:\"Bob \xE2\x98\xBA\"@1210780373";
// The fields come in another order with the time last, the address is in mixed case, and the name
// is Q-encoded.
const std::string kCarol = entry("<E>Carol@Example.ORG</E><I>id-2</I><N>=?utf-8?Q?Carol_=C3=9C?=</N>"
                                 "<RT>2008-05-14T16:00:00Z</RT>");
// The listed address comes out lower-cased.
const std::string kCarolListed = "carol@example.org:id-2:\"Carol \xC3\x9C\"@1210780800";

TEST(CodecMailData, Listings)
{
    // The name text alone is as long as the whole size limit, so any document built from it
    // exceeds the limit.
    std::string hugeName = "<N>" + std::string(MSN::kMaxMailDataBytes, 'x') + "</N>";
    // Each row holds a description that labels failures, the input text, the expected kind and the
    // entries expected in the listing.
    struct Row {
        const char* name;
        std::string text;
        Kind kind;
        Strings listed;
    } rows[] = {
        {"sign-in listing", md(kBob + kCarol), Kind::listed, {kBobListed, kCarolListed}},
        {"no messages", md(""), Kind::listed, {}},
        {"space around the value", "  " + md(kBob) + "\r\n", Kind::listed, {kBobListed}},
        {"default namespace", "<MD xmlns=\"urn:example:md\">" + kBob + "</MD>", Kind::listed, {kBobListed}},
        {"prefixed elements", "<h:MD xmlns:h=\"urn:example:md\"><h:M><h:E>bob@example.com</h:E><h:I>p1</h:I>"
                              "<h:RT>2008-05-14T15:52:53Z</h:RT></h:M></h:MD>",
         Kind::listed, {"bob@example.com:p1:\"\"@1210780373"}},
        {"too large", "too-large", Kind::too_large, {}},
        {"too large, other case and spacing", " Too-Large\r\n", Kind::too_large, {}},
        {"entry without id", md(entry("<E>bob@example.com</E>") + kCarol), Kind::listed, {kCarolListed}},
        {"entry with an empty id", md(entry("<E>bob@example.com</E><I> </I>") + kCarol), Kind::listed, {kCarolListed}},
        {"entry without sender", md(entry("<I>x1</I>") + kCarol), Kind::listed, {kCarolListed}},
        {"sender that is no address", md(entry("<E>bob</E><I>x1</I>") + kCarol), Kind::listed, {kCarolListed}},
        {"sender with a control character", md(entry("<E>bo\x01" "b@example.com</E><I>x1</I>")), Kind::listed, {}},
        {"id with a space", md(entry("<E>bob@example.com</E><I>a b</I>") + kCarol), Kind::listed, {kCarolListed}},
        {"id over the limit", md(entry("<E>bob@example.com</E><I>" + std::string(257, 'i') + "</I>")), Kind::listed, {}},
        {"id at the limit", md(entry("<E>bob@example.com</E><I>" + std::string(256, 'i') + "</I>")), Kind::listed,
         {"bob@example.com:" + std::string(256, 'i') + ":\"\"@0"}},
        {"id that is not UTF-8", md(entry("<E>bob@example.com</E><I>\xFF\xFE</I>")), Kind::listed, {}},
        {"repeated id", md(kBob + kBob + kCarol), Kind::listed, {kBobListed, kCarolListed}},
        {"no name, no time", md(entry("<E>bob@example.com</E><I>x1</I>")), Kind::listed, {"bob@example.com:x1:\"\"@0"}},
        {"unreadable time", md(entry("<E>bob@example.com</E><I>x1</I><RT>yesterday</RT>")), Kind::listed,
         {"bob@example.com:x1:\"\"@0"}},
        {"document type declaration is refused, its entity never expanded",
         "<!DOCTYPE MD [<!ENTITY n \"Mallory\">]>" + md(entry("<E>bob@example.com</E><I>x1</I><N>&n;</N>")),
         Kind::malformed, {}},
        {"not XML", "<MD><M><E>bob@example.com</E><I>x1</I>", Kind::malformed, {}},
        {"another root", "<Mail>" + kBob + "</Mail>", Kind::malformed, {}},
        {"empty", "", Kind::malformed, {}},
        {"over the size limit", md(entry("<E>bob@example.com</E><I>x1</I>" + hugeName)), Kind::malformed, {}},
    };
    // A bad entry is dropped while the rest of the listing stays. Bad means no id or a blank one,
    // an id with a space, over 256 bytes or not UTF-8, or a sender that is missing, not an address
    // or holds a control byte. A repeated id is listed once, and too-large matches regardless of
    // case and surrounding space. A document type declaration, unfinished XML, a root other than
    // MD, empty text, or text over the size limit makes the whole listing malformed with no
    // entries.
    for (const Row& row : rows) {
        MSN::MailData d = MSN::parseMailData(row.text);
        EXPECT_EQ(d.kind, row.kind) << row.name;
        EXPECT_EQ(entries(d.messages), row.listed) << row.name;
    }
}

// A listing longer than the limit yields its first entries; the rest stay on the server and
// come with a later listing.
TEST(CodecMailData, EntriesPastTheLimitWait)
{
    std::string many;
    // i runs to the limit inclusive, which builds one entry more than the limit allows.
    for (std::size_t i = 0; i <= MSN::kMaxMailDataEntries; ++i)
        many += entry("<E>bob@example.com</E><I>m" + std::to_string(i) + "</I>");
    MSN::MailData d = MSN::parseMailData(md(many));
    // The extra entry is cut rather than the whole listing refused, and document order is kept,
    // with m0 first.
    ASSERT_EQ(d.messages.size(), MSN::kMaxMailDataEntries);
    EXPECT_EQ(d.messages.front().id, "m0");
    EXPECT_EQ(d.messages.back().id, "m" + std::to_string(MSN::kMaxMailDataEntries - 1));
}

TEST(CodecMailData, SenderNames)
{
    struct Row {
        std::string encoded, decoded;
    } rows[] = {
        {"=?utf-8?B?Qm9iIOKYug==?=", "Bob \xE2\x98\xBA"},
        {"=?UTF-8?b?Qm9iIOKYug?=", "Bob \xE2\x98\xBA"},  // padding left out
        {"=?utf-8?Q?Carol_=C3=9C?=", "Carol \xC3\x9C"},
        {"=?utf-8?q?a=5Fb=3D?=", "a_b="},
        {"=?utf-8?B?Qm9i?= =?utf-8?B?IOKYug==?=", "Bob \xE2\x98\xBA"},  // the space between words goes
        {"=?utf-8?B?Qm9i?= the builder", "Bob the builder"},
        {"Plain Name", "Plain Name"},
        {"=?iso-8859-1?B?R3L832U=?=", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"=?utf-8*en?B?Wm/Dqw==?=", "Zo\xC3\xAB"},
        {"=?utf-8?B?//4gYmFk?=", "\xEF\xBF\xBD\xEF\xBF\xBD bad"},  // not UTF-8: replaced
        {"=?utf-8?Q?bad=ZZ?=", "=?utf-8?Q?bad=ZZ?="},               // not an encoded word: kept as it is
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"=?utf-8?B?Qm9i", "=?utf-8?B?Qm9i"},
        {"", ""},
        {std::string(MSN::kMaxSenderNameBytes + 1, 'a'), ""},
    };
    // The encoding letter and charset match in any case, and missing Base64 padding is accepted.
    // In Q, an underscore means a space while =5F stays an underscore. Whitespace between two
    // encoded words is dropped but kept before plain text. ISO-8859-1 is converted to UTF-8, and a
    // language tag after * is ignored. Bytes that are not UTF-8 become U+FFFD, and a malformed or
    // unfinished encoded word is kept as it is. A name over kMaxSenderNameBytes gives an empty
    // string.
    for (const Row& row : rows) EXPECT_EQ(MSN::decodeSenderName(row.encoded), row.decoded) << row.encoded;
}

TEST(CodecMailData, ReceivedTimes)
{
    struct Row {
        const char* text;
        std::int64_t seconds;
    } rows[] = {
        {"2008-05-14T15:52:53.377Z", 1210780373},
        {"2008-05-14T15:52:53Z", 1210780373},
        {"2008-05-14T15:52:53", 1210780373},
        {" 2008-05-14T15:52:53.3770000Z\n", 1210780373},
        {"2008-05-14T15:52:53+01:00", 1210776773},
        {"2008-05-14T15:52:53.5-0800", 1210809173},
        {"2008-02-29T23:59:59Z", 1204329599},
        {"2400-02-29T12:00:00Z", 13574606400},
        {"2038-01-19T03:14:08Z", 2147483648},
        {"1970-01-01T00:00:01Z", 1},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"2007-02-29T00:00:00Z", 0},
        {"2008-13-01T00:00:00Z", 0},
        {"2008-05-14T24:00:00Z", 0},
        {"2008-05-14T15:52:53.Z", 0},
        {"2008-05-14T15:52:53Zjunk", 0},
        {"2008-05-14T15:52:53+1", 0},
        {"2008-5-14T15:52:53Z", 0},
        {"", 0},
    };
    // Fractional seconds of any length are cut, not rounded, and no zone or Z means UTC. An offset
    // is subtracted, so +01:00 gives 1210780373 − 3600 = 1210776773 and -0800 gives 1210780373 +
    // 28800 = 1210809173. Times at or past 2147483648 seconds come back whole in 64 bits. An
    // unreadable, impossible or pre-epoch time yields 0, the same value as the epoch itself.
    for (const Row& row : rows) EXPECT_EQ(MSN::parseReceivedTime(row.text), row.seconds) << row.text;
}

}  // namespace
