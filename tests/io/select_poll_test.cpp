// select_poll, called the way the worker calls it: through the process-wide poll function.
#include "platform/socket_api.h"
#include "test_sockets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

namespace ev = platform::poll_events;
using io_test::socket_pair;

class SelectPoll : public ::testing::Test {
protected:
    // Installing select_poll here means poll() below reaches it through chosen_poll_function,
    // exactly as the worker does. TearDown restores the previous function.
    void SetUp() override { saved_ = platform::poll_function.exchange(&platform::select_poll); }
    void TearDown() override { platform::poll_function.store(saved_); }

    int poll(int timeout_ms = 0) {
        return platform::chosen_poll_function()(records.data(), records.size(), timeout_ms);
    }
    socket_pair& add(short events) {
        pairs_.push_back(std::make_unique<socket_pair>());
        // revents starts as POLLNVAL, so a 0 in the results shows that select_poll overwrote that
        // record too.
        records.push_back(platform::poll_record{pairs_.back()->ours(), events, POLLNVAL});
        return *pairs_.back();
    }

    std::vector<platform::poll_record> records;

private:
    platform::poll_fn saved_ = nullptr;
    std::vector<std::unique_ptr<socket_pair>> pairs_;
};

TEST_F(SelectPoll, ReportsReadingAndWritingOnly) {
    add(ev::read_interest).send_from_peer("x");
    add(ev::read_interest);
    add(ev::write_interest);
    add(ev::read_interest).close_peer();
    add(0).send_from_peer("x");

    // Three records report an event: 0, 2 and 3. Record 4 asked for nothing, so its waiting byte
    // is not reported, and record 1 has nothing pending.
    EXPECT_EQ(poll(), 3);
    EXPECT_EQ(records[0].revents, ev::readable);
    EXPECT_EQ(records[1].revents, 0);
    EXPECT_EQ(records[2].revents, ev::writable);
    EXPECT_EQ(records[3].revents, ev::readable);  // a closed peer shows as readable, never as hang-up
    EXPECT_EQ(records[4].revents, 0);
}

TEST_F(SelectPoll, WaitsForTheTimeoutWhenNothingIsReady) {
    add(ev::read_interest);
    EXPECT_EQ(poll(20), 0);
    EXPECT_EQ(records[0].revents, 0);
}

TEST_F(SelectPoll, WatchesAtMost64SocketsPerDirection) {
    for (int i = 0; i < platform::select_poll_limit + 1; ++i)
        add(ev::read_interest).send_from_peer("x");
    add(ev::write_interest);

    // Reads and writes are limited separately. The first select_poll_limit readers are watched and
    // the extra reader gets 0, but the writer still fits in the write set. The count is limit
    // readers plus one writer, that is limit + 1.
    EXPECT_EQ(poll(), platform::select_poll_limit + 1);
    for (int i = 0; i < platform::select_poll_limit; ++i)
        EXPECT_EQ(records[i].revents, ev::readable) << i;
    EXPECT_EQ(records[platform::select_poll_limit].revents, 0);
    EXPECT_EQ(records[platform::select_poll_limit + 1].revents, ev::writable);
}

TEST_F(SelectPoll, SameSocketTwiceTakesOnePlace) {
    socket_pair& first = add(ev::read_interest);
    first.send_from_peer("x");
    // A second record for the same socket. Both records are reported readable, and the duplicate
    // needs no extra slot: 1 + (limit - 1) distinct sockets fill the limit exactly, so the last
    // socket is still watched. The count, limit + 1, is counted in records, not sockets.
    records.push_back(records[0]);
    for (int i = 0; i < platform::select_poll_limit - 1; ++i)
        add(ev::read_interest).send_from_peer("x");

    EXPECT_EQ(poll(), platform::select_poll_limit + 1);
    EXPECT_EQ(records[1].revents, ev::readable);
    EXPECT_EQ(records.back().revents, ev::readable);
}

#ifndef _WIN32
// On POSIX systems fd_set is a bitmap of FD_SETSIZE bits (on Windows it is a list of sockets).
TEST_F(SelectPoll, DescriptorsOutsideTheSetAreLeftOut) {
    // Setting a bit at or beyond FD_SETSIZE would write past the bitmap.
    add(ev::read_interest).send_from_peer("x");
    // FD_SETSIZE, FD_SETSIZE + 1, 100000 and -1 are all skipped: their revents stays 0 and they
    // are not counted, so poll returns 1 for the one real record.
    for (const int fd : {FD_SETSIZE, FD_SETSIZE + 1, 100000, -1})
        records.push_back(platform::poll_record{fd, ev::read_interest | ev::write_interest, 0});

    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(records[0].revents, ev::readable);
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].revents, 0) << records[i].fd;
}
#endif

} // namespace
