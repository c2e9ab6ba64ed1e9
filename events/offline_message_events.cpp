#include "network/cnetwork.h"

// Offline messages waiting on the server. Only with MSLM_OFFLINE_MESSAGES=fetch: after sign-in,
// and whenever the server lists messages while signed in, each waiting message is fetched
// (oldest first), posted as "kel/chat/recv_msg" with "offline" 1 and "time", and deleted once
// the event has gone to the host. Without the setting the listings are ignored and nothing is
// fetched or deleted.

namespace mslm {
namespace {

// Sets a flag for the life of the guard.
class pumping_guard {
public:
    explicit pumping_guard(bool& flag) : flag_(flag) { flag_ = true; }
    ~pumping_guard() { flag_ = false; }
    pumping_guard(const pumping_guard&) = delete;
    pumping_guard& operator=(const pumping_guard&) = delete;

private:
    bool& flag_;
};

} // namespace

// Makes the inbox's requests one after the other while the connection takes them. The library
// may answer a request from inside the call; that answer only moves the inbox on, and this loop
// makes the next request, so the stack stays flat however many messages wait.
void cnetwork::fetch_offline_messages() {
    if (inbox_pumping)
        return;
    const pumping_guard guard(inbox_pumping);
    while (settings.fetch_offline_messages && ready && ns_connection && offline_calls->open(*ns_connection)) {
        MSN::NotificationServerConnection& ns = *ns_connection;
        const inbox_call call = inbox.next([this](const std::string& sender) {
            std::int64_t uid = 0;
            return sender_uid(sender, uid);
        });
        if (call.kind == inbox_call::fetch)
            offline_calls->fetch(ns, call.id);
        else if (call.kind == inbox_call::remove)
            offline_calls->remove(ns, call.id);
        else
            break;
    }
}

// The sign-in's listing comes before the sign-in completes; it waits for connectionReady.
void cnetwork::gotOIMList(MSN::NotificationServerConnection* conn, std::vector<MSN::eachOIM> OIMs) {
    if (!settings.fetch_offline_messages || !conn || conn != ns_connection.get())
        return;
    inbox.listed(OIMs);
    fetch_offline_messages();
}

// A fetched message is posted when its sender has a contact node (no conversation record is
// made or touched: it belongs to no switchboard); only then may it be deleted.
void cnetwork::gotOIM(MSN::NotificationServerConnection* conn, bool success, std::string id,
                      std::string message) {
    if (!conn || conn != ns_connection.get())
        return;
    if (const std::optional<MSN::eachOIM> fetched = inbox.fetched(id, success)) {
        std::int64_t uid = 0;
        if (sender_uid(fetched->from, uid)) {
            post_event("kel/chat/recv_msg", [&](kel::data_t& event) {
                event.set_int("id", uid, 0);
                event.set_string("msg", message.c_str(), 0);
                event.set_int("tag", 0, 0);
                event.set_int("session_id", 0, 0);
                event.set_int("offline", 1, 0);
                event.set_int("time", fetched->receivedTime, 0);
            });
            inbox.shown();
        } else {
            inbox.kept();
        }
    }
    fetch_offline_messages();
}

// A deletion that failed leaves the message on the server; it is listed again at the next
// sign-in and then only deleted.
void cnetwork::gotOIMDeleteConfirmation(MSN::NotificationServerConnection* conn, bool, std::string id) {
    if (!conn || conn != ns_connection.get())
        return;
    inbox.deleted(id);
    fetch_offline_messages();
}

} // namespace mslm
