// The offline-message retrieval service (rsi.asmx): the requests for the mailbox listing
// (GetMetadata), one message (GetMessage) and deleting one (DeleteMessages), and their
// response readers. Pure functions.
#pragma once

#include <msn/util.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace MSN {

inline constexpr const char* kRsiNamespace = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi";
inline constexpr const char* kGetMetadataAction = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi/GetMetadata";
inline constexpr const char* kGetMessageAction = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi/GetMessage";
inline constexpr const char* kDeleteMessagesAction = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi/DeleteMessages";

// A stored message larger than this (MIME text as the service returns it) is not read.
inline constexpr std::size_t kMaxStoredMessageBytes = 1024 * 1024;

// The two halves of the messenger.msn.com ticket "t=...&p=...", as the PassportCookie header
// element carries them.
struct PassportCookie {
    std::string t, p;
};
PassportCookie splitPassportCookie(std::string_view ticket);

// The SOAP envelopes; values are plain text, the writers escape them.
std::string formatGetMetadata(const PassportCookie& cookie);
std::string formatGetMessage(const PassportCookie& cookie, const std::string& id, bool markAsRead);
std::string formatDeleteMessages(const PassportCookie& cookie, const std::string& id);

struct RsiResult {
    enum class Outcome {
        ok,
        fault,      // a SOAP fault, whatever the HTTP status
        malformed,  // neither a usable answer nor a fault
    };
    Outcome outcome = Outcome::malformed;
    std::string problem;            // fault text, or what was wrong
    std::string text;               // GetMessage: the message text (UTF-8)
    std::vector<eachOIM> messages;  // GetMetadata: the sound entries of the listing
};

RsiResult parseGetMetadataResponse(int httpStatus, const std::string& body);
RsiResult parseGetMessageResponse(int httpStatus, const std::string& body);
RsiResult parseDeleteMessagesResponse(int httpStatus, const std::string& body);

// The text of a stored message: RFC 822 style headers, a blank line, then base64 of the text
// (lines of any length, CRLF or LF). False unless the text is UTF-8 (ISO-8859-1 when the
// Content-Type says so) and the transfer encoding is base64.
bool decodeStoredMessage(std::string_view mime, std::string& text);

}  // namespace MSN
