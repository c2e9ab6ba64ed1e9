/*
 * Cuts chat text into consecutive parts of at most a byte limit, moving each cut back so that no
 * UTF-8 sequence is split between two parts.
 */
#include "network/message_parts.h"

#include <msn/switchboardserver.h>

namespace mslm {

// Compilation fails if the library's payload limit no longer equals the header's constant plus the
// 62 header bytes.
static_assert(max_message_text + 62 == MSN::SwitchboardServerConnection::kMaxMessagePayload,
              "the message limit follows the library's");

namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

std::vector<std::string> message_parts(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return {text};
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start + limit;
        if (end >= text.size()) {
            end = text.size();
        } else {
            // Back up over at most three continuation bytes to the start of their sequence.
            std::size_t cut = end;
            // With limit 4 and "abcé" plus "d" (é is C3 A9), end is 4 and lands on A9, so cut
            // backs up to 3 at C3 and the first part is "abc".
            while (cut > start && end - cut < 3 && continuation(text[cut]))
                --cut;
            // If the back-up reaches start or still sits on a continuation byte, the cut stays at
            // the full limit.
            if (cut > start && !continuation(text[cut]))
                end = cut;
        }
        parts.push_back(text.substr(start, end - start));
        start = end;
    }
    return parts;
}

} // namespace mslm
