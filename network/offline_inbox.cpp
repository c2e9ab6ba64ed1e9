/*
 * Keeps the queue of offline messages the server lists and a stage that lets only one of them be
 * fetched or deleted at a time. id_memory bounds the sets of listed and shown ids by dropping the
 * oldest. listed() fills the queue, next() hands out a fetch or remove, and fetched(), shown(),
 * kept() and deleted() move the stage on until it is idle again.
 */
#include "network/offline_inbox.h"

#include <algorithm>

namespace mslm {

void id_memory::add(const std::string& id) {
    // With capacity 0 nothing is kept, and adding a known id does not make it any younger.
    if (capacity_ == 0 || !ids_.insert(id).second)
        return;
    order_.push_back(id);
    // With capacity 2, adding a, b and c leaves b and c.
    if (order_.size() > capacity_) {
        ids_.erase(order_.front());
        order_.pop_front();
    }
}

void id_memory::clear() {
    ids_.clear();
    order_.clear();
}

void offline_inbox::restart() {
    stage_ = stage::idle;
    current_ = MSN::eachOIM();
    waiting_.clear();
    listed_.clear();
}

void offline_inbox::listed(const std::vector<MSN::eachOIM>& messages) {
    for (const MSN::eachOIM& message : messages) {
        // A message skipped because the queue is full is not put in listed_, so a later listing
        // can still bring it in.
        if (message.id.empty() || listed_.contains(message.id) || waiting_.size() >= waiting_capacity)
            continue;
        // The memory of listed ids may have let go of one that still waits or is under way.
        if ((stage_ != stage::idle && current_.id == message.id) ||
            std::any_of(waiting_.begin(), waiting_.end(),
                        [&](const MSN::eachOIM& waiting) { return waiting.id == message.id; }))
            continue;
        listed_.add(message.id);
        // upper_bound puts the new message after every one with an equal time, so waiting times 5,
        // 7, 7 and a new 7 keep their listing order.
        const auto later = std::upper_bound(
            waiting_.begin(), waiting_.end(), message.receivedTime,
            [](std::int64_t time, const MSN::eachOIM& waiting) { return time < waiting.receivedTime; });
        waiting_.insert(later, message);
    }
}

inbox_call offline_inbox::next(const std::function<bool(const std::string& sender)>& can_show) {
    if (stage_ == stage::delete_due) {
        stage_ = stage::deleting;
        return {inbox_call::remove, current_.id};
    }
    if (stage_ != stage::idle)
        return {};
    while (!waiting_.empty()) {
        current_ = std::move(waiting_.front());
        waiting_.pop_front();
        // Shown on an earlier connection, whose deletion did not happen: only deleted now.
        if (shown_.contains(current_.id)) {
            stage_ = stage::deleting;
            return {inbox_call::remove, current_.id};
        }
        // A message passed over here stays in listed_, so it is not asked for again on this
        // connection.
        if (!can_show(current_.from))
            continue;
        stage_ = stage::fetching;
        return {inbox_call::fetch, current_.id};
    }
    current_ = MSN::eachOIM();
    return {};
}

std::optional<MSN::eachOIM> offline_inbox::fetched(const std::string& id, bool success) {
    if (stage_ != stage::fetching || id != current_.id)
        return std::nullopt;
    if (!success) {
        // On failure the id stays in listed_, so the message is not fetched again until restart().
        stage_ = stage::idle;
        return std::nullopt;
    }
    stage_ = stage::fetched;
    return current_;
}

void offline_inbox::shown() {
    if (stage_ != stage::fetched)
        return;
    // The id is recorded before the delete is asked, so if the deletion never happens, a later
    // listing only deletes it.
    shown_.add(current_.id);
    stage_ = stage::delete_due;
}

void offline_inbox::kept() {
    if (stage_ == stage::fetched)
        stage_ = stage::idle;
}

void offline_inbox::deleted(const std::string& id) {
    // An answer that comes while no deletion is under way, or that names another id, is ignored.
    if (stage_ == stage::deleting && id == current_.id)
        stage_ = stage::idle;
}

} // namespace mslm
