#include "network/cnetwork.h"

#include "platform/calendar.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace mslm {
namespace {

// What every chat command names: the contact node (the host keeps it alive while the command
// runs; no reference is taken), the conversation's tag and session id.
struct chat_target {
    kel::icontact* user;
    std::int32_t tag;
    std::uint32_t session_id;
};

chat_target target_of(kel::data_t& command) {
    const auto user = static_cast<std::uintptr_t>(command.get_int("user", 0, nullptr));
    return {reinterpret_cast<kel::icontact*>(user), static_cast<std::int32_t>(command.get_int("tag", 0, nullptr)),
            static_cast<std::uint32_t>(command.get_int("session_id", 0, nullptr))};
}

// The contact's host status code; a node without one reads offline.
std::int32_t status_of(kel::icontact& user) {
    return static_cast<std::int32_t>(user.data()->get_int("status", 0, nullptr));
}

} // namespace

// Chat text: to an offline contact as an offline message; else into the conversation, at once
// when its switchboard is ready and nothing waits, otherwise queued behind the waiting items
// with a switchboard requested (at most one request per 10 s, at most 3 for the same waiting
// text). The text is passed on unchanged, in consecutive messages when it is longer than one
// message carries. Text that cannot go anywhere (tag 0 to a contact who is not offline, no
// sign-in name) is given up.
std::int32_t cnetwork::handle_xmsg(kel::data_t& command) {
    const chat_target target = target_of(command);
    const outcome_ref outcome = make_outcome(target.user, target.tag, static_cast<std::int32_t>(target.session_id));
    if (!target.user) {
        report_failed(outcome, false);
        return 0;
    }
    char* chars = nullptr;
    command.get_string(&chars, "msg", "", nullptr);
    const std::string text = host_string::adopt(chars).str();
    host_string name;
    read_contact_name(target.user, name.address());
    if (!reachable(*target.user, name.str())) {
        send_offline(name.str(), text, outcome);
        return 0;
    }
    if (target.tag == 0) {
        report_failed(outcome, false);
        return 0;
    }
    const server_ref server = get_server(target.tag, target.session_id);
    server->last_active = platform::time64();
    if (server_ready(*server) && server->queue.empty()) {
        send_text(*server->switchboard, text, outcome);
        return 0;
    }
    server->queue.push_back(boost::make_shared<MsgInfo>(MsgInfo{MsgInfo::message, text, outcome}));
    mark_pending(server);
    request_if_due(server, name.str());
    return 0;
}

// A typing notice goes out only on a ready switchboard: it is never queued and never asks for
// one. "stat" has no effect.
std::int32_t cnetwork::handle_typi(kel::data_t& command) {
    const chat_target target = target_of(command);
    if (target.tag == 0)
        return 0;
    const server_ref server = get_server(target.tag, target.session_id);
    server->last_active = platform::time64();
    if (server_ready(*server))
        chat_calls->send_typing(*server->switchboard);
    return 0;
}

// A nudge: at once on a ready switchboard; for a reachable contact otherwise one nudge waits (a
// second one is dropped) and a switchboard is requested when due.
std::int32_t cnetwork::handle_buzz(kel::data_t& command) {
    const chat_target target = target_of(command);
    if (!target.user || target.tag == 0)
        return 0;
    host_string name;
    read_contact_name(target.user, name.address());
    const server_ref server = get_server(target.tag, target.session_id);
    server->last_active = platform::time64();
    if (server_ready(*server)) {
        chat_calls->send_nudge(*server->switchboard);
        return 0;
    }
    if (!reachable(*target.user, name.str()))
        return 0;
    const bool waiting = std::any_of(server->queue.begin(), server->queue.end(),
                                     [](const boost::shared_ptr<MsgInfo>& queued) { return queued->kind == MsgInfo::buzz; });
    if (!waiting) {
        server->queue.push_back(boost::make_shared<MsgInfo>(MsgInfo{MsgInfo::buzz, std::string(), nullptr}));
        mark_pending(server);
    }
    request_if_due(server, name.str());
    return 0;
}

// Until the server has answered the session's first status change, and for a short while after
// it (the presence lines follow that answer), a contact the session has not seen online may
// still be online: text to it goes through a switchboard, and an invitation answered "offline"
// sends it as an offline message (and the contact's next text goes as one at once).
bool cnetwork::reachable(kel::icontact& user, const std::string& name) {
    if (status_of(user) != kel::status_offline)
        return true;
    if (answered_offline.count(name) != 0)
        return false;
    return presence_known_at == 0 || platform::time64() < presence_known_at;
}

} // namespace mslm
