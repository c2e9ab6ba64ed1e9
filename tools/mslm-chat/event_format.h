#pragma once

#include "record_fields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mslm_chat {

// What the readable output needs to know about a contact node.
struct contact_view {
    std::string name;     // sign-in name
    std::string alias;    // friendly name
    std::string whatsup;  // personal message
    std::int64_t status = 0;
};

// The contacts as the formatter sees them (the contact store, or a table in tests).
class contact_lookup {
public:
    virtual std::optional<contact_view> by_uid(std::int64_t uid) const = 0;
    virtual std::size_t count() const = 0;

protected:
    ~contact_lookup() = default;
};

// "online", "away", ... for a host status code.
std::string status_name(std::int64_t status);

// The readable line for a posted event (without a newline). Contacts are named by sign-in name;
// text from the network is made printable.
std::string format_event(const field_list& event, const contact_lookup& contacts,
                         const std::string& own_name);

// The readable line for one contact node in /contacts.
std::string format_contact(const contact_view& contact);

// A contact node's fields as a contact_view.
contact_view view_of(const field_list& node);

} // namespace mslm_chat
