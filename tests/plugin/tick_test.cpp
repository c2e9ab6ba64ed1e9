#include "platform/tick.h"

#include <gtest/gtest.h>

namespace {

struct tick_case {
    const char* name;
    std::uint32_t now;
    std::uint32_t last;
    std::uint32_t period;
    bool due;
};

const tick_case cases[] = {
    {"not_yet", 199, 0, 200, false},
    {"exactly_due", 200, 0, 200, true},
    {"long_past", 100000, 0, 200, true},
    {"same_tick", 5000, 5000, 200, false},
    // The counter wraps every 49.7 days; the distance is what counts.
    {"across_wrap_not_yet", 0x00000010u, 0xFFFFFFF0u, 200, false},
    {"across_wrap_due", 0x00000010u, 0xFFFFFF00u, 200, true},
    {"large_uptime_first_run", 0xF0000000u, 0, 200, true},
    // A start pushed ahead of now (sign-in delays the first drains) is waited for.
    {"delayed_start_waits", 1000, 1500, 200, false},
    {"delayed_start_still_waits", 1699, 1500, 200, false},
    {"delayed_start_due", 1700, 1500, 200, true},
    {"delayed_start_across_wrap_waits", 0xFFFFFF00u, 0x000002E8u, 500, false},
    {"delayed_start_across_wrap_due", 0x000004DCu, 0x000002E8u, 500, true},
    // A tick far ahead is one from before a wrap, never a reason to stall.
    {"stale_tick_far_ahead_is_due", 0x10, 0x80000000u, 200, true},
};

class TickElapsed : public ::testing::TestWithParam<tick_case> {};

TEST_P(TickElapsed, Decides) {
    const tick_case& c = GetParam();
    EXPECT_EQ(platform::tick_elapsed(c.now, c.last, c.period), c.due);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickElapsed, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TickSource, TheSeamReplacesAndRestoresTheSystemCounter) {
    const auto previous = platform::set_tick_source([]() -> std::uint32_t { return 42; });
    EXPECT_EQ(platform::tick_count(), 42u);
    EXPECT_EQ(platform::set_tick_source(previous)(), 42u);
}

} // namespace
