// Text helpers of the wire formats: escaping, case, numbers, base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MSN {

// Text for an XML 1.0 document, usable in element text and attribute values: &, <, >, " and '
// as entities, bytes that are not UTF-8 and characters XML cannot carry (controls other than
// tab, CR and LF; U+FFFE, U+FFFF) as U+FFFD.
std::string xmlEscape(std::string_view s);
// Free text of a command line (friendly names, display-picture objects): %XX decoded where it
// forms an escape, the rest kept as it stands, and what is not UTF-8 replaced by U+FFFD.
std::string decodeWireText(const std::string& s);
// ASCII lower case; other bytes unchanged.
std::string toLowerAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
// A decimal number of at most `maxDigits` digits and no sign; false for anything else.
bool parseDecimal(std::string_view s, std::uint64_t& out, std::size_t maxDigits = 19);
// Standard base64 without line breaks.
std::string base64Encode(std::string_view bytes);
// Standard base64 (padding required when present, no whitespace); false on malformed input.
bool base64Decode(std::string_view text, std::string& out);

}  // namespace MSN
