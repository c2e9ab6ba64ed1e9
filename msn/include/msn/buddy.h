// Contacts, groups and presence codes.
#pragma once

#include <msn/passport.h>

#include <list>
#include <map>
#include <string>

namespace MSN {

// A fixed underlying type: a status code outside the named values (from a newer peer, or a
// caller's integer) is still a valid value that the conversions map, not undefined behaviour.
enum BuddyStatus : int {
    STATUS_AVAILABLE,    // NLN
    STATUS_BUSY,         // BSY
    STATUS_IDLE,         // IDL
    STATUS_BERIGHTBACK,  // BRB
    STATUS_AWAY,         // AWY
    STATUS_ONTHEPHONE,   // PHN
    STATUS_OUTTOLUNCH,   // LUN
    STATUS_INVISIBLE,    // HDN
};

// Three-letter wire code; throws std::out_of_range for a value outside the enumeration.
std::string buddyStatusToString(BuddyStatus s);
// Inverse; any other text (including FLN) throws std::runtime_error("Unknown status!").
BuddyStatus buddyStatusFromString(std::string s);

class Group;

class Buddy {
public:
    class PhoneNumber {
    public:
        std::string title;
        std::string number;
        bool enabled;
        PhoneNumber(std::string title_, std::string number_, bool enabled_ = true)
            : title(std::move(title_)), number(std::move(number_)), enabled(enabled_) {}
    };

    Buddy(Passport userName_, std::string friendlyName_ = "")
        : userName(std::move(userName_)), friendlyName(std::move(friendlyName_)) {}

    bool operator==(const Buddy& other) const { return userName == other.userName; }

    std::map<std::string, std::string> properties;
    Passport userName;
    std::string friendlyName;
    std::list<PhoneNumber> phoneNumbers;
    std::list<Group*> groups;
    unsigned int lists = 0;
};

class Group {
public:
    Group(std::string id, std::string name_) : groupID(std::move(id)), name(std::move(name_)) {}
    Group() : name("INVALID") {}

    std::string groupID;
    std::string name;
    std::list<Buddy*> buddies;
};

}  // namespace MSN
