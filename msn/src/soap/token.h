// The token service (RST.srf): the WS-Trust request for every security token of a session, and
// its response reader.
#pragma once

#include <map>
#include <string>

namespace MSN {

// The sites asked for, and what their tokens are used for.
namespace site {
inline constexpr const char* kPassport = "http://Passport.NET/tb";
inline constexpr const char* kMessengerClear = "messengerclear.live.com";   // USR SSO S ticket and proof key
inline constexpr const char* kMessenger = "messenger.msn.com";              // offline-message retrieval
inline constexpr const char* kContacts = "contacts.msn.com";                // address book
inline constexpr const char* kMessengerSecure = "messengersecure.live.com";  // offline-message sending
}  // namespace site

// `policy` is the one named by USR SSO S for messengerclear.live.com. Every value is XML-escaped.
std::string formatTokenRequest(const std::string& email, const std::string& password, const std::string& policy);

struct TokenResult {
    enum class Outcome { tokens, wrong_password, redirect, fault, malformed };
    Outcome outcome = Outcome::malformed;
    std::map<std::string, std::string> tokens;  // site address -> BinarySecurityToken
    std::string proofKey;                       // messengerclear.live.com BinarySecret, decoded
    std::string redirectUrl;                    // for redirect
    std::string faultText;                      // for wrong_password and fault
};

TokenResult parseTokenResponse(const std::string& body);

}  // namespace MSN
