/*
 * Turns contact records and plugin events into the lines the user reads. shown_names picks a
 * display name for each contact; format_event and sort_for_reading use it through a contact's
 * `shown`, falling back to the printable sign-in name. format_event maps known topics to sentences
 * and lists the fields of any other event. Helpers turn raw fields into contact views, clock times
 * and length-limited text, and text from records and events passes through printable before it is
 * shown.
 */
#include "event_format.h"

#include "host/network.h"
#include "terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace mslm_chat {
namespace {

// Trims spaces only (not tabs) at both ends and lower-cases ASCII letters; this is the form in
// which names and aliases are compared. For example " Bob " becomes "bob", and a string of only
// spaces becomes empty.
std::string folded(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    std::string result = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string shown(const contact_view& contact) {
    return contact.shown.empty() ? printable(contact.name) : contact.shown;
}

std::string contact_name(const field_list& event, const contact_lookup& contacts) {
    // A missing id reads as 0; if no contact has uid 0, the line names id 0.
    const std::int64_t uid = int_field(event, "id").value_or(0);
    if (std::optional<contact_view> contact = contacts.by_uid(uid))
        return shown(*contact);
    return "unknown contact (id " + std::to_string(uid) + ")";
}

std::string value_text(const field_value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    // Any value that is not a number is taken as a string, then quoted and made printable.
    return "\"" + printable(std::get<std::string>(value)) + "\"";
}

} // namespace

std::vector<std::string> shown_names(const std::vector<contact_view>& contacts) {
    // How many contacts use each friendly name, and which sign-in names exist.
    std::map<std::string, int> aliases;
    std::map<std::string, int> names;
    for (const contact_view& c : contacts) {
        ++names[folded(c.name)];
        // An alias counts only when, after folding, it differs from the contact's own sign-in
        // name.
        if (!folded(c.alias).empty() && folded(c.alias) != folded(c.name))
            ++aliases[folded(c.alias)];
    }
    std::vector<std::string> result;
    result.reserve(contacts.size());
    for (const contact_view& c : contacts) {
        const std::string alias = folded(c.alias);
        if (alias.empty() || alias == folded(c.name)) {
            result.push_back(printable(c.name));
            continue;
        }
        // An alias is shown alone unless it could be mistaken for someone else: it is used by
        // another contact, equals some contact's sign-in name, or contains '@'. In that case the
        // sign-in name follows in parentheses; for example, two contacts aliased "Sam" show as
        // "Sam (a@x)" and "Sam (b@y)".
        const bool clashes = aliases[alias] > 1 || names.count(alias) > 0 ||
                             c.alias.find('@') != std::string::npos;
        result.push_back(clashes ? printable(c.alias) + " (" + printable(c.name) + ")"
                                 : printable(c.alias));
    }
    return result;
}

std::string status_name(std::int64_t status) {
    switch (status) {
    case kel::status_offline: return "offline";
    case kel::status_online: return "online";
    case kel::status_away: return "away";
    case kel::status_busy: return "busy";
    case kel::status_invisible: return "invisible";
    // A code that is not one of the five known statuses is shown by its number.
    default: return "status " + std::to_string(status);
    }
}

std::string format_event(const field_list& event, const contact_lookup& contacts,
                         const event_context& context) {
    const std::string topic = string_field(event, "event").value_or("");
    if (topic == "kel/system/login")
        return "signed in as " + context.own_name;
    if (topic == "kel/system/logout")
        return "signed out";
    if (topic == "kel/contact/roster") {
        // The count comes from the directory at the moment the event is formatted, not from the
        // event itself.
        const std::size_t n = contacts.count();
        return "contact list received: " + std::to_string(n) + (n == 1 ? " contact" : " contacts");
    }
    if (topic == "kel/system/status")
        return contact_name(event, contacts) + " is now " +
               status_name(int_field(event, "status").value_or(0));
    if (topic == "kel/contact/profile") {
        const std::int64_t uid = int_field(event, "id").value_or(0);
        const std::optional<contact_view> contact = contacts.by_uid(uid);
        // The personal message is read from the contact's current record, not from the event; an
        // unknown uid gives a generic line.
        if (contact && contact->whatsup.empty())
            return shown(*contact) + " has no personal message";
        if (contact)
            return shown(*contact) + "'s personal message: " + printable(contact->whatsup);
        return contact_name(event, contacts) + " changed their profile";
    }
    if (topic == "kel/chat/recv_msg") {
        const std::string text = printable(string_field(event, "msg").value_or(""));
        // Offline messages show context.received in place of the conversation prefix. For example,
        // with received "09:15" the line is "[offline, 09:15] Bob: hi"; with no received text it
        // is "[offline] Bob: hi".
        if (int_field(event, "offline").value_or(0) != 0)
            return "[offline" + (context.received.empty() ? "" : ", " + context.received) + "] " +
                   contact_name(event, contacts) + ": " + text;
        return context.conversation + contact_name(event, contacts) + ": " + text;
    }
    if (topic == "kel/chat/typing")
        return context.conversation + contact_name(event, contacts) + " is typing...";
    if (topic == "kel/chat/buzz")
        return context.conversation + contact_name(event, contacts) + " sent you a nudge";

    // Any other topic is shown raw: the topic, then every other field as key=value, with numbers
    // bare and strings quoted.
    std::string line = "event " + (topic.empty() ? std::string("(no topic)") : printable(topic));
    for (const auto& [key, value] : event)
        if (key != "event")
            line += " " + printable(key) + "=" + value_text(value);
    return line;
}

std::string format_contact(const contact_view& contact) {
    std::string line = printable(contact.name) + " - " + status_name(contact.status);
    // The alias is appended only when it differs from the name; this comparison is exact and
    // case-sensitive, unlike the folded one in shown_names.
    if (!contact.alias.empty() && contact.alias != contact.name)
        line += " - " + printable(contact.alias);
    if (!contact.whatsup.empty())
        line += " - \"" + printable(contact.whatsup) + "\"";
    return line;
}

void sort_for_reading(std::vector<contact_view>& contacts) {
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const contact_view& a, const contact_view& b) {
                         // Contacts who are not offline come before those who are. Ties are broken
                         // by folded shown name and then by folded sign-in name, and stable_sort
                         // keeps input order when all three tie.
                         const bool a_on = a.status != kel::status_offline;
                         const bool b_on = b.status != kel::status_offline;
                         if (a_on != b_on)
                             return a_on;
                         const std::string a_shown = folded(shown(a));
                         const std::string b_shown = folded(shown(b));
                         if (a_shown != b_shown)
                             return a_shown < b_shown;
                         return folded(a.name) < folded(b.name);
                     });
}

