/*
 * Builds the SOAP requests for FindMembership and ABFindAll and parses their replies into result
 * structs. Both requests go through envelope(), which puts the escaped contacts ticket into the
 * header. Both parsers first call readStatus(), which records the preferred host and any fault or
 * missing body, and only then read their own response element. A lastChange of "0" selects a full
 * fetch; any other value asks for deltas since that value. Parsed passports are lower-cased, and
 * empty ones and kIgnoredContact are dropped, so the result maps hold one key per account.
 */
#include "soap/addressbook.h"

#include "codec/text.h"
#include "soap/xml.h"

#include <msn/util.h>

namespace MSN {

namespace {

// Contacting this account makes the server answer 205; it is never uploaded.
constexpr const char* kIgnoredContact = "messenger@microsoft.com";

// Only the ticket is escaped here; body is inserted as is, so callers must escape their own
// values, as both format functions do with lastChange.
std::string envelope(const std::string& ticket, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<soap:Header>"
           "<ABApplicationHeader xmlns=\"http://www.msn.com/webservices/AddressBook\">"
           "<ApplicationId>" + std::string(kAddressBookAppId) + "</ApplicationId>"
           "<IsMigration>false</IsMigration>"
           "<PartnerScenario>Initial</PartnerScenario>"
           "</ABApplicationHeader>"
           "<ABAuthHeader xmlns=\"http://www.msn.com/webservices/AddressBook\">"
           "<ManagedGroupRequest>false</ManagedGroupRequest>"
           "<TicketToken>" + xmlEscape(ticket) + "</TicketToken>"
           "</ABAuthHeader>"
           "</soap:Header>"
           "<soap:Body>" + body + "</soap:Body>"
           "</soap:Envelope>";
}

// The status part shared by every reply; returns the SOAP body when there is one to read.
pugi::xml_node readStatus(const pugi::xml_document& doc, AddressBookStatus& status)
{
    // The header is read before the body is checked, so preferredHost is filled even when the
    // reply is a fault or has no body.
    pugi::xml_node env = xml::child(doc, xml::kSoapEnvelope, "Envelope");
    pugi::xml_node header = xml::child(env, xml::kSoapEnvelope, "Header");
    status.preferredHost = xml::text(xml::pathByLocalNames(header, "ServiceHeader/PreferredHostName"));
    pugi::xml_node body = xml::child(env, xml::kSoapEnvelope, "Body");
    if (!body) {
        status.outcome = AddressBookStatus::Outcome::malformed;
        return {};
    }
    // A Fault wins: faultstring is kept, with faultcode as the fallback, plus detail/errorcode,
    // and an empty node is returned so the caller stops parsing.
    if (pugi::xml_node fault = xml::child(body, xml::kSoapEnvelope, "Fault")) {
        status.outcome = AddressBookStatus::Outcome::fault;
        status.faultText = xml::text(xml::childByLocalName(fault, "faultstring"));
        if (status.faultText.empty()) status.faultText = xml::text(xml::childByLocalName(fault, "faultcode"));
        status.errorCode = xml::text(xml::pathByLocalNames(fault, "detail/errorcode"));
        return {};
    }
    // ok only means no fault was found; each parser still sets malformed when its expected
    // response element is missing.
    status.outcome = AddressBookStatus::Outcome::ok;
    return body;
}

// Maps a MemberRole to its list bit; any other role gives 0, and parseFindMembership skips that
// membership.
unsigned int roleBit(const std::string& role)
{
    if (role == "Allow") return LST_AL;
    if (role == "Block") return LST_BL;
    if (role == "Reverse") return LST_RL;
    if (role == "Pending") return LST_PL;
    return 0;
}

}  // namespace

std::string formatFindMembership(const std::string& contactsTicket, const std::string& lastChange)
{
    std::string body =
        "<FindMembership xmlns=\"http://www.msn.com/webservices/AddressBook\">"
        "<serviceFilter><Types>"
        "<ServiceType>Messenger</ServiceType>"
        "<ServiceType>Invitation</ServiceType>"
        "<ServiceType>SocialNetwork</ServiceType>"
        "<ServiceType>Space</ServiceType>"
        "<ServiceType>Profile</ServiceType>"
        "</Types></serviceFilter>";
    // With "0" there was no earlier sync, so View, deltasOnly and lastChange are all left out and
    // the full membership is asked for.
    if (lastChange != "0")
        body += "<View>Full</View><deltasOnly>true</deltasOnly><lastChange>" + xmlEscape(lastChange) + "</lastChange>";
    body += "</FindMembership>";
    return envelope(contactsTicket, body);
}

std::string formatABFindAll(const std::string& contactsTicket, const std::string& lastChange)
{
    // A full fetch sends deltasOnly false and a fixed timestamp; otherwise the caller's lastChange
    // is sent escaped with deltasOnly true.
    bool full = lastChange == "0";
    std::string body =
        "<ABFindAll xmlns=\"http://www.msn.com/webservices/AddressBook\">"
        "<abId>00000000-0000-0000-0000-000000000000</abId>"
        "<abView>Full</abView>"
        "<deltasOnly>" + std::string(full ? "false" : "true") + "</deltasOnly>"
        "<lastChange>" + (full ? std::string("0001-01-01T00:00:00.0000000-08:00") : xmlEscape(lastChange)) +
        "</lastChange>"
        "</ABFindAll>";
    return envelope(contactsTicket, body);
}

MembershipResult parseFindMembership(const std::string& body)
{
    MembershipResult r;
    pugi::xml_document doc;
    // If the XML does not parse, r is returned untouched, so status.outcome keeps its default,
    // malformed.
    if (!xml::parse(doc, body)) return r;
    pugi::xml_node soapBody = readStatus(doc, r.status);
    if (!soapBody) return r;
    pugi::xml_node services = xml::pathByLocalNames(soapBody, "FindMembershipResponse/FindMembershipResult/Services");
    if (!services) {
        r.status.outcome = AddressBookStatus::Outcome::malformed;
        return r;
    }
    // One passport can occur under several services and roles, and the bits are OR-ed into one
    // entry: Allow in one membership and Reverse in another gives LST_AL|LST_RL. Lower-casing
    // merges mixed-case spellings of the same account.
    for (pugi::xml_node service : xml::childrenByLocalName(services, "Service"))
        for (pugi::xml_node membership :
             xml::childrenByLocalName(xml::childByLocalName(service, "Memberships"), "Membership")) {
            unsigned int bit = roleBit(xml::text(xml::childByLocalName(membership, "MemberRole")));
            if (bit == 0) continue;
            pugi::xml_node members = xml::childByLocalName(membership, "Members");
            for (pugi::xml_node member : xml::childrenByLocalName(members, "Member")) {
                std::string passport = toLowerAscii(xml::text(xml::childByLocalName(member, "PassportName")));
                if (passport.empty() || passport == kIgnoredContact) continue;
                r.lists[passport] |= bit;
            }
        }
    return r;
}

AddressBookResult parseABFindAll(const std::string& body)
{
    AddressBookResult r;
    pugi::xml_document doc;
    if (!xml::parse(doc, body)) return r;
    pugi::xml_node soapBody = readStatus(doc, r.status);
    if (!soapBody) return r;
    pugi::xml_node result = xml::pathByLocalNames(soapBody, "ABFindAllResponse/ABFindAllResult");
    // A reply with a valid envelope but no ABFindAllResult is reported as malformed, not ok.
    if (!result) {
        r.status.outcome = AddressBookStatus::Outcome::malformed;
        return r;
    }
    // Groups without a groupId are dropped; names are passed through toValidUtf8.
    for (pugi::xml_node group : xml::childrenByLocalName(xml::childByLocalName(result, "groups"), "Group")) {
        std::string id = xml::text(xml::childByLocalName(group, "groupId"));
        if (!id.empty())
            r.groups.emplace_back(id, toValidUtf8(xml::text(xml::pathByLocalNames(group, "groupInfo/name"))));
    }
    for (pugi::xml_node contact : xml::childrenByLocalName(xml::childByLocalName(result, "contacts"), "Contact")) {
        pugi::xml_node info = xml::childByLocalName(contact, "contactInfo");
        AddressBookContact c;
        c.contactId = xml::text(xml::childByLocalName(contact, "contactId"));
        c.contactType = xml::text(xml::childByLocalName(info, "contactType"));
        c.displayName = toValidUtf8(xml::text(xml::childByLocalName(info, "displayName")));
        // The Me entry only supplies myDisplayName and never enters contacts, even when it carries
        // a passport.
        if (c.contactType == "Me") {
            r.myDisplayName = c.displayName;
            continue;
        }
        c.passport = toLowerAscii(xml::text(xml::childByLocalName(info, "passportName")));
        if (c.passport.empty() || c.passport == kIgnoredContact) continue;
        // These flags are kept as the raw element text, not converted to booleans.
        c.isMobileIMEnabled = xml::text(xml::childByLocalName(info, "isMobileIMEnabled"));
        c.isMessengerUser = xml::text(xml::childByLocalName(info, "isMessengerUser"));
        for (pugi::xml_node guid : xml::childrenByLocalName(xml::childByLocalName(info, "groupIds"), "guid"))
            c.groupIds.push_back(xml::text(guid));
        r.contacts.push_back(std::move(c));
    }
    // Read from the ab element; it is empty when absent and can be passed back as lastChange for a
    // delta request.
    r.lastChange = xml::text(xml::pathByLocalNames(result, "ab/lastChange"));
    return r;
}

}  // namespace MSN
