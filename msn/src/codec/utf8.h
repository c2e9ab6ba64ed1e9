// UTF-8 checks for text that came from the network.
#pragma once

#include <msn/util.h>  // toValidUtf8

#include <cstddef>
#include <string>
#include <string_view>

namespace MSN {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when it is ill-formed; then `bad` is the length of its maximal
// ill-formed part (at least 1), which toValidUtf8 replaces by one U+FFFD.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i, std::size_t& bad);
bool isUtf8(std::string_view s);
// ISO-8859-1 text as UTF-8.
std::string latin1ToUtf8(std::string_view s);

}  // namespace MSN
