/*
 * Checks the mappings between host status codes and the protocol's buddy statuses in both
 * directions, and the reconnection back-off. The mappings are many-to-one, so they are not
 * inverses: idle and away-like statuses fold to host code 2, be-right-back joins busy at 3, and
 * unknown values on either side fall back to available.
 */
#include "network/reconnection.h"
#include "network/status_codes.h"

#include "host/network.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Offline and invisible both ask for hidden; codes the host does not define ask for available.
TEST(StatusCodes, HostToProtocol) {
    const std::vector<std::pair<std::int32_t, MSN::BuddyStatus>> rows = {
        {0, MSN::STATUS_INVISIBLE}, {1, MSN::STATUS_AVAILABLE}, {2, MSN::STATUS_AWAY},
        {3, MSN::STATUS_BUSY},      {4, MSN::STATUS_INVISIBLE}, {5, MSN::STATUS_AVAILABLE},
        {7, MSN::STATUS_AVAILABLE}, {-1, MSN::STATUS_AVAILABLE}};
    for (const auto& [host, msn] : rows)
        EXPECT_EQ(mslm::to_msn_status(host), msn) << host;
}

TEST(StatusCodes, ProtocolToHost) {
    const std::vector<std::pair<MSN::BuddyStatus, std::int32_t>> rows = {
        {MSN::STATUS_AVAILABLE, 1},   {MSN::STATUS_BUSY, 3},       {MSN::STATUS_IDLE, 2},
        {MSN::STATUS_BERIGHTBACK, 3}, {MSN::STATUS_AWAY, 2},       {MSN::STATUS_ONTHEPHONE, 2},
        {MSN::STATUS_OUTTOLUNCH, 2},  {MSN::STATUS_INVISIBLE, 4},  {static_cast<MSN::BuddyStatus>(42), 1}};
    for (const auto& [msn, host] : rows)
        EXPECT_EQ(mslm::to_host_status(msn), host) << msn;
}

// Starting from 0, the delay begins at 5 seconds and doubles each time; 160 doubled would be 320,
// so it is capped at 300 and stays there.
TEST(Reconnection, WaitDoublesFromFiveSecondsToFiveMinutes) {
    std::vector<std::int64_t> waits;
    std::int64_t wait = 0;
    for (int attempt = 0; attempt < 9; ++attempt)
        waits.push_back(wait = mslm::next_reconnect_delay(wait));
    EXPECT_EQ(waits, (std::vector<std::int64_t>{5, 10, 20, 40, 80, 160, 300, 300, 300}));
}

} // namespace
