/*
 * Builds the offline-message Store2 SOAP request and classifies its reply. formatStore2 puts
 * formatOimFriendlyName, an RFC 2047 B-encoded nickname cut to 48 characters, and
 * formatOimContent, MIME headers plus a base64 body in 76-character lines, into the envelope,
 * escaping each value. parseStore2Response treats HTTP 200 as stored without reading the body;
 * otherwise it reads the SOAP Fault and reports a lock-key challenge, an authentication failure or
 * a plain fault.
 */
#include "soap/oim.h"

#include "codec/text.h"
#include "soap/xml.h"

#include <msn/util.h>

namespace MSN {

namespace {

constexpr const char* kOim = "http://messenger.msn.com/ws/2004/09/oim/";
// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kMaxNicknameCharacters = 48;
// The MIME maximum base64 line length.
constexpr std::size_t kBase64LineLength = 76;
// A lock-key challenge is a decimal number; anything longer is not one.
constexpr std::size_t kMaxChallengeDigits = 64;

// The first `limit` UTF-8 characters of `s` (continuation bytes never start a character).
std::string firstCharacters(const std::string& s, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A byte starts a character unless it is 10xxxxxx. Cut happens at the (limit+1)-th start:
        // "héllo" with limit 2 returns "hé", three bytes.
        bool starts = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        if (starts && count++ == limit) return s.substr(0, i);
    }
    return s;
}

// Only 1 to 64 ASCII digits count as a challenge.
bool isChallenge(const std::string& s)
{
    if (s.empty() || s.size() > kMaxChallengeDigits) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string formatOimFriendlyName(const std::string& nickname)
{
    // Made valid UTF-8 before cutting, so the character count and the cut fall on real character
    // boundaries.
    return "=?utf-8?B?" + base64Encode(firstCharacters(toValidUtf8(nickname), kMaxNicknameCharacters)) + "?=";
}

std::string formatOimContent(const std::string& message, const std::string& runId, unsigned int sequence)
{
    std::string out = "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "X-OIM-Message-Type: OfflineMessage\r\n"
                      "X-OIM-Run-Id: " + runId + "\r\n"
                      "X-OIM-Sequence-Num: " + std::to_string(sequence) + "\r\n"
                      "\r\n";
    // The whole message is encoded and then split; every line, the last included, ends in CRLF,
    // and an empty message leaves only the headers.
    std::string encoded = base64Encode(toValidUtf8(message));
    for (std::size_t pos = 0; pos < encoded.size(); pos += kBase64LineLength)
        out += encoded.substr(pos, kBase64LineLength) + "\r\n";
    return out;
}

std::string formatStore2(const Store2Request& r)
{
    const std::string oimNs = std::string(" xmlns=\"") + kOim + "\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Header>"
           "<From memberName=\"" + xmlEscape(r.from) + "\""
           " friendlyName=\"" + xmlEscape(formatOimFriendlyName(r.friendlyName)) + "\""
           " xml:lang=\"en-US\" proxy=\"MSNMSGR\"" + oimNs + " msnpVer=\"MSNP15\" buildVer=\"8.1.0178\"/>"
           "<To memberName=\"" + xmlEscape(r.to) + "\"" + oimNs + "/>"
           "<Ticket passport=\"" + xmlEscape(r.ticket) + "\" appid=\"" + xmlEscape(r.appId) + "\""
           " lockkey=\"" + xmlEscape(r.lockKey) + "\"" + oimNs + "/>"
           "<Sequence xmlns=\"http://schemas.xmlsoap.org/ws/2003/03/rm\">"
           "<Identifier xmlns=\"http://schemas.xmlsoap.org/ws/2002/07/utility\">http://messenger.msn.com</Identifier>"
           "<MessageNumber>" + std::to_string(r.sequence) + "</MessageNumber>"
           "</Sequence>"
           "</soap:Header>"
           "<soap:Body>"
           "<MessageType" + oimNs + ">text</MessageType>"
           "<Content" + oimNs + ">" + xmlEscape(formatOimContent(r.message, r.runId, r.sequence)) + "</Content>"
           "</soap:Body>"
           "</soap:Envelope>";
}

Store2Result parseStore2Response(int httpStatus, const std::string& body)
{
    Store2Result result;
    // Any 200 counts as stored; the body is not read.
    if (httpStatus == 200) {
        result.outcome = Store2Result::Outcome::stored;
        return result;
    }
    pugi::xml_document doc;
    // A body that does not parse or has no Fault returns result with its default outcome.
    if (!xml::parse(doc, body)) return result;
    pugi::xml_node envelope = xml::child(doc, xml::kSoapEnvelope, "Envelope");
    pugi::xml_node fault = xml::child(xml::child(envelope, xml::kSoapEnvelope, "Body"), xml::kSoapEnvelope, "Fault");
    if (!fault) return result;
    result.faultText = xml::text(xml::childByLocalName(fault, "faultstring"));
    std::string code = xml::text(xml::childByLocalName(fault, "faultcode"));
    // faultstring is preferred for the text; the code is kept separately for the authentication
    // check below.
    if (result.faultText.empty()) result.faultText = code;
    pugi::xml_node detail = xml::childByLocalName(fault, "detail");
    // In the namespace of the request's SOAPAction: 2006/09 live.com for Store2 at the revival
    // server, 2004/09 msn.com at the 2008 service.
    std::string challenge = xml::text(xml::childByLocalName(detail, "LockKeyChallenge"));
    // A well-formed LockKeyChallenge takes precedence; a non-numeric one is ignored and the fault
    // falls through to the next checks.
    if (isChallenge(challenge)) {
        result.outcome = Store2Result::Outcome::lock_key_challenge;
        result.challenge = challenge;
    } else if (code.find("AuthenticationFailed") != std::string::npos ||
               xml::childByLocalName(detail, "TweenerChallenge")) {
        result.outcome = Store2Result::Outcome::authentication_failed;
    } else {
        result.outcome = Store2Result::Outcome::fault;
    }
    return result;
}

}  // namespace MSN
