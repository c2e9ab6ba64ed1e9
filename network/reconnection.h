#pragma once

#include <cstdint>

namespace mslm {

// Automatic sign-in after a lost connection: the first attempt waits 5 s, each failed attempt
// doubles the wait, up to 5 minutes. A completed sign-in starts over.
inline constexpr std::int64_t first_reconnect_delay = 5;
inline constexpr std::int64_t last_reconnect_delay = 300;

// The wait after `previous` (0 when there was none).
constexpr std::int64_t next_reconnect_delay(std::int64_t previous) {
    if (previous <= 0)
        return first_reconnect_delay;
    return previous >= last_reconnect_delay / 2 ? last_reconnect_delay : previous * 2;
}

} // namespace mslm
