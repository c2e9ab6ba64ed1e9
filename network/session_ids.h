#pragma once

#include <msn/switchboardserver.h>

#include <cstdint>
#include <map>

namespace mslm {

// The "session_id" of each live switchboard: a non-zero 32-bit number that no other live
// switchboard has, and that is not given again while the counter has fresh numbers, so that a
// conversation the host still names after its switchboard closed never reaches a later one
// (a connection's address may be reused by the next switchboard, and does not fit 32 bits).
class session_ids {
public:
    // The switchboard's id, given on first use; 0 for none.
    std::uint32_t id_of(MSN::SwitchboardServerConnection* switchboard);
    // The live switchboard with this id, or null.
    MSN::SwitchboardServerConnection* find(std::uint32_t id) const;
    // The switchboard has closed: its id is no longer live.
    void forget(MSN::SwitchboardServerConnection* switchboard);

    // Tests: the number given last (the next id follows it).
    void set_last(std::uint32_t last) { last_ = last; }

private:
    std::map<MSN::SwitchboardServerConnection*, std::uint32_t> ids_;
    std::map<std::uint32_t, MSN::SwitchboardServerConnection*> switchboards_;
    std::uint32_t last_ = 0;
};

} // namespace mslm
