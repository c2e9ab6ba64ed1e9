#include "network/cnetwork.h"

#include "network/status_codes.h"
#include "platform/calendar.h"

namespace mslm {
namespace {

// How long after the server's answer to the session's first status change its presence lines
// may still be arriving (seconds).
constexpr std::int64_t presence_settling = 10;

// The node's "uid", 0 when it has none.
std::int64_t uid_of(kel::icontact& node) { return node.data()->get_int("uid", 0, nullptr); }

} // namespace

// A contact is online or changed status: its node takes the friendly name (also an empty one)
// and the status, and the host hears "kel/system/status".
void cnetwork::buddyChangedStatus(MSN::NotificationServerConnection*, MSN::Passport buddy,
                                  std::string friendlyname, MSN::BuddyStatus state, unsigned int,
                                  std::string) {
    kel::icontact* found = find_contact(buddy.c_str());
    if (!found)
        return;
    const owned_ref<kel::icontact> node(found);
    const std::int32_t status = to_host_status(state);
    node->data()->set_string("alias", friendlyname.c_str(), 0);
    node->data()->set_int("status", status, 0);
    shown_online.insert(buddy.c_str());
    answered_offline.erase(buddy.c_str());
    const std::int64_t uid = uid_of(*node);
    post_event("kel/system/status", [&](kel::data_t& event) {
        event.set_int("id", uid, 0);
        event.set_int("status", status, 0);
    });
}

void cnetwork::buddyOffline(MSN::NotificationServerConnection*, MSN::Passport buddy) {
    kel::icontact* found = find_contact(buddy.c_str());
    if (!found)
        return;
    const owned_ref<kel::icontact> node(found);
    node->data()->set_int("status", kel::status_offline, 0);
    shown_online.erase(buddy.c_str());
    const std::int64_t uid = uid_of(*node);
    post_event("kel/system/status", [&](kel::data_t& event) {
        event.set_int("id", uid, 0);
        event.set_int("status", kel::status_offline, 0);
    });
}

// The personal message travels only in the node; the event names the contact.
void cnetwork::buddyChangedPersonalInfo(MSN::NotificationServerConnection*, MSN::Passport fromPassport,
                                        MSN::personalInfo pInfo) {
    kel::icontact* found = find_contact(fromPassport.c_str());
    if (!found)
        return;
    const owned_ref<kel::icontact> node(found);
    node->data()->set_string("whatsup", pInfo.PSM.c_str(), 0);
    const std::int64_t uid = uid_of(*node);
    post_event("kel/contact/profile", [&](kel::data_t& event) { event.set_int("id", uid, 0); });
}

// The server confirmed the user's own status: current_status and the self node follow it; the
// host is not told by an event. The first answer of a session is followed by the contacts'
// presence lines: a short while later the session knows who is online.
void cnetwork::changedStatus(MSN::NotificationServerConnection*, MSN::BuddyStatus state) {
    current_status = to_host_status(state);
    if (presence_known_at == 0)
        presence_known_at = platform::time64() + presence_settling;
    const owned_ref<kel::icontact_store> store(contact_store());
    if (!store)
        return;
    kel::icontact* self = nullptr;
    if (store->get_self(&self) != 0 || !self)
        return;
    const owned_ref<kel::icontact> node(self);
    node->data()->set_int("status", current_status.load(), 0);
}

} // namespace mslm
