/*
 * Reads contacts from the host's contact store on every call, with no caching. nodes() is the
 * common path: it wraps each store node except the self node in a node_ref that releases it.
 * views, by_uid, by_name, count and all build their results from that list.
 */
#include "contact_directory.h"

#include <algorithm>

namespace mslm_chat {

std::string lower_case(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<node_ref> contact_directory::nodes() const {
    // The self pointer is wrapped so that it is released on return; the matching entry in the
    // store's list is released at once instead of being kept.
    const node_ref self(store_.self());
    std::vector<node_ref> owned;
    for (kel::contact_node* node : store_.nodes()) {
        if (node == self.get())
            node->release();
        else
            owned.emplace_back(node);
    }
    return owned;
}

std::vector<contact_view> contact_directory::views() const {
    std::vector<contact_view> list;
    for (const node_ref& node : nodes())
        list.push_back(view_of(read_fields(node->fields())));
    const std::vector<std::string> shown = shown_names(list);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].shown = shown[i];
    return list;
}

std::optional<contact_view> contact_directory::by_uid(std::int64_t uid) const {
    const std::vector<node_ref> all = nodes();
    std::vector<contact_view> list;
    // `wanted` starts at all.size() as a not-found marker and takes only the first matching index.
    // Every contact is still read, so that shown_names sees all names when disambiguating.
    std::size_t wanted = all.size();
    for (const node_ref& node : all) {
        if (wanted == all.size() && node->fields().int_value("uid") == uid)
            wanted = list.size();
        list.push_back(view_of(read_fields(node->fields())));
    }
    if (wanted == all.size())
        return std::nullopt;
    list[wanted].shown = shown_names(list)[wanted];
    return list[wanted];
}

std::size_t contact_directory::count() const { return nodes().size(); }

node_ref contact_directory::by_name(const std::string& sign_in_name) const {
    const std::string wanted = lower_case(sign_in_name);
    for (node_ref& node : nodes())
        if (lower_case(node->fields().string_value("name").value_or("")) == wanted)
            return std::move(node);
    return nullptr;
}

std::vector<field_list> contact_directory::all() const {
    std::vector<field_list> list;
    for (const node_ref& node : nodes())
        list.push_back(read_fields(node->fields()));
    // stable_sort keeps store order among names that are equal without regard to case; a missing
    // name sorts as empty, so first.
    std::stable_sort(list.begin(), list.end(), [](const field_list& a, const field_list& b) {
        return lower_case(string_field(a, "name").value_or("")) <
               lower_case(string_field(b, "name").value_or(""));
    });
    return list;
}

} // namespace mslm_chat
