/*
 * Builds the request that asks the token service for one security token per entry of kSites, and
 * reads the reply into a TokenResult keyed by site address. The request carries the credentials in
 * its header and one RequestSecurityToken block per site, numbered in kSites order. The reply
 * reader first sorts out faults into redirect, wrong password or other, and only then collects
 * tokens. Success needs the messengerclear.live.com token together with its decoded proof key;
 * tokens for other sites are kept when present but are not required.
 */
#include "soap/token.h"

#include "codec/text.h"
#include "soap/xml.h"

namespace MSN {

namespace {

// Namespace URIs bound to the wsse, wsp, wsa and wst prefixes of the request envelope.
constexpr const char* kWst = "http://schemas.xmlsoap.org/ws/2004/04/trust";
constexpr const char* kWsse = "http://schemas.xmlsoap.org/ws/2003/06/secext";
constexpr const char* kWsp = "http://schemas.xmlsoap.org/ws/2002/12/policy";
constexpr const char* kWsa = "http://schemas.xmlsoap.org/ws/2004/03/addressing";

struct Site {
    const char* address;
    const char* policy;  // nullptr: none; "" : the policy from USR SSO S
};

// This order fixes the Ids RST0 to RST4 in the request; each entry's policy chooses between no
// PolicyReference, the caller's policy and a fixed one.
const Site kSites[] = {
    {site::kPassport, nullptr},
    {site::kMessengerClear, ""},
    {site::kMessenger, "?id=507"},
    {site::kContacts, "MBI"},
    {site::kMessengerSecure, "MBI_SSL"},
};

}  // namespace

std::string formatTokenRequest(const std::string& email, const std::string& password, const std::string& policy)
{
    std::string tokens;
    // Numbers the blocks from 0 in kSites order.
    int i = 0;
    for (const Site& s : kSites) {
        tokens += "<wst:RequestSecurityToken Id=\"RST" + std::to_string(i++) + "\">"
                  "<wst:RequestType>http://schemas.xmlsoap.org/ws/2004/04/security/trust/Issue</wst:RequestType>"
                  "<wsp:AppliesTo><wsa:EndpointReference><wsa:Address>" + xmlEscape(s.address) +
                  "</wsa:Address></wsa:EndpointReference></wsp:AppliesTo>";
        // `*s.policy` is false for the empty entry, which then takes the caller's `policy`; a
        // non-empty entry is used as written.
        if (s.policy != nullptr)
            tokens += "<wsse:PolicyReference URI=\"" + xmlEscape(*s.policy ? s.policy : policy) + "\"></wsse:PolicyReference>";
        tokens += "</wst:RequestSecurityToken>";
    }
    // The token blocks go into RequestMultipleSecurityTokens in the body, after the header
    // carrying the credentials. Only the email, password, addresses and policies are escaped; the
    // rest is fixed text.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\""
               " xmlns:wsse=\"") + kWsse + "\""
               " xmlns:saml=\"urn:oasis:names:tc:SAML:1.0:assertion\""
               " xmlns:wsp=\"" + kWsp + "\""
               " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
               " xmlns:wsa=\"" + kWsa + "\""
               " xmlns:wssc=\"http://schemas.xmlsoap.org/ws/2004/04/sc\""
               " xmlns:wst=\"" + kWst + "\">"
               "<Header>"
               "<ps:AuthInfo xmlns:ps=\"http://schemas.microsoft.com/Passport/SoapServices/PPCRL\" Id=\"PPAuthInfo\">"
               "<ps:HostingApp>{7108E71A-9926-4FCB-BCC9-9A9D3F32E423}</ps:HostingApp>"
               "<ps:BinaryVersion>4</ps:BinaryVersion>"
               "<ps:UIVersion>1</ps:UIVersion>"
               "<ps:Cookies></ps:Cookies>"
               "<ps:RequestParams>AQAAAAIAAABsYwQAAAAxMDMz</ps:RequestParams>"
               "</ps:AuthInfo>"
               "<wsse:Security><wsse:UsernameToken Id=\"user\">"
               "<wsse:Username>" + xmlEscape(email) + "</wsse:Username>"
               "<wsse:Password>" + xmlEscape(password) + "</wsse:Password>"
               "</wsse:UsernameToken></wsse:Security>"
               "</Header>"
               "<Body>"
               "<ps:RequestMultipleSecurityTokens xmlns:ps=\"http://schemas.microsoft.com/Passport/SoapServices/PPCRL\" Id=\"RSTS\">" +
           tokens +
           "</ps:RequestMultipleSecurityTokens>"
           "</Body>"
           "</Envelope>";
}

TokenResult parseTokenResponse(const std::string& body)
{
    TokenResult r;
    pugi::xml_document doc;
    // Text that does not parse, or that lacks a soap-namespace Envelope root with a Body, returns
    // malformed with nothing filled in.
    if (!xml::parse(doc, body)) return r;
    pugi::xml_node envelope = xml::child(doc, xml::kSoapEnvelope, "Envelope");
    pugi::xml_node soapBody = xml::child(envelope, xml::kSoapEnvelope, "Body");
    if (!soapBody) return r;

    // A fault may stand alone in the body or inside one of the responses.
    pugi::xml_node fault = xml::descendant(soapBody, xml::kSoapEnvelope, "Fault");
    // faultText always takes faultstring. A redirectUrl anywhere in the envelope, headers
    // included, is checked first. After that, a faultcode containing FailedAuthentication under
    // any prefix means a wrong password.
    if (fault) {
        std::string code = xml::text(xml::childByLocalName(fault, "faultcode"));
        r.faultText = xml::text(xml::childByLocalName(fault, "faultstring"));
        pugi::xml_node redirect = xml::descendantByLocalName(envelope, "redirectUrl");
        if (redirect) {
            r.outcome = TokenResult::Outcome::redirect;
            r.redirectUrl = xml::text(redirect);
        } else if (code.find("FailedAuthentication") != std::string::npos) {
            r.outcome = TokenResult::Outcome::wrong_password;
        } else {
            r.outcome = TokenResult::Outcome::fault;
            // A plain fault with no faultstring reports its code instead, so the text is not
            // empty.
            if (r.faultText.empty()) r.faultText = code;
        }
        return r;
    }

    // Only the collection as a direct child of Body, and its direct RequestSecurityTokenResponse
    // children, are read.
    pugi::xml_node collection = xml::childByLocalName(soapBody, "RequestSecurityTokenResponseCollection");
    for (pugi::xml_node item : xml::childrenByLocalName(collection, "RequestSecurityTokenResponse")) {
        std::string address = xml::text(xml::pathByLocalNames(item, "AppliesTo/EndpointReference/Address"));
        std::string token = xml::text(xml::pathByLocalNames(item, "RequestedSecurityToken/BinarySecurityToken"));
        // Entries missing the address or the token are skipped; a repeated address keeps the later
        // token.
        if (address.empty() || token.empty()) continue;
        r.tokens[address] = token;
        if (address == site::kMessengerClear) {
            std::string secret = xml::text(xml::pathByLocalNames(item, "RequestedProofToken/BinarySecret"));
            // A secret that does not decode leaves proofKey empty, which keeps the outcome from
            // becoming tokens.
            if (!base64Decode(secret, r.proofKey)) r.proofKey.clear();
        }
    }
    // Without both, the result stays malformed even when `tokens` holds other sites.
    if (r.tokens.count(site::kMessengerClear) && !r.proofKey.empty()) r.outcome = TokenResult::Outcome::tokens;
    return r;
}

}  // namespace MSN
