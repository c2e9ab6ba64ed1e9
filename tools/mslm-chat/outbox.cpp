/*
 * Matches the plugin's outcome events to texts waiting in a deque. add appends a text; settle
 * removes the single text an event answers and labels it sent, stored or failed; take_all drains
 * the rest in order.
 */
#include "outbox.h"

#include <algorithm>

namespace mslm_chat {

void outbox::add(text t) { waiting_.push_back(std::move(t)); }

std::optional<outbox::outcome> outbox::settle(const field_list& event) {
    const std::string topic = string_field(event, "event").value_or("");
    if (topic != "kel/chat/sent" && topic != "kel/chat/failed")
        return std::nullopt;
    // Missing fields read as 0, so an event without "id" matches only texts whose uid is 0.
    const std::int64_t uid = int_field(event, "id").value_or(0);
    const std::int64_t tag = int_field(event, "tag").value_or(0);
    const std::int64_t session_id = int_field(event, "session_id").value_or(0);
    const auto same_contact = [&](const text& t) { return t.uid == uid; };
    const auto same_conversation = [&](const text& t) {
        return t.uid == uid && (t.tag == tag || (session_id != 0 && t.session_id == session_id));
    };
    auto found = std::find_if(waiting_.begin(), waiting_.end(), same_conversation);
    if (found == waiting_.end())
        found = std::find_if(waiting_.begin(), waiting_.end(), same_contact);
    if (found == waiting_.end())
        return std::nullopt;
    outcome answer;
    if (topic == "kel/chat/failed")
        answer.what = result::failed;
    else
        answer.what = int_field(event, "offline").value_or(0) != 0 ? result::stored : result::sent;
    answer.settled = std::move(*found);
    waiting_.erase(found);
    return answer;
}

std::vector<outbox::text> outbox::take_all() {
    std::vector<text> all(std::make_move_iterator(waiting_.begin()),
                          std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return all;
}

} // namespace mslm_chat
