#include "network/cnetwork.h"

#include "plugin/network_code.h"

#include <map>
#include <set>

namespace mslm {

// The contact lists of a sign-in: every contact on the allow list gets its node, every contact
// on the forward, allow or block list an entry in the list bits that complete the sign-in.
// The roster event follows, unless the connection ended while it completed the sign-in.
// The lists come before the session's presence lines: every contact shows offline (status 0)
// until this session reports it online, also one an earlier session showed online.
void cnetwork::gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data) {
    std::map<std::string, int> list_bits;
    std::set<std::string> shown;
    shown.swap(shown_online);
    for (const std::string& name : shown) {
        if (kel::icontact* found = find_contact(name.c_str())) {
            const owned_ref<kel::icontact> node(found);
            node->data()->set_int("status", kel::status_offline, 0);
        }
    }
    if (data) {
        const owned_ref<kel::icontact_store> store(contact_store());
        for (const auto& entry : data->contactList) {
            const MSN::Buddy* buddy = entry.second;
            if (!buddy)
                continue;
            const std::string name = buddy->userName;
            if (buddy->lists & MSN::LST_AB)
                list_bits[name] = MSN::LST_AB;
            if (buddy->lists & MSN::LST_AL) {
                list_bits[name] |= MSN::LST_AL;
                if (store)
                    import_contact(*store, name, buddy->friendlyName);
            }
            if (buddy->lists & MSN::LST_BL)
                list_bits[name] |= MSN::LST_BL;
        }
    }
    if (conn) {
        conn->completeConnection(list_bits, data);
        // A write that failed inside completeConnection has signed the connection out already:
        // the host heard "kel/system/logout" and hears nothing more of it.
        if (ns_connection.get() != conn)
            return;
    }
    post_event("kel/contact/roster", nullptr);
}

// Finds the contact's node by unique id, or makes it with "network", "unique_id" and "status" 0.
// Nodes are never removed; a known node keeps its "network" and "unique_id", and its "alias"
// when the contact has no friendly name; its "status" becomes 0 until this session's presence.
void cnetwork::import_contact(kel::icontact_store& store, const std::string& name,
                              const std::string& friendly_name) {
    host_string unique_id;
    make_unique_id(unique_id.address(), name.c_str());
    kel::icontact* found = nullptr;
    if (store.find(unique_id.address(), &found) == 1) {
        found = nullptr;
        if (store.create(&found) != 0 || !found)
            return;
        found->data()->set_int("network", network_code, 0);
        found->data()->set_string("unique_id", unique_id.c_str(), 0);
        store.add(found);
        found->data()->set_int("status", 0, 0);
    } else if (found) {
        found->data()->set_int("status", kel::status_offline, 0);
    }
    if (!found)
        return;
    const owned_ref<kel::icontact> node(found);
    kel::data_t* record = node->data();
    record->set_string("name", name.c_str(), 0);
    record->set_string("account", name.c_str(), 0);
    record->set_string("id", name.c_str(), 0);
    if (!friendly_name.empty())
        record->set_string("alias", friendly_name.c_str(), 0);
}

// The user's own friendly name as the server knows it (the address book's own entry, or the name
// the server pushes after the sign-in), kept for offline messages and written as the self node's
// "alias". Where no name is known the alias shows the sign-in name, for display only: nothing
// sends it as a friendly name.
void cnetwork::gotFriendlyName(MSN::NotificationServerConnection*, std::string friendlyname) {
    own_friendly_name = friendlyname;
    const owned_ref<kel::icontact_store> store(contact_store());
    if (!store)
        return;
    kel::icontact* self = nullptr;
    if (store->get_self(&self) != 0 || !self)
        return;
    const owned_ref<kel::icontact> node(self);
    kel::data_t* record = node->data();
    if (friendlyname.empty()) {
        char* sign_in_name = nullptr;
        record->get_string(&sign_in_name, "name", "", nullptr);
        friendlyname = host_string::adopt(sign_in_name).str();
    }
    record->set_string("alias", friendlyname.c_str(), 0);
}

} // namespace mslm
