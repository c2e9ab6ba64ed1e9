/*
 * Checks UTF-8 by the well-formed byte ranges. After E0, ED, F0 and F4 the allowed second byte is
 * narrowed, which shuts out overlong forms, surrogates and values above U+10FFFF. isUtf8 and
 * toValidUtf8 both walk a string with utf8SequenceAt: the first rejects the string, the second
 * replaces each maximal ill-formed part with U+FFFD.
 */
#include "codec/utf8.h"

namespace MSN {

std::size_t utf8SequenceAt(std::string_view s, std::size_t i, std::size_t& bad)
{
    auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Requires i < s.size(). Example: E2 82 41 gives 0 with bad = 2, because E2 82 is a valid
    // prefix broken off by 41. A lead byte such as C0 or F5 fails at once with bad = 1.
    unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        // bad grows with each accepted continuation byte, so it spans the valid prefix when a
        // later byte, or the end of the input, fails.
        bad = k + 1;
    }
    return len;
}

bool isUtf8(std::string_view s)
{
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8SequenceAt(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string toValidUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 1;
        std::size_t n = utf8SequenceAt(s, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Each byte above 0x7F becomes two bytes. Example: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace MSN
