// The two secrets of the sign-in: the CHL/QRY (and offline-message lock key) answer, and the
// MBI_KEY_OLD answer to the nonce of USR SSO S.
#pragma once

#include <string>
#include <string_view>

namespace MSN {

// The product identity used for QRY and the offline-message service (Messenger 8.1).
extern const char* const kProductId;   // PROD0114ES4Z%Q5W
extern const char* const kProductKey;

// 32 lower-case hex characters.
std::string challengeResponse(std::string_view challenge, std::string_view productId = kProductId,
                              std::string_view productKey = kProductKey);

// The base64 MBI blob for `nonce` (used as text) with the raw binary secret of
// messengerclear.live.com and the 8-byte IV `iv`. "" when OpenSSL fails.
std::string mbiResponse(std::string_view secret, std::string_view nonce, std::string_view iv);

// The same with a fresh random IV.
std::string mbiResponse(std::string_view secret, std::string_view nonce);

}  // namespace MSN
