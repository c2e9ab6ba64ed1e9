/*
 * Converts text between the forms the wire protocols use: percent escapes, XML-escaped UTF-8,
 * ASCII case, decimal numbers and base64. URL encoding escapes every byte that is not an ASCII
 * letter or digit. URL decoding turns only well-formed %XX escapes back into bytes and keeps
 * everything else as it stands. xmlEscape walks its input by character with utf8SequenceAt. The
 * base64 helpers check their input and then hand it to OpenSSL's EVP_EncodeBlock and
 * EVP_DecodeBlock.
 */
#include "codec/text.h"

#include "codec/utf8.h"

#include <msn/util.h>

#include <openssl/evp.h>

#include <vector>

namespace MSN {

namespace {

// Uses fixed ASCII ranges, so the result does not depend on the locale and bytes above 0x7F never
// count.
bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Gives -1 for anything that is not a hex digit, which lets decodeURL reject a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string encodeURL(const std::string& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Every byte may need three output characters, hence the reservation. Example: "a b" becomes
    // "a%20b"; '-' and '.' are escaped too.
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (isAsciiAlnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

std::string decodeURL(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands. Example: "a%20b%zz"
        // becomes "a b%zz". Decoded bytes may form invalid UTF-8.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// U+FFFE and U+FFFF, encoded EF BF BE and EF BF BF.
bool isNonCharacter(std::string_view seq)
{
    return seq.size() == 3 && seq[0] == '\xEF' && seq[1] == '\xBF' && (seq[2] == '\xBE' || seq[2] == '\xBF');
}

}  // namespace

std::string xmlEscape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 1;
        // Walks the input one UTF-8 sequence at a time; an ill-formed part of bad bytes becomes a
        // single U+FFFD. Example: "a<" followed by byte 0x01 becomes "a&lt;" followed by U+FFFD.
        std::size_t len = utf8SequenceAt(s, i, bad);
        if (len == 0) {
            out += kReplacement;
            i += bad;
            continue;
        }
        std::string_view seq = s.substr(i, len);
        i += len;
        char c = seq[0];
        // Only a one-byte sequence can be a C0 control, so the check applies only when len is 1.
        if (len == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += kReplacement;
            continue;
        }
        if (isNonCharacter(seq)) {
            out += kReplacement;
            continue;
        }
        // Only the first byte is tested. In a multibyte sequence that byte is at least 0xC2, so
        // the sequence falls to the default branch and is copied whole.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += seq;
        }
    }
    return out;
}

// Percent-decoding runs before the UTF-8 repair, so an escape that yields an invalid byte, such as
// %FF, ends up as U+FFFD.
std::string decodeWireText(const std::string& s) { return toValidUtf8(decodeURL(s)); }

std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII A-Z are folded, byte by byte, and strings of different lengths never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool parseDecimal(std::string_view s, std::uint64_t& out, std::size_t maxDigits)
{
    // A maxDigits above 19 is refused: any 19-digit number is at most 9,999,999,999,999,999,999,
    // which is below 2^64, so the loop cannot overflow. On a false return, out is left unchanged.
    if (s.empty() || s.size() > maxDigits || maxDigits > 19) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

std::string base64Encode(std::string_view bytes)
{
    if (bytes.empty()) return {};
    // EVP_EncodeBlock writes 4 characters for each 3-byte group plus a NUL, which the +1 leaves
    // room for; n does not count the NUL. Example: 5 bytes need 4*((5+2)/3)+1 = 9 bytes.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

bool base64Decode(std::string_view text, std::string& out)
{
    // out is cleared first, so it is empty after every false return.
    out.clear();
    if (text.empty()) return true;
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // '=' is accepted only in the last two positions, and in the second-to-last only when the
        // last one is '=' as well.
        bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!(isAsciiAlnum(c) || c == '+' || c == '/' || pad)) return false;
    }
    std::vector<unsigned char> buf(text.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return false;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes in its result, so one byte is dropped for each
    // trailing '='. Example: "QQ==" decodes to 3 bytes, which are cut to 1.
    if (text.back() == '=') --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
    out.assign(reinterpret_cast<const char*>(buf.data()), len);
    return true;
}

}  // namespace MSN
