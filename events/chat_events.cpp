#include "network/cnetwork.h"

#include "platform/calendar.h"

// Conversations as the library reports them: the switchboards we asked for and those the
// contacts opened, who joins, and the messages, typing notices and nudges that arrive.

namespace mslm {

// A switchboard we asked for has accepted us: invite the conversation's invitee. A name the
// library rejects (a record made anew here has none) closes the switchboard instead; the
// library then reports no gotNewConnection for it. A switchboard's arrival is no activity of the
// host's: the conversation's idle time runs on.
void cnetwork::gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) {
    const std::int32_t value = tag_value(tag);
    if (!conn || value == 0)
        return;
    const server_ref server = get_server(value, session_id_of(conn));
    MSN::Passport invitee;
    try {
        invitee = MSN::Passport(server->invitee);
    } catch (const MSN::InvalidPassport&) {
        chat_calls->close(*conn);
        return;
    }
    chat_calls->invite(*conn, invitee);
}

// gotNewConnection for a switchboard: bind it to its conversation, found by the tag it was
// requested with; one the contact opened (stored tag 0) gets a new record with tag 0.
void cnetwork::switchboard_connected(MSN::SwitchboardServerConnection* switchboard) {
    const server_ref server = get_server(tag_value(switchboard->auth.tag), session_id_of(switchboard));
    server->switchboard = switchboard;
}

// Someone joined (each participant, also those already present when we answered): the oldest
// queued item goes out; the rest follow one per pending pass. The request is answered: the next
// one may be made at once, and the count of requests starts anew. The stored tag is used once,
// so a later participant finds the record by its switchboard.
void cnetwork::buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport, std::string, int) {
    if (!conn)
        return;
    const std::int32_t tag = tag_value(conn->auth.tag);
    if (tag != 0)
        conn->auth.tag = nullptr;
    const server_ref server = get_server(tag, session_id_of(conn));
    server->last_request = 0;
    server->attempts = 0;
    server->contact_offline = false;
    if (flush_one(*server))
        unmark_pending(server);
}

// closingConnection for a switchboard: its conversation keeps its record and queue and waits for
// a new switchboard; the switchboard's session id is no longer live. Text written to it and not
// acknowledged is not sent again. When the invitation was answered "offline" (217), what waits
// goes out as offline messages on the next pending pass.
void cnetwork::switchboard_closing(MSN::SwitchboardServerConnection* switchboard) {
    constexpr int contact_offline_error = 217;
    for (const server_ref& server : servers) {
        if (server->switchboard == switchboard) {
            server->switchboard = nullptr;
            if (!server->queue.empty() && chat_calls->invitation_error(*switchboard) == contact_offline_error) {
                server->contact_offline = true;
                answered_offline.insert(server->invitee);
            }
            break;
        }
    }
    text_lost(switchboard);
    sessions.forget(switchboard);
}

bool cnetwork::sender_uid(const std::string& sender, std::int64_t& uid) {
    kel::icontact* found = find_contact(sender.c_str());
    if (!found)
        return false;
    const owned_ref<kel::icontact> node(found);
    uid = node->data()->get_int("uid", 0, nullptr);
    return true;
}

// The chat events name the sender by its node's "uid" and the conversation by the record's tag
// and the switchboard's session id; senders without a contact node are ignored.
void cnetwork::gotInstantMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string,
                                 MSN::Message* msg) {
    std::int64_t uid = 0;
    if (!conn || !msg || !sender_uid(buddy, uid))
        return;
    const std::string body = msg->getBody();
    const std::uint32_t session_id = session_id_of(conn);
    const server_ref server = get_server(0, session_id);
    server->last_active = platform::time64();
    post_event("kel/chat/recv_msg", [&](kel::data_t& event) {
        event.set_int("id", uid, 0);
        event.set_string("msg", body.c_str(), 0);
        event.set_int("tag", server->tag, 0);
        event.set_int("session_id", static_cast<std::int32_t>(session_id), 0);
    });
}

// Typing notices are no activity: the record's last_active stays.
void cnetwork::buddyTyping(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string) {
    std::int64_t uid = 0;
    if (!conn || !sender_uid(buddy, uid))
        return;
    const std::uint32_t session_id = session_id_of(conn);
    const server_ref server = get_server(0, session_id);
    post_event("kel/chat/typing", [&](kel::data_t& event) {
        event.set_int("id", uid, 0);
        event.set_int("stat", 1, 0);
        event.set_int("tag", server->tag, 0);
        event.set_int("session_id", static_cast<std::int32_t>(session_id), 0);
    });
}

void cnetwork::gotNudge(MSN::SwitchboardServerConnection* conn, MSN::Passport username) {
    std::int64_t uid = 0;
    if (!conn || !sender_uid(username, uid))
        return;
    const std::uint32_t session_id = session_id_of(conn);
    const server_ref server = get_server(0, session_id);
    server->last_active = platform::time64();
    post_event("kel/chat/buzz", [&](kel::data_t& event) {
        event.set_int("id", uid, 0);
        event.set_int("tag", server->tag, 0);
        event.set_int("session_id", static_cast<std::int32_t>(session_id), 0);
    });
}

} // namespace mslm
