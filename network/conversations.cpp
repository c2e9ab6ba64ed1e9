#include "network/cnetwork.h"

#include "network/message_parts.h"

#include "platform/calendar.h"
#include "platform/tick.h"

#include <boost/make_shared.hpp>

namespace mslm {
namespace {

// A switchboard request younger than this blocks another (seconds).
constexpr std::int64_t request_interval = 10;
// Requests for the same waiting text before it goes out as offline messages.
constexpr int max_requests = 3;
// A conversation without a switchboard idle for longer than this is dropped (seconds).
constexpr std::int64_t idle_limit = 300;
// Periods of the two passes (ticks).
constexpr std::uint32_t pending_pass_period = 100;
constexpr std::uint32_t expiry_pass_period = 60000;

} // namespace

std::uint32_t cnetwork::session_id_of(MSN::SwitchboardServerConnection* switchboard) {
    return sessions.id_of(switchboard);
}

// The first record with the tag (when non-zero) or with the switchboard the session id names
// (when non-zero); else a new record at the end of `servers`, bound to that switchboard only
// when no tag is given.
cnetwork::server_ref cnetwork::get_server(std::int32_t tag, std::uint32_t session_id) {
    MSN::SwitchboardServerConnection* const switchboard = session_id != 0 ? sessions.find(session_id) : nullptr;
    for (const server_ref& server : servers) {
        if ((tag != 0 && server->tag == tag) || (switchboard && server->switchboard == switchboard))
            return server;
    }
    const server_ref server = boost::make_shared<ServerInfo>();
    server->last_active = platform::time64();
    server->switchboard = tag != 0 ? nullptr : switchboard;
    server->tag = tag;
    servers.push_back(server);
    return server;
}

bool cnetwork::server_ready(ServerInfo& server) {
    return server.switchboard &&
           chat_calls->state(*server.switchboard) == MSN::SwitchboardServerConnection::SB_READY;
}

// At most one request per 10 s, whatever became of the last one: a switchboard that closed (or
// is found disconnected) before the contact joined does not make the next one due sooner. A
// bound switchboard that still lives blocks any request.
bool cnetwork::should_request(ServerInfo& server) {
    if (server.switchboard) {
        if (chat_calls->state(*server.switchboard) != MSN::SwitchboardServerConnection::SB_DISCONNECTED)
            return false;
        server.switchboard = nullptr;
    }
    return server.last_request + request_interval <= platform::time64();
}

void cnetwork::request_switchboard(ServerInfo& server) {
    server.last_request = platform::time64();
    if (ns_connection)
        chat_calls->request_switchboard(*ns_connection, server.tag);
}

// The contact cannot be reached through a switchboard once the invitation was answered
// "offline" or 3 requests for the same waiting text brought nobody: what waits goes out as
// offline messages. Otherwise a request is made when due, inviting `invitee` (when given).
void cnetwork::request_if_due(const server_ref& server, const std::string& invitee) {
    if (server->contact_offline)
        return send_waiting_offline(server);
    if (!should_request(*server))
        return;
    if (server->attempts >= max_requests)
        return send_waiting_offline(server);
    if (!invitee.empty())
        server->invitee = invitee;
    ++server->attempts;
    request_switchboard(*server);
}

// Sends the oldest queued item when the switchboard is ready; true when one went out.
bool cnetwork::flush_one(ServerInfo& server) {
    if (!server_ready(server) || server.queue.empty())
        return false;
    const boost::shared_ptr<MsgInfo> item = server.queue.front();
    server.queue.pop_front();
    MSN::SwitchboardServerConnection& switchboard = *server.switchboard;
    switch (item->kind) {
    case MsgInfo::message:
        send_text(switchboard, item->text, item->outcome);
        break;
    case MsgInfo::typing:
        chat_calls->send_typing(switchboard);
        break;
    case MsgInfo::buzz:
        chat_calls->send_nudge(switchboard);
        break;
    }
    return true;
}

// With outcome events on, each part written is remembered until the switchboard acknowledges
// it; a part the library refuses fails the whole text.
void cnetwork::send_text(MSN::SwitchboardServerConnection& switchboard, const std::string& text,
                         const outcome_ref& outcome) {
    for (const std::string& part : message_parts(text)) {
        const int trid = chat_calls->send_message(switchboard, part);
        if (!outcome)
            continue;
        if (trid < 0) {
            report_failed(outcome, false);
        } else {
            ++outcome->unacked;
            unacked[&switchboard].emplace_back(trid, outcome);
        }
    }
}

void cnetwork::mark_pending(const server_ref& server) { ++pending[server]; }

void cnetwork::unmark_pending(const server_ref& server) {
    const auto entry = pending.find(server);
    if (entry != pending.end() && --entry->second == 0)
        pending.erase(entry);
}

// Items that still wait for a switchboard (the one asked for never came, failed before the
// contact joined, or went with a lost sign-in) ask for a new one here, paced like the host's own
// requests and counted with them, rather than waiting for the host to write again.
void cnetwork::retry_switchboard(const server_ref& server) {
    if (server->tag != 0 && !server->invitee.empty())
        request_if_due(server, std::string());
}

// The conversation's waiting text goes out as offline messages, oldest first, as text written
// to an offline contact does; waiting typing notices and nudges are dropped. The record stays
// for the host's next command, its request pacing unchanged.
void cnetwork::send_waiting_offline(const server_ref& server) {
    std::deque<boost::shared_ptr<MsgInfo>> waiting;
    waiting.swap(server->queue);
    pending.erase(server);
    server->attempts = 0;
    server->contact_offline = false;
    for (const boost::shared_ptr<MsgInfo>& item : waiting)
        if (item->kind == MsgInfo::message)
            send_offline(server->invitee, item->text, item->outcome);
}

// At sign-in completion: requests made on an earlier connection are void, and conversations
// with waiting items start their idle time and their count of requests anew, so the first pass
// asks for their switchboards. This session does not know the contacts' presence yet, and the
// offline messages that failed before go out again.
void cnetwork::resume_conversations() {
    const std::int64_t now = platform::time64();
    for (const auto& entry : pending) {
        entry.first->last_request = 0;
        entry.first->last_active = now;
        entry.first->attempts = 0;
        entry.first->contact_offline = false;
    }
    presence_known_at = 0;
    answered_offline.clear();
    resend_offline_messages();
}

// At most one queued item per conversation every 100 ms, while signed in.
void cnetwork::pending_pass() {
    if (!ready)
        return;
    const std::uint32_t now = platform::tick_count();
    if (!platform::tick_elapsed(now, pending_pass_time, pending_pass_period))
        return;
    pending_pass_time = now;
    for (auto entry = pending.begin(); entry != pending.end();) {
        if (entry->first->queue.empty()) {
            entry = pending.erase(entry);
            continue;
        }
        if (flush_one(*entry->first)) {
            if (--entry->second == 0) {
                entry = pending.erase(entry);
                continue;
            }
            ++entry;
        } else {
            // May end the entry: what waits goes out as offline messages.
            const server_ref server = (entry++)->first;
            retry_switchboard(server);
        }
    }
}

// Once a minute, signed in or not: conversations without a switchboard that have had no command
// from the host (nor a message from the contact) for more than 300 s go, with their queued
// items. While a lost sign-in is being restored, waiting items are kept: they go out once it is
// back.
void cnetwork::expiry_pass() {
    const std::uint32_t now = platform::tick_count();
    if (!platform::tick_elapsed(now, expiry_pass_time, expiry_pass_period))
        return;
    expiry_pass_time = now;
    const std::int64_t seconds = platform::time64();
    const bool restoring = !ready && (reconnect_time != 0 || reconnecting);
    for (auto server = servers.begin(); server != servers.end();) {
        const bool keep = restoring && pending.count(*server) != 0;
        if (!keep && !(*server)->switchboard && (*server)->last_active + idle_limit < seconds) {
            const server_ref dropped = *server;
            pending.erase(dropped);
            server = servers.erase(server);
            for (const boost::shared_ptr<MsgInfo>& item : dropped->queue)
                report_failed(item->outcome, false);
        } else {
            ++server;
        }
    }
}

} // namespace mslm
