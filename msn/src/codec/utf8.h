// UTF-8 checks for text that came from the network.
#pragma once

#include <string>
#include <string_view>

namespace MSN {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s);
// `s` with each byte that does not begin a well-formed sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);
// ISO-8859-1 text as UTF-8.
std::string latin1ToUtf8(std::string_view s);

}  // namespace MSN
