#include "network/cnetwork.h"

#include "network/commands.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

// Outcome events, posted only when the setting asks for them: "kel/chat/sent" once a text has
// been acknowledged by its switchboard (every part of a long one) or stored by the offline-message
// service, "kel/chat/failed" once it is given up. Each names the contact by its node's "uid" and
// the conversation by the "tag" and "session_id" the host gave with the text; "offline" says
// whether it went (or was last tried) as an offline message. Every text gets exactly one.

namespace mslm {

cnetwork::outcome_ref cnetwork::make_outcome(kel::icontact* user, std::int32_t tag, std::int32_t session_id) {
    if (!settings.outcome_events)
        return {};
    const outcome_ref outcome = boost::make_shared<text_outcome>();
    outcome->uid = user ? user->data()->get_int("uid", 0, nullptr) : 0;
    outcome->tag = tag;
    outcome->session_id = session_id;
    return outcome;
}

namespace {

void fill_outcome(kel::data_t& event, std::int64_t uid, std::int32_t tag, std::int32_t session_id, bool offline) {
    event.set_int("id", uid, 0);
    event.set_int("tag", tag, 0);
    event.set_int("session_id", session_id, 0);
    event.set_int("offline", offline ? 1 : 0, 0);
}

} // namespace

void cnetwork::report_sent(const outcome_ref& outcome, bool offline) {
    if (!outcome || outcome->reported || outcomes_closed)
        return;
    outcome->reported = true;
    post_event("kel/chat/sent", [&](kel::data_t& event) {
        fill_outcome(event, outcome->uid, outcome->tag, outcome->session_id, offline);
    });
}

void cnetwork::report_failed(const outcome_ref& outcome, bool offline) {
    if (!outcome || outcome->reported || outcomes_closed)
        return;
    outcome->reported = true;
    post_event("kel/chat/failed", [&](kel::data_t& event) {
        fill_outcome(event, outcome->uid, outcome->tag, outcome->session_id, offline);
    });
}

// The switchboard acknowledged one part; the text is sent once every part is.
void cnetwork::text_acknowledged(MSN::SwitchboardServerConnection* switchboard, int trid) {
    const auto found = unacked.find(switchboard);
    if (found == unacked.end())
        return;
    auto& written = found->second;
    const auto part = std::find_if(written.begin(), written.end(),
                                   [trid](const std::pair<int, outcome_ref>& entry) { return entry.first == trid; });
    if (part == written.end())
        return;
    const outcome_ref outcome = part->second;
    written.erase(part);
    if (written.empty())
        unacked.erase(found);
    if (--outcome->unacked == 0)
        report_sent(outcome, false);
}

// The switchboard refused a message without naming it: replies come in the order of the
// messages, so it is the oldest one not yet answered.
void cnetwork::text_refused(MSN::SwitchboardServerConnection* switchboard) {
    const auto found = unacked.find(switchboard);
    if (found == unacked.end())
        return;
    const outcome_ref outcome = found->second.front().second;
    found->second.pop_front();
    if (found->second.empty())
        unacked.erase(found);
    report_failed(outcome, false);
}

// The switchboard closed: what it has not acknowledged is given up (it is not sent again).
void cnetwork::text_lost(MSN::SwitchboardServerConnection* switchboard) {
    const auto found = unacked.find(switchboard);
    if (found == unacked.end())
        return;
    const std::deque<std::pair<int, outcome_ref>> written = std::move(found->second);
    unacked.erase(found);
    for (const auto& entry : written)
        report_failed(entry.second, false);
}

// The final release, after the worker has ended: text that never went out is given up (text
// written and not acknowledged, offline messages not stored, text waiting in conversations, then
// the chat commands never run). Nothing is reported after this.
void cnetwork::abandon_chat() {
    if (settings.outcome_events) {
        std::vector<std::pair<outcome_ref, bool>> lost;
        for (const auto& switchboard : unacked)
            for (const auto& entry : switchboard.second)
                lost.emplace_back(entry.second, false);
        for (const auto& message : offline_in_flight)
            lost.emplace_back(message.second.outcome, true);
        for (const offline_message& message : offline_to_resend)
            lost.emplace_back(message.outcome, true);
        for (const server_ref& server : servers)
            for (const boost::shared_ptr<MsgInfo>& item : server->queue)
                lost.emplace_back(item->outcome, false);
        {
            std::lock_guard<platform::critical_section> guard(queue_lock);
            for (kel::data_t* command : queues[chat_queue]) {
                if (static_cast<std::uint32_t>(command->get_int("cmd", 0, nullptr)) != cmd_xmsg)
                    continue;
                const auto user = static_cast<std::uintptr_t>(command->get_int("user", 0, nullptr));
                lost.emplace_back(make_outcome(reinterpret_cast<kel::icontact*>(user),
                                               static_cast<std::int32_t>(command->get_int("tag", 0, nullptr)),
                                               static_cast<std::int32_t>(command->get_int("session_id", 0, nullptr))),
                                  false);
            }
        }
        for (const auto& entry : lost)
            report_failed(entry.first, entry.second);
    }
    outcomes_closed = true;
}

} // namespace mslm
