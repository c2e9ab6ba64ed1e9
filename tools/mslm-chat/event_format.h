#pragma once

#include "record_fields.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace mslm_chat {

// What the readable output needs to know about a contact node.
struct contact_view {
    std::string name;     // sign-in name
    std::string alias;    // friendly name
    std::string whatsup;  // personal message
    std::int64_t status = 0;
    std::string shown{};  // how readable lines name the contact (shown_names); empty: the name
};

// The contacts as the formatter sees them (the contact store, or a table in tests). The views it
// answers have `shown` filled in.
class contact_lookup {
public:
    virtual std::optional<contact_view> by_uid(std::int64_t uid) const = 0;
    virtual std::size_t count() const = 0;

protected:
    ~contact_lookup() = default;
};

// How readable lines name each contact of `contacts` (same order), already printable: the
// friendly name; the sign-in name when the friendly name is empty or is the sign-in name; both,
// "Bob (bob@example.com)", when the friendly name could be taken for someone else: another
// contact has the same one (ignoring case and surrounding spaces), it is another contact's
// sign-in name, or it holds an '@'.
std::vector<std::string> shown_names(const std::vector<contact_view>& contacts);

// "online", "away", ... for a host status code.
std::string status_name(std::int64_t status);

// What a line about an event needs besides the event and the contacts.
struct event_context {
    std::string own_name;      // the signed-in user's sign-in name
    std::string conversation;  // "[Bob, Carol] " for a chat event in a group conversation
    std::string received;      // an offline message: when the server received it (clock_text)
};

// The readable line for a posted event (without a newline). Text from the network is made
// printable. Outcome events ("kel/chat/sent", "kel/chat/failed") and "kel/system/error" are put
// into words by the session, which knows the text and the sign-in; here they get the generic
// "event TOPIC key=value" form, as does any topic this program does not know.
std::string format_event(const field_list& event, const contact_lookup& contacts,
                         const event_context& context);

// The readable line for one contact node in /contacts.
std::string format_contact(const contact_view& contact);

// Contacts for /contacts as a person reads them: online ones first (any status but offline),
// then by how they are shown, then by sign-in name.
void sort_for_reading(std::vector<contact_view>& contacts);

// A contact node's fields as a contact_view (`shown` left empty).
contact_view view_of(const field_list& node);

// A moment as "14:03" when it falls on the day of `now`, else "2024-05-02 14:03" (both local).
std::string clock_text(const std::tm& when, const std::tm& now);

// At most `limit` characters of `text` (whole UTF-8 characters), with "..." when cut.
std::string shortened(const std::string& text, std::size_t limit);

} // namespace mslm_chat
