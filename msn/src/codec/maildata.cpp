/*
 * Parses the Mail-Data listing of offline messages waiting on the server. parseMailData sorts the
 * header value into too-large, malformed or an MD document. readMailDataEntries walks the
 * document's M children, keeping those with a usable id and sender address and dropping repeats
 * and entries past the cap. For each kept entry, the sender name is decoded from RFC 2047 encoded
 * words into UTF-8 and the received time from ISO 8601 into Unix seconds. No function keeps state
 * between calls.
 */
#include "codec/maildata.h"

#include "codec/text.h"
#include "codec/utf8.h"
#include "soap/xml.h"

#include <msn/passport.h>

#include <set>

namespace MSN {

namespace {

constexpr std::size_t kMaxAddressBytes = 320;

// Strips spaces, tabs, CR and LF at both ends; all-whitespace input gives an empty view.
std::string_view trim(std::string_view s)
{
    const char* space = " \t\r\n";
    std::size_t b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// The trimmed text of the first child element named `local`, in any namespace.
std::string field(const pugi::xml_node& parent, std::string_view local)
{
    return std::string(trim(xml::text(xml::childByLocalName(parent, local))));
}

// Rejects the space, every control byte and DEL; bytes of 0x80 and above pass, leaving the UTF-8
// check to the caller.
bool isPrintableToken(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

// The sender address, lower case; "" when it is not one.
std::string senderAddress(const std::string& text)
{
    // The address is lower-cased before Passport checks it, and an InvalidPassport thrown by the
    // constructor turns it into "".
    if (text.empty() || text.size() > kMaxAddressBytes || !isPrintableToken(text) || !isUtf8(text)) return {};
    std::string address = toLowerAscii(text);
    try {
        Passport check(address);
    } catch (const InvalidPassport&) {
        return {};
    }
    return address;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Q decoding: "a_b=3D" becomes "a b="; an '=' without two hex digits after it fails the whole
// word.
bool decodeQ(std::string_view data, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            if (i + 2 >= data.size()) return false;
            int hi = hexValue(data[i + 1]), lo = hexValue(data[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

bool decodeB(std::string_view data, std::string& out)
{
    std::string padded(data);
    // Restores base64 padding: "QQ" becomes "QQ=="; a remainder of 1 can never be valid base64.
    if (padded.size() % 4 == 1) return false;
    while (padded.size() % 4 != 0) padded += '=';
    return base64Decode(padded, out);
}

// The encoded word that starts at s[at] ("=?charset?B|Q?data?="): its text as UTF-8 (or as
// the raw bytes of an unknown charset) and the position after it. False when there is none.
bool encodedWordAt(std::string_view s, std::size_t at, std::string& text, std::size_t& end)
{
    std::size_t q1 = s.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 3 > s.size() || s[q1 + 2] != '?') return false;
    std::string charset = toLowerAscii(s.substr(at + 2, q1 - at - 2));
    charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
    char encoding = s[q1 + 1];
    std::size_t dataStart = q1 + 3;
    std::size_t close = s.find("?=", dataStart);
    if (close == std::string_view::npos) return false;
    std::string_view data = s.substr(dataStart, close - dataStart);
    std::string bytes;
    if (encoding == 'B' || encoding == 'b') {
        if (!decodeB(data, bytes)) return false;
    } else if (encoding == 'Q' || encoding == 'q') {
        if (!decodeQ(data, bytes)) return false;
    } else {
        return false;
    }
    // Only Latin-1 is converted; other charsets pass their bytes through, and decodeSenderName
    // replaces invalid UTF-8 at the end.
    text = charset == "iso-8859-1" || charset == "latin1" ? latin1ToUtf8(bytes) : bytes;
    end = close + 2;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads exactly count decimal digits at s[at], failing on a non-digit or on running past the end.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out)
{
    if (at + count > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March so the leap day ends a year; 1970-01-01 gives y 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    std::int64_t era = y / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool isOimId(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxOimIdBytes && isPrintableToken(id) && isUtf8(id);
}

std::string decodeSenderName(std::string_view s)
{
    // The limit applies to the encoded text, before any decoding.
    if (s.size() > kMaxSenderNameBytes) return {};
    std::string out, space;
    bool afterWord = false;
    for (std::size_t i = 0; i < s.size();) {
        std::string text;
        std::size_t end = 0;
        // A "=?" that does not start a whole encoded word falls through and is kept as plain text.
        if (s.compare(i, 2, "=?") == 0 && encodedWordAt(s, i, text, end)) {
            // So "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", while "x =?utf-8?Q?a?=" gives "x a".
            if (!afterWord) out += space;  // space between two encoded words is not part of the text
            space.clear();
            out += text;
            afterWord = true;
            i = end;
        } else if (isSpace(s[i])) {
            space += s[i++];
        } else {
            out += space;
            space.clear();
            out += s[i++];
            afterWord = false;
        }
    }
    out += space;
    // Trimmed before repair, so whitespace at either end is dropped, including whitespace that
    // came from decoded words.
    return toValidUtf8(trim(out));
}

std::int64_t parseReceivedTime(std::string_view text)
{
    std::string_view s = trim(text);
    int year, month, day, hour, minute, second;
    // Fixed positions: YYYY-MM-DD, then T, t or a space, then hh:mm:ss, 19 characters in all.
    if (s.size() < 19 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return 0;
    // Second 60 is allowed; the day is checked against its month, so 2007-02-29 gives 0 and
    // 2008-02-29 is accepted.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return 0;
    std::size_t i = 19;
    // Fractional seconds, after '.' or ',', need at least one digit and are dropped.
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return 0;
    }
    std::int64_t offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(s, i + 1, 2, oh)) return 0;
        std::size_t m = i + 3;
        if (m < s.size() && s[m] == ':') ++m;
        if (!digits(s, m, 2, om) || oh > 23 || om > 59) return 0;
        offset = sign * (oh * 3600 + om * 60);
        i = m + 2;
    }
    // No zone means UTC; any trailing text makes the time unreadable.
    if (i != s.size()) return 0;
    std::int64_t t = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Exactly the epoch, or an offset that pulls an early 1970 time before it, also gives 0.
    return t > 0 ? t : 0;
}

std::vector<eachOIM> readMailDataEntries(const pugi::xml_node& md)
{
    std::vector<eachOIM> out;
    std::set<std::string> seen;
    for (pugi::xml_node m : md.children()) {
        // Checked before each node, so at most kMaxMailDataEntries entries are returned and later
        // nodes are not read.
        if (out.size() == kMaxMailDataEntries) break;
        if (m.type() != pugi::node_element || xml::localName(m) != "M") continue;
        eachOIM entry;
        entry.id = field(m, "I");
        entry.from = senderAddress(field(m, "E"));
        // An id enters seen only after the id and sender pass, so a rejected entry does not block
        // a later valid one with the same id; of repeated valid ids, the first is kept.
        if (!isOimId(entry.id) || entry.from.empty() || !seen.insert(entry.id).second) continue;
        entry.fromFN = decodeSenderName(field(m, "N"));
        entry.receivedTime = parseReceivedTime(field(m, "RT"));
        out.push_back(std::move(entry));
    }
    return out;
}

MailData parseMailData(std::string_view text)
{
    MailData result;
    std::string_view value = trim(text);
    // Matched without regard to case, after trimming.
    if (equalsNoCase(value, "too-large")) {
        result.kind = MailData::Kind::too_large;
        return result;
    }
    // Empty or oversized text, unparseable XML, or a root other than MD leaves kind malformed.
    if (value.empty() || value.size() > kMaxMailDataBytes) return result;
    pugi::xml_document doc;
    if (!xml::parse(doc, std::string(value))) return result;
    pugi::xml_node md = doc.document_element();
    if (xml::localName(md) != "MD") return result;
    // An MD root counts as listed even when none of its entries survive.
    result.kind = MailData::Kind::listed;
    result.messages = readMailDataEntries(md);
    return result;
}

}  // namespace MSN
