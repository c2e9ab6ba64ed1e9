// The MSG payloads of a switchboard: what we send (text, typing notice, nudge) and how a received
// payload is split and classified. Pure functions.
#pragma once

#include <string>

namespace MSN {

class Message;

// MIME header block for plain UTF-8 text, followed by the text (bytes that are not UTF-8
// replaced by U+FFFD).
std::string formatTextPayload(const std::string& text);
// The payload of a caller's message: its header block and body, the body made valid UTF-8 when
// the content type declares charset=UTF-8.
std::string formatMessagePayload(const Message& msg);
// text/x-msmsgscontrol with TypingUser: `me`.
std::string formatTypingPayload(const std::string& me);
// text/x-msnmsgr-datacast with ID: 1.
std::string formatNudgePayload();

struct ReceivedPayload {
    enum class Kind { text, typing, nudge, other };
    Kind kind = Kind::other;
    std::string header;  // the MIME header block including its blank line
    std::string body;    // every byte after the blank line
};

// False when the payload has no header block (no blank line).
bool parseReceivedPayload(const std::string& payload, ReceivedPayload& out);

}  // namespace MSN
