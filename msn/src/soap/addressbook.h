// The address-book services: FindMembership (allow, block, reverse and pending lists) and
// ABFindAll (the address book with groups and the own display name).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace MSN {

// ABCH application id sent in every address-book request.
inline constexpr const char* kAddressBookAppId = "996CDE1E-AA53-4477-B943-2BE802EA6166";

std::string formatFindMembership(const std::string& contactsTicket, const std::string& lastChange);
std::string formatABFindAll(const std::string& contactsTicket, const std::string& lastChange);

// What any address-book reply may say besides its result.
struct AddressBookStatus {
    enum class Outcome { ok, redirect, fault, malformed };
    Outcome outcome = Outcome::malformed;
    std::string preferredHost;  // ServiceHeader/PreferredHostName, when present
    std::string faultText;
    std::string errorCode;      // a fault's detail/errorcode (FullSyncRequired, ...)
};

struct MembershipResult {
    AddressBookStatus status;
    std::map<std::string, unsigned int> lists;  // lower-case e-mail -> LST_AL|LST_BL|LST_RL|LST_PL bits
};

struct AddressBookContact {
    std::string contactId;
    std::string passport;  // lower-case
    std::string displayName;
    std::string contactType;
    std::string isMobileIMEnabled;
    std::string isMessengerUser;
    std::vector<std::string> groupIds;
};

struct AddressBookResult {
    AddressBookStatus status;
    std::vector<AddressBookContact> contacts;
    std::vector<std::pair<std::string, std::string>> groups;  // id, name
    std::string myDisplayName;
    std::string lastChange;
};

MembershipResult parseFindMembership(const std::string& body);
AddressBookResult parseABFindAll(const std::string& body);

}  // namespace MSN
