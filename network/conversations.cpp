#include "network/cnetwork.h"

#include "network/message_parts.h"

#include "platform/calendar.h"
#include "platform/tick.h"

#include <boost/make_shared.hpp>

namespace mslm {
namespace {

// A switchboard request younger than this blocks another (seconds).
constexpr std::int64_t request_interval = 10;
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
    if (!server.switchboard)
        return false;
    server.last_request = 0;
    return chat_calls->state(*server.switchboard) == MSN::SwitchboardServerConnection::SB_READY;
}

bool cnetwork::should_request(ServerInfo& server) {
    if (!server.switchboard)
        return server.last_request + request_interval <= platform::time64();
    if (chat_calls->state(*server.switchboard) == MSN::SwitchboardServerConnection::SB_DISCONNECTED) {
        server.switchboard = nullptr;
        return true;
    }
    return false;
}

void cnetwork::request_switchboard(ServerInfo& server) {
    server.last_request = platform::time64();
    if (ns_connection)
        chat_calls->request_switchboard(*ns_connection, server.tag);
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
        send_text(switchboard, item->text);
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

void cnetwork::send_text(MSN::SwitchboardServerConnection& switchboard, const std::string& text) {
    for (const std::string& part : message_parts(text))
        chat_calls->send_message(switchboard, part);
}

void cnetwork::mark_pending(const server_ref& server) { ++pending[server]; }

void cnetwork::unmark_pending(const server_ref& server) {
    const auto entry = pending.find(server);
    if (entry != pending.end() && --entry->second == 0)
        pending.erase(entry);
}

// Items that still wait for a switchboard (the one asked for never came, failed before the
// contact joined, or went with a lost sign-in) ask for a new one here, paced like the host's own
// requests, rather than waiting for the host to write again and expiring unsent meanwhile.
void cnetwork::retry_switchboard(ServerInfo& server) {
    if (server.tag != 0 && !server.invitee.empty() && should_request(server))
        request_switchboard(server);
}

// At sign-in completion: requests made on an earlier connection are void, and conversations
// with waiting items start their idle time anew, so the first pass asks for their switchboards.
void cnetwork::resume_conversations() {
    const std::int64_t now = platform::time64();
    for (const auto& entry : pending) {
        entry.first->last_request = 0;
        entry.first->last_active = now;
    }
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
        if (flush_one(*entry->first)) {
            if (--entry->second == 0) {
                entry = pending.erase(entry);
                continue;
            }
        } else {
            retry_switchboard(*entry->first);
        }
        ++entry;
    }
}

// Once a minute, signed in or not: conversations without a switchboard that have been idle for
// more than 300 s go, with their queued items. While a lost sign-in is being restored, waiting
// items are kept: they go out once it is back.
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
            pending.erase(*server);
            server = servers.erase(server);
        } else {
            ++server;
        }
    }
}

} // namespace mslm
