#pragma once

#include "event_format.h"
#include "kel/contact_store.h"
#include "record_fields.h"

#include <memory>
#include <string>
#include <vector>

namespace mslm_chat {

struct node_releaser {
    void operator()(kel::contact_node* node) const { node->release(); }
};
// A counted reference to a contact node.
using node_ref = std::unique_ptr<kel::contact_node, node_releaser>;

// The contacts of the host's contact store, found by "uid" (what events carry) or by sign-in
// name ("name", compared without regard to ASCII case). The self node is not among them. Views
// come with `shown` filled in (shown_names over all contacts).
class contact_directory final : public contact_lookup {
public:
    explicit contact_directory(kel::contact_store& store) : store_(store) {}

    std::optional<contact_view> by_uid(std::int64_t uid) const override;
    std::size_t count() const override;

    node_ref by_name(const std::string& sign_in_name) const;
    // Every contact node's fields, ordered by sign-in name.
    std::vector<field_list> all() const;
    // Every contact, in no particular order.
    std::vector<contact_view> views() const;

private:
    std::vector<node_ref> nodes() const;

    kel::contact_store& store_;
};

// ASCII lower case: sign-in names are compared without regard to case.
std::string lower_case(std::string text);

} // namespace mslm_chat
