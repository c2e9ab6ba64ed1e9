#pragma once

#include <msn/util.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mslm {

// A set of message ids that holds at most `capacity` of them: once full, the id added first
// makes room for the next.
class id_memory {
public:
    explicit id_memory(std::size_t capacity) : capacity_(capacity) {}

    bool contains(const std::string& id) const { return ids_.count(id) != 0; }
    void add(const std::string& id);
    void clear();
    std::size_t size() const { return ids_.size(); }

private:
    std::size_t capacity_;
    std::set<std::string> ids_;
    std::deque<std::string> order_;  // oldest first
};

// The next request about the offline messages waiting on the server.
struct inbox_call {
    enum kind_t { none, fetch, remove };
    kind_t kind = none;
    std::string id;
};

// Which offline messages waiting on the server to fetch, show and delete, one at a time and
// oldest first by the time the server received them. Pure state: the network object makes the
// calls and posts the events.
//
// A message goes: listed -> fetched -> shown (its event posted) -> deleted. One whose sender
// cannot be shown, whose fetch fails, or that is still on its way when the connection ends is
// left on the server and not asked for again on this connection, however often the server lists
// it; the next connection tries it again. Messages shown once are remembered for the life of the
// object: listed again (their deletion did not happen), they are only deleted.
class offline_inbox {
public:
    // How many ids each memory holds, and how many messages may wait at once; what does not fit
    // is left for the next connection.
    static constexpr std::size_t shown_capacity = 1024;
    static constexpr std::size_t listed_capacity = 1024;
    static constexpr std::size_t waiting_capacity = 256;

    // A new connection: what was listed, waits or is under way on the last one is forgotten; the
    // messages already shown are still known.
    void restart();

    // The server lists these messages as waiting (all of them or some): the ones not yet listed
    // on this connection join the queue in received-time order (0, unknown, counts as oldest;
    // equal times keep the listing's order).
    void listed(const std::vector<MSN::eachOIM>& messages);

    // The next request to make, or none while one is under way or nothing waits. `can_show`
    // tells whether a sender can be shown; the messages of one that cannot are left on the
    // server and passed over.
    inbox_call next(const std::function<bool(const std::string& sender)>& can_show);

    // The answer to the fetch under way: on success the message to show, which then waits for
    // shown() or kept(); nothing on failure or for an answer about another id.
    std::optional<MSN::eachOIM> fetched(const std::string& id, bool success);
    // Its event has been posted: it is remembered as shown and may be deleted.
    void shown();
    // It was not shown: it stays on the server.
    void kept();
    // The answer to the deletion under way, whatever its outcome.
    void deleted(const std::string& id);

    // Whether a message is remembered as shown.
    bool was_shown(const std::string& id) const { return shown_.contains(id); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    enum class stage { idle, fetching, fetched, delete_due, deleting };

    stage stage_ = stage::idle;
    MSN::eachOIM current_;
    std::deque<MSN::eachOIM> waiting_;  // oldest first
    id_memory listed_{listed_capacity};
    id_memory shown_{shown_capacity};
};

} // namespace mslm
