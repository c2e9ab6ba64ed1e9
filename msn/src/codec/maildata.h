// The Mail-Data of the server's mailbox notifications (the sign-in one and the offline-message
// one): the offline messages that wait on the server. Pure functions.
#pragma once

#include <msn/util.h>

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MSN {

inline constexpr std::size_t kMaxMailDataBytes = 1024 * 1024;
inline constexpr std::size_t kMaxMailDataEntries = 1000;  // further entries wait for a later listing
inline constexpr std::size_t kMaxOimIdBytes = 256;
inline constexpr std::size_t kMaxSenderNameBytes = 2048;  // encoded, as the listing carries it

struct MailData {
    enum class Kind {
        listed,     // `messages` holds the sound entries, possibly none
        too_large,  // the listing did not fit the notification: ask the retrieval service for it
        malformed,  // no listing at all
    };
    Kind kind = Kind::malformed;
    std::vector<eachOIM> messages;
};

// The value of a Mail-Data header: "too-large" or <MD>...</MD>.
MailData parseMailData(std::string_view text);
// The <M> entries of an <MD> element, in order, matched by local name. Entries without a usable
// id or sender are left out, and so are repeated ids and entries beyond kMaxMailDataEntries.
std::vector<eachOIM> readMailDataEntries(const pugi::xml_node& md);
// An id that can go into a request: 1 to kMaxOimIdBytes bytes of UTF-8 without spaces or
// control characters.
bool isOimId(std::string_view id);
// A sender name as the listing carries it: RFC 2047 encoded words "=?charset?B?base64?=" or
// "=?charset?Q?text?=" (=XX a byte, _ a space), possibly several and mixed with plain text.
// The result is UTF-8; bytes that are not become U+FFFD. "" when longer than kMaxSenderNameBytes.
std::string decodeSenderName(std::string_view encoded);
// An ISO 8601 time as the listing gives it ("2008-05-14T15:52:53.377Z"; an offset instead of Z,
// or none for UTC) in Unix seconds; 0 when unreadable or not after 1970.
std::int64_t parseReceivedTime(std::string_view text);

}  // namespace MSN
