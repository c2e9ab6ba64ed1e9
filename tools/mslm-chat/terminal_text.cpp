#include "terminal_text.h"

#include <cstdint>

namespace mslm_chat {
namespace {

// Appends `prefix` and `value` as `digits` upper-case hex digits: \x1B, \u009B.
void append_escape(std::string& out, const char* prefix, std::uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// bytes there are not one (truncated, overlong, a surrogate, above U+10FFFF, a stray byte).
std::size_t decode(std::string_view text, std::uint32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

// Characters shown as \uNNNN although they print nothing themselves: they reorder the text
// around them, hide in it, or break the line.
bool is_hidden_format(std::uint32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t code_point = 0;
        const std::size_t length = decode(text, code_point);
        if (length == 0) {
            append_escape(out, "\\x", static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        if (code_point == '\\')
            out += "\\\\";
        else if (code_point == '\n')
            out += "\\n";
        else if (code_point == '\r')
            out += "\\r";
        else if (code_point == '\t')
            out += "\\t";
        else if (code_point < 0x20 || code_point == 0x7F)
            append_escape(out, "\\x", code_point, 2);
        else if ((code_point >= 0x80 && code_point <= 0x9F) || is_hidden_format(code_point))
            append_escape(out, "\\u", code_point, 4);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

} // namespace mslm_chat
