#include "network/cnetwork.h"

#include "host/guid.h"

namespace mslm {

// The unique id of a contact: sign-in name "/" account id "/" "mslm".
std::int32_t cnetwork::make_unique_id(char** out, const char* sign_in_name) {
    if (!out || !*out)
        return 3;
    host_string id;
    const std::int32_t rc = account->get_id(id.address());
    if (rc != 0)
        return rc;
    assign(out, sign_in_name, c_length(sign_in_name));
    append_char(out, '/');
    append(out, id.c_str(), id.length());
    append_char(out, '/');
    append(out, "mslm", 4);
    return 0;
}

// The contact's node with a reference the caller releases, or null when the store has none.
kel::icontact* cnetwork::find_contact(const char* sign_in_name) {
    host_string unique_id;
    if (make_unique_id(unique_id.address(), sign_in_name) != 0)
        return nullptr;
    void* found = nullptr;
    if (host->query(kel::iid_contact_store, &found) != 0 || !found)
        return nullptr;
    const owned_ref<kel::icontact_store> store(static_cast<kel::icontact_store*>(found));
    kel::icontact* node = nullptr;
    store->find(unique_id.address(), &node);
    return node;
}

// Copies the node's "name" into *out: 0 when the node has one, 1 when not (*out unchanged).
std::int32_t cnetwork::read_contact_name(kel::icontact* node, char** out) {
    if (!node || !out || !*out)
        return 3;
    bool found = false;
    char* name = nullptr;
    node->data()->get_string(&name, "name", *out, &found);
    const host_string value = host_string::adopt(name);
    assign(out, value.c_str(), value.length());
    return found ? 0 : 1;
}

} // namespace mslm
