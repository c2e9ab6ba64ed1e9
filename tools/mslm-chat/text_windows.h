#pragma once

#include <string>
#include <string_view>

namespace mslm_chat {

// Windows speaks UTF-16; this program keeps text in UTF-8. Ill-formed input becomes U+FFFD.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

} // namespace mslm_chat