contact_view view_of(const field_list& node) {
    contact_view view;
    // Missing fields become empty strings and status 0.
    view.name = string_field(node, "name").value_or("");
    view.alias = string_field(node, "alias").value_or("");
    view.whatsup = string_field(node, "whatsup").value_or("");
    view.status = int_field(node, "status").value_or(0);
    return view;
}

std::string clock_text(const std::tm& when, const std::tm& now) {
    char text[64];
    // A time from today shows only hours and minutes; any other day adds year, month and day as
    // YYYY-MM-DD. The code adds 1900 and 1 because std::tm counts years from 1900 and months from
    // 0.
    if (when.tm_year == now.tm_year && when.tm_yday == now.tm_yday)
        std::snprintf(text, sizeof text, "%02d:%02d", when.tm_hour, when.tm_min);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", when.tm_year + 1900,
                      when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min);
    return text;
}

std::string shortened(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;  // a continuation byte belongs to the character before it
        // `limit` counts UTF-8 characters by their lead bytes. When character number limit + 1
        // starts, everything before it is kept and "..." is added; for example, limit 3 turns
        // "abcd" into "abc..." and returns "abc" unchanged.
        if (characters++ == limit)
            return text.substr(0, i) + "...";
    }
    return text;
}

} // namespace mslm_chat
