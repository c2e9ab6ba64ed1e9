/*
 * Replaces the platform tick and calendar sources with values the test sets, and restores the
 * earlier sources on destruction. The values sit in static atomics because the installed lambdas
 * capture nothing. So every live fake_clock shares one tick and one second count, and the worker
 * thread reads whatever the test writes.
 */
#pragma once

#include "platform/calendar.h"
#include "platform/tick.h"

#include <atomic>
#include <cstdint>

// Drives the platform tick count and calendar clock from the test while it lives.
class fake_clock {
public:
    fake_clock() {
        tick_ = 0;
        seconds_ = 0;
        previous_tick_ = platform::set_tick_source([] { return tick_.load(); });
        previous_calendar_ = platform::set_calendar_source([] { return seconds_.load(); });
    }
    ~fake_clock() {
        platform::set_tick_source(previous_tick_);
        platform::set_calendar_source(previous_calendar_);
    }
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    void set_tick(std::uint32_t tick) { tick_ = tick; }
    void advance(std::uint32_t ms) { tick_ += ms; }  // wraps like the real counter
    std::uint32_t tick() const { return tick_; }
    void set_seconds(std::int64_t seconds) { seconds_ = seconds; }

private:
    static inline std::atomic<std::uint32_t> tick_{0};
    static inline std::atomic<std::int64_t> seconds_{0};
    platform::tick_source previous_tick_;
    platform::calendar_source previous_calendar_;
};
