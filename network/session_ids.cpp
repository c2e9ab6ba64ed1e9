/*
 * Two maps kept in step give each switchboard's id and each id's switchboard, and forget() removes
 * the pair from both.
 */
#include "network/session_ids.h"

namespace mslm {

std::uint32_t session_ids::id_of(MSN::SwitchboardServerConnection* switchboard) {
    if (!switchboard)
        return 0;
    const auto known = ids_.find(switchboard);
    if (known != ids_.end())
        return known->second;
    do
        ++last_;
    while (last_ == 0 || switchboards_.count(last_) != 0);
    ids_.emplace(switchboard, last_);
    switchboards_.emplace(last_, switchboard);
    return last_;
}

MSN::SwitchboardServerConnection* session_ids::find(std::uint32_t id) const {
    const auto found = switchboards_.find(id);
    return found == switchboards_.end() ? nullptr : found->second;
}

// The counter is not wound back, so a forgotten id is not given again until the counter wraps.
void session_ids::forget(MSN::SwitchboardServerConnection* switchboard) {
    const auto known = ids_.find(switchboard);
    if (known == ids_.end())
        return;
    switchboards_.erase(known->second);
    ids_.erase(known);
}

} // namespace mslm
