/*
 * Keeps the maps that route texts. own creates a contact's private target with a fresh tag on
 * first use. note updates sessions, groups and the last origin from each chat event, and
 * find_group maps a user-visible number to its group.
 */
#include "conversation_book.h"

#include <algorithm>

namespace mslm_chat {

conversation_book::target& conversation_book::own(std::int64_t uid) {
    auto found = privates_.find(uid);
    if (found == privates_.end())
        found = privates_.emplace(uid, target{new_tag(), 0}).first;
    return found->second;
}

conversation_book::target conversation_book::private_with(std::int64_t uid) { return own(uid); }

conversation_book::noted conversation_book::note(std::int64_t uid, std::int32_t tag,
                                                 std::int32_t session_id) {
    noted result;
    // With session id 0, only the last origin is recorded; no session or group state changes.
    if (session_id == 0) {
        last_ = origin{0, uid};
        return result;
    }
    std::vector<std::int64_t>& members = sessions_[session_id];
    if (std::find(members.begin(), members.end(), uid) == members.end())
        members.push_back(uid);

    // With one member so far the session is a private conversation. Its session id is adopted only
    // when the event's tag is 0 or matches the tag this program gave the contact.
    if (members.size() < 2) {
        target& mine = own(uid);
        if (tag == 0 || tag == mine.tag)
            mine.session_id = session_id;
        last_ = origin{0, uid};
        return result;
    }

    auto known = session_groups_.find(session_id);
    if (known == session_groups_.end()) {
        group made;
        // Numbers follow creation order from 1, so group N sits at groups_[N - 1] and find_group
        // can index directly; for example, the third session to gain a second member becomes group
        // 3.
        made.number = static_cast<int>(groups_.size()) + 1;
        made.where = target{new_tag(), session_id};
        groups_.push_back(made);
        known = session_groups_.emplace(session_id, made.number).first;
        result.new_group = true;
    }
    group& in = groups_[static_cast<std::size_t>(known->second - 1)];
    // The member list is copied from sessions_ on every event, so a later member joining shows up
    // in the group.
    in.members = members;
    // A member's private conversation that is this session, or that this program opened with
    // the tag the group now carries, starts anew.
    for (const std::int64_t member : members) {
        target& alone = own(member);
        if (alone.session_id == session_id || (tag != 0 && alone.tag == tag))
            alone = target{new_tag(), 0};
    }
    result.in_group = &in;
    last_ = origin{in.number, uid};
    return result;
}

const conversation_book::group* conversation_book::find_group(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > groups_.size())
        return nullptr;
    return &groups_[static_cast<std::size_t>(number - 1)];
}

} // namespace mslm_chat
