#pragma once

#include <cstdint>

namespace platform {

// Calendar time in whole seconds since 1970-01-01 UTC, 64 bits wide (_time64).
std::int64_t time64();

// Test seam: while a source is set, time64() answers what it returns. Pass nullptr to go back
// to the system clock. Returns the source that was set before.
using calendar_source = std::int64_t (*)();
calendar_source set_calendar_source(calendar_source source);

} // namespace platform
