/*
 * Millisecond tick counts with a swappable source: an installed tick_source replaces the system
 * count, and tick_elapsed compares two counts modulo 2^32.
 */
#include "platform/tick.h"

#include <atomic>

namespace platform {

std::uint32_t system_tick_count();

namespace {
std::atomic<tick_source> tick_override{nullptr};
}

std::uint32_t tick_count() {
    const tick_source source = tick_override.load();
    return source ? source() : system_tick_count();
}

tick_source set_tick_source(tick_source source) { return tick_override.exchange(source); }

bool tick_elapsed(std::uint32_t now, std::uint32_t last, std::uint32_t period) {
    const std::uint32_t ahead = last - now;
    // A last lying within max_tick_lead ahead of now (now 100, last 105: ahead 5) counts as not
    // yet elapsed, not as a wrap.
    if (ahead != 0 && ahead <= max_tick_lead)
        return false;
    return static_cast<std::uint32_t>(now - last) >= period;
}

} // namespace platform
