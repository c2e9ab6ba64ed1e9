#pragma once

#include <cstdint>

namespace platform {

// The 32-bit millisecond uptime counter (GetTickCount). It wraps every 49.7 days.
std::uint32_t tick_count();

// Test seam: while a source is set, tick_count() answers what it returns. Pass nullptr to go
// back to the system counter. Returns the source that was set before.
using tick_source = std::uint32_t (*)();
tick_source set_tick_source(tick_source source);

// The largest distance by which a "last run" tick may lie ahead of the current tick and still be
// taken as a deliberately delayed start: sign-in completion pushes the last-run ticks up to 1 s
// ahead. (A pass that has never run, last-run tick 0, therefore waits up to this long when the
// counter is within that distance of its wrap.)
constexpr std::uint32_t max_tick_lead = 1000;

// True when `period` ms have passed since the tick `last`. The arithmetic is modulo 2^32, so the
// answer stays right across the wrap of the counter. A `last` at most max_tick_lead ms ahead of
// `now` counts as not yet due; anything else ahead is a tick from before a wrap and is due.
bool tick_elapsed(std::uint32_t now, std::uint32_t last, std::uint32_t period);

} // namespace platform
