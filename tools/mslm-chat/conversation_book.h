#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mslm_chat {

// The conversations this program writes into, and the groups it has seen.
//
// Each contact has a private conversation: a tag this program chose, and the session id of the
// switchboard the contact last talked over in a conversation of the two alone (0 until then), so
// that a reply goes where the contact wrote. A session in which chat events came from more than
// one contact is a group: it gets a number, and a tag of its own for writing into it. The
// contacts in it get new private conversations, so that a text to one of them alone no longer
// lands in the group.
class conversation_book {
public:
    struct target {
        std::int32_t tag = 0;
        std::int32_t session_id = 0;
    };
    struct group {
        int number = 0;
        target where;
        std::vector<std::int64_t> members;  // contact uids, in the order they were first seen
    };
    struct noted {
        const group* in_group = nullptr;  // the group the event came in, if it is one
        bool new_group = false;           // the session became a group with this event
    };
    // Where the last chat event came from: a group, or a contact alone.
    struct origin {
        int group = 0;
        std::int64_t uid = 0;
    };

    // Where a text to the contact alone goes.
    target private_with(std::int64_t uid);
    // A chat event ("kel/chat/recv_msg", "typing", "buzz") from `uid` in `tag`/`session_id`.
    // The group pointer stays valid until the next call.
    noted note(std::int64_t uid, std::int32_t tag, std::int32_t session_id);
    const group* find_group(int number) const;
    std::optional<origin> last() const { return last_; }

private:
    std::int32_t new_tag() { return next_tag_++; }
    target& own(std::int64_t uid);

    std::map<std::int64_t, target> privates_;
    std::map<std::int32_t, std::vector<std::int64_t>> sessions_;  // members seen per session
    std::map<std::int32_t, int> session_groups_;                  // session -> group number
    std::vector<group> groups_;                                   // group N at N - 1
    std::optional<origin> last_;
    std::int32_t next_tag_ = 1;
};

} // namespace mslm_chat
