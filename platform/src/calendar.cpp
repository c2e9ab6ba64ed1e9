/*
 * Answers calendar time from a replaceable source: time64 loads the atomic override on each call
 * and falls back to system_time64 when none is set.
 */
#include "platform/calendar.h"

#include <atomic>

namespace platform {

std::int64_t system_time64();

namespace {
std::atomic<calendar_source> calendar_override{nullptr};
}

std::int64_t time64() {
    const calendar_source source = calendar_override.load();
    return source ? source() : system_time64();
}

calendar_source set_calendar_source(calendar_source source) {
    // Swaps atomically and hands back the previous source, so a test can put it back afterwards.
    return calendar_override.exchange(source);
}

} // namespace platform
