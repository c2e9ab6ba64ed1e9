// The offline-message store service (Store2): the request for one message and its response
// reader. Pure functions.
#pragma once

#include <string>

namespace MSN {

inline constexpr const char* kStore2Action = "http://messenger.live.com/ws/2006/09/oim/Store2";

// Everything one Store2 request carries. Values are plain text; the writer escapes them.
struct Store2Request {
    std::string from;          // own e-mail
    std::string friendlyName;  // own nickname, plain UTF-8
    std::string to;            // recipient e-mail
    std::string ticket;        // messengersecure.live.com token
    std::string appId;         // product id of the lock-key challenge
    std::string lockKey;       // answer to the last challenge; empty before the first one
    std::string runId;         // {GUID}, one per run of messages
    unsigned int sequence = 1; // number of this message in the run
    std::string message;       // plain UTF-8 text
};

// The nickname as the From element carries it: =?utf-8?B?<base64>?=, at most 48 characters of
// the nickname (cut at a character boundary), bytes that are not UTF-8 replaced.
std::string formatOimFriendlyName(const std::string& nickname);
// The MIME text of the message: headers, blank line, base64 of the text (bytes that are not
// UTF-8 replaced) in CRLF-ended lines.
std::string formatOimContent(const std::string& message, const std::string& runId, unsigned int sequence);
// The SOAP envelope.
std::string formatStore2(const Store2Request& request);

struct Store2Result {
    enum class Outcome {
        stored,               // HTTP 200
        lock_key_challenge,   // answer `challenge` and send again
        authentication_failed,  // the ticket was refused
        fault,                // another SOAP fault
        malformed,            // neither 200 nor a readable fault
    };
    Outcome outcome = Outcome::malformed;
    std::string challenge;
    std::string faultText;
};

Store2Result parseStore2Response(int httpStatus, const std::string& body);

}  // namespace MSN
