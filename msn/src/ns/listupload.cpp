/*
 * Builds the ADL payloads. Contacts are filtered and grouped by lower-cased domain, then written
 * as <d> and <c> elements. A packet is closed and a new one started whenever the next contact
 * would push it past maxPacket.
 */
#include "ns/listupload.h"

#include "codec/text.h"

#include <msn/passport.h>
#include <msn/util.h>

namespace MSN {

std::vector<std::string> formatListUpload(const std::map<std::string, int>& contacts, std::size_t maxPacket)
{
    // domain -> (local part, bits), sorted for a stable upload
    std::map<std::string, std::vector<std::pair<std::string, int>>> byDomain;
    for (const auto& [address, rawBits] : contacts) {
        int bits = rawBits & (LST_AB | LST_AL | LST_BL);
        if (bits & LST_BL) bits &= ~LST_AL;
        if (bits == 0) continue;
        std::string lower = toLowerAscii(address);
        try {
            Passport check(lower);
        } catch (const InvalidPassport&) {
            continue;
        }
        // at is always found, because the Passport check accepts only addresses with exactly one
        // '@'.
        std::size_t at = lower.find('@');
        byDomain[lower.substr(at + 1)].emplace_back(lower.substr(0, at), bits);
    }

    const std::string open = "<ml l=\"1\">", close = "</ml>";
    std::vector<std::string> packets;
    std::string current = open;
    std::string openDomain;  // the <d> element open in `current`, "" if none
    bool hasContacts = false;
    for (const auto& [domain, users] : byDomain) {
        std::string domainTag = "<d n=\"" + xmlEscape(domain) + "\">";
        for (const auto& [user, bits] : users) {
            std::string c = "<c n=\"" + xmlEscape(user) + "\" l=\"" + std::to_string(bits) + "\" t=\"1\"/>";
            // Counts the bytes this contact adds plus the closing tags that must still fit: "</d>"
            // (4) and "</ml>". A new domain also costs its <d> tag, and, when another domain is
            // open, the "</d>" that closes it.
            std::size_t needed = (openDomain == domain ? 0 : (openDomain.empty() ? 0 : 4) + domainTag.size()) +
                                 c.size() + 4 + close.size();
            // A packet is closed only once it holds a contact, so a single contact longer than
            // maxPacket still goes out in a packet of its own.
            if (hasContacts && current.size() + needed > maxPacket) {
                packets.push_back(current + "</d>" + close);
                current = open;
                openDomain.clear();
                hasContacts = false;
            }
            if (openDomain != domain) {
                if (!openDomain.empty()) current += "</d>";
                current += domainTag;
                openDomain = domain;
            }
            current += c;
            hasContacts = true;
        }
    }
    if (!openDomain.empty()) current += "</d>";
    packets.push_back(current + close);
    return packets;
}

}  // namespace MSN
