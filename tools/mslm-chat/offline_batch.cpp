/*
 * Holds offline messages until arrivals pause for `quiet`, then hands back their lines sorted by
 * server time. add stamps the latest arrival, take_due compares `now` with that stamp, and
 * take_all sorts and empties the store.
 */
#include "offline_batch.h"

#include <algorithm>

namespace mslm_chat {

void offline_batch::add(std::int64_t received, std::string line, clock::time_point now) {
    held_.push_back({received, std::move(line)});
    last_ = now;
}

std::vector<std::string> offline_batch::take_due(clock::time_point now) {
    if (held_.empty() || now - last_ < quiet)
        return {};
    return take_all();
}

std::vector<std::string> offline_batch::take_all() {
    std::stable_sort(held_.begin(), held_.end(), [](const message& a, const message& b) {
        return a.received < b.received;
    });
    std::vector<std::string> lines;
    for (message& m : held_)
        lines.push_back(std::move(m.line));
    held_.clear();
    return lines;
}

} // namespace mslm_chat
