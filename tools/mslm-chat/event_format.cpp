#include "event_format.h"

#include "host/network.h"
#include "terminal_text.h"

namespace mslm_chat {
namespace {

std::string contact_name(const field_list& event, const contact_lookup& contacts) {
    const std::int64_t uid = int_field(event, "id").value_or(0);
    if (std::optional<contact_view> contact = contacts.by_uid(uid))
        return printable(contact->name);
    return "unknown contact (id " + std::to_string(uid) + ")";
}

std::string value_text(const field_value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return "\"" + printable(std::get<std::string>(value)) + "\"";
}

} // namespace

std::string status_name(std::int64_t status) {
    switch (status) {
    case kel::status_offline: return "offline";
    case kel::status_online: return "online";
    case kel::status_away: return "away";
    case kel::status_busy: return "busy";
    case kel::status_invisible: return "invisible";
    default: return "status " + std::to_string(status);
    }
}

std::string format_event(const field_list& event, const contact_lookup& contacts,
                         const std::string& own_name) {
    const std::string topic = string_field(event, "event").value_or("");
    if (topic == "kel/system/login")
        return "signed in as " + own_name;
    if (topic == "kel/system/logout")
        return "signed out";
    if (topic == "kel/contact/roster") {
        const std::size_t n = contacts.count();
        return "contact list received: " + std::to_string(n) + (n == 1 ? " contact" : " contacts");
    }
    if (topic == "kel/system/status")
        return contact_name(event, contacts) + " is now " +
               status_name(int_field(event, "status").value_or(0));
    if (topic == "kel/contact/profile") {
        const std::int64_t uid = int_field(event, "id").value_or(0);
        const std::optional<contact_view> contact = contacts.by_uid(uid);
        if (contact && contact->whatsup.empty())
            return printable(contact->name) + " has no personal message";
        if (contact)
            return printable(contact->name) + "'s personal message: " + printable(contact->whatsup);
        return contact_name(event, contacts) + " changed their profile";
    }
    if (topic == "kel/chat/recv_msg")
        return contact_name(event, contacts) + ": " +
               printable(string_field(event, "msg").value_or(""));
    if (topic == "kel/chat/typing")
        return contact_name(event, contacts) + " is typing...";
    if (topic == "kel/chat/buzz")
        return contact_name(event, contacts) + " sent you a nudge";

    std::string line = "event " + (topic.empty() ? std::string("(no topic)") : printable(topic));
    for (const auto& [key, value] : event)
        if (key != "event")
            line += " " + printable(key) + "=" + value_text(value);
    return line;
}

std::string format_contact(const contact_view& contact) {
    std::string line = printable(contact.name) + " - " + status_name(contact.status);
    if (!contact.alias.empty() && contact.alias != contact.name)
        line += " - " + printable(contact.alias);
    if (!contact.whatsup.empty())
        line += " - \"" + printable(contact.whatsup) + "\"";
    return line;
}

contact_view view_of(const field_list& node) {
    contact_view view;
    view.name = string_field(node, "name").value_or("");
    view.alias = string_field(node, "alias").value_or("");
    view.whatsup = string_field(node, "whatsup").value_or("");
    view.status = int_field(node, "status").value_or(0);
    return view;
}

} // namespace mslm_chat
