#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mslm {

// The most text one switchboard message carries: the server relays at most
// MSN::SwitchboardServerConnection::kMaxMessagePayload bytes, of which the plain-text header takes
// 62 ("MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8", the blank line).
constexpr std::size_t max_message_text = 1664 - 62;

// Chat text cut into consecutive parts of at most `limit` bytes (limit >= 4), never inside a UTF-8
// sequence; together the parts are the text byte for byte. Text that fits is one part (also the
// empty text). Bytes that are not UTF-8 are cut where they fall.
std::vector<std::string> message_parts(const std::string& text, std::size_t limit = max_message_text);

} // namespace mslm
