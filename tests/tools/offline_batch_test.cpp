#include "offline_batch.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::offline_batch;
using namespace std::chrono_literals;
using lines = std::vector<std::string>;

TEST(OfflineBatch, MessagesFetchedTogetherAreShownInTheOrderTheServerGotThem) {
    const offline_batch::clock::time_point start{};
    offline_batch batch;
    batch.add(300, "third", start);
    batch.add(100, "first", start + 100ms);
    batch.add(200, "second (a)", start + 200ms);
    batch.add(200, "second (b)", start + 300ms);  // same time: arrival order
    // Held while more may come: the quiet period counts from the last arrival.
    EXPECT_EQ(batch.take_due(start + 700ms), lines{});
    EXPECT_EQ(batch.take_due(start + 800ms),
              (lines{"first", "second (a)", "second (b)", "third"}));
    EXPECT_TRUE(batch.empty());

    // A later batch stands on its own.
    batch.add(50, "older, but fetched later", start + 5s);
    EXPECT_EQ(batch.take_due(start + 5s + 499ms), lines{});
    EXPECT_EQ(batch.take_due(start + 5s + 500ms), lines{"older, but fetched later"});
    EXPECT_EQ(batch.take_due(start + 10s), lines{});
}

TEST(OfflineBatch, TakeAllDoesNotWait) {
    offline_batch batch;
    const offline_batch::clock::time_point now{};
    batch.add(9, "b", now);
    batch.add(1, "a", now);
    EXPECT_EQ(batch.take_all(), (lines{"a", "b"}));
    EXPECT_EQ(batch.take_all(), lines{});
}

} // namespace
