/*
 * The Linux system tick: monotonic-clock milliseconds cut to 32 bits, so it wraps about every 49.7
 * days.
 */
#include "platform/tick.h"

#include <time.h>

namespace platform {

std::uint32_t system_tick_count() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

} // namespace platform
