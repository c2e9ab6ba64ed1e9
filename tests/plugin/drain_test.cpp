/*
 * Runs the network object's command drains by hand at chosen clock ticks and checks how they pace
 * the records. The Drain fixture stops the worker and installs logging handlers. It posts tagged
 * records, and each status_at or chat_at call sets the tick, runs one drain pass and returns what
 * that pass logged. The status queue gives up one record per 200 ms, signed in or not. The chat
 * and buzz queues share one 500 ms slot and run only once ready is set and the status is online.
 */
#include "network_fixture.h"

#include <stdexcept>

namespace {

// Drives the drains from the test thread (the worker is stopped) with the clock under control,
// and logs each handler run as "<code>:<tag>".
struct Drain : NetworkFixture {
    std::vector<std::string> log;

    Drain() {
        // Stopping the worker first keeps it from draining on its own, so a record runs only in a
        // pass the test starts.
        access::stop_worker(net());
        for (const char* name : {"stus", "xmsg", "typi", "buzz"})
            access::set_handler(net(), code_of(name), [this, name](kel::data_t& command) {
                log.push_back(std::string(name) + ":" +
                              std::to_string(command.get_int("tag", 0, nullptr)));
                return 0;
            });
    }

    // Packs four characters big-endian, with the first character in the top byte: "zzzz" gives
    // 0x7A7A7A7A.
    static std::uint32_t code_of(const char* name) {
        return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
               static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
    }

    // A record with the code and a "tag" to tell it apart in the log.
    void post(int queue, std::uint32_t code, std::int64_t tag) {
        kel::data_t* command = kel::create_data();
        command->set_int("cmd", code, 0);
        command->set_int("tag", tag, 0);
        access::post(net(), queue, command);
        // Releasing right after posting relies on post_command holding its own reference to the
        // record.
        command->release();
    }

    // The log is cleared first, so the result holds only what this one pass ran.
    std::vector<std::string> status_at(std::uint32_t tick) {
        clock.set_tick(tick);
        log.clear();
        access::drain_status(net());
        return log;
    }
    std::vector<std::string> chat_at(std::uint32_t tick) {
        clock.set_tick(tick);
        log.clear();
        access::drain_chat(net());
        return log;
    }

    // The chat drain needs both conditions before it runs anything: ready set and an online
    // status.
    void sign_in_done() {
        access::set_ready(net(), 1);
        access::set_current_status(net(), kel::status_online);
    }
};

using lines = std::vector<std::string>;

TEST_F(Drain, AtMostOneStatusCommandPer200msEvenBeforeSignIn) {
    for (int tag = 1; tag <= 3; ++tag)
        post(mslm::status_queue, mslm::cmd_stus, tag);
    // The first pass runs at once because 10000 ticks have passed since the initial drain time;
    // each later record needs 200 ms since the pass that last took one.
    EXPECT_EQ(status_at(10000), lines{"stus:1"});
    EXPECT_EQ(status_at(10001), lines{});
    EXPECT_EQ(status_at(10199), lines{});
    EXPECT_EQ(status_at(10200), lines{"stus:2"});
    EXPECT_EQ(status_at(10399), lines{});
    EXPECT_EQ(status_at(10400), lines{"stus:3"});
    EXPECT_EQ(status_at(20000), lines{});
}

TEST_F(Drain, StatusPacingHoldsAcrossTheTickWrap) {
    for (int tag = 1; tag <= 3; ++tag)
        post(mslm::status_queue, mslm::cmd_stus, tag);
    EXPECT_EQ(status_at(0xFFFFF000u), lines{"stus:1"});
    const std::uint32_t last = 0xFFFFFFF0u;
    // 0xFFFFFFF0 minus 0xFFFFF000 is 0xFF0, 4080 ms, well past 200.
    EXPECT_EQ(status_at(last), lines{"stus:2"});
    EXPECT_EQ(status_at(last + 199), lines{});  // 0xB7, after the wrap
    // Counting across the wrap, 0xB8 is exactly 200 ticks after 0xFFFFFFF0, so the slot opens
    // here.
    EXPECT_EQ(status_at(last + 200), lines{"stus:3"});
}

TEST_F(Drain, RecordsWithoutAKnownCodeUseUpASlot) {
    kel::data_t* no_code = kel::create_data();
    access::post(net(), mslm::status_queue, no_code);
    no_code->release();
    post(mslm::status_queue, code_of("zzzz"), 1);
    post(mslm::status_queue, mslm::cmd_wats, 2);  // no handler either
    post(mslm::status_queue, mslm::cmd_stus, 3);
    // At 1000 the record with no cmd is taken off and nothing is logged; at 1200 the unknown code
    // is used up the same way.
    EXPECT_EQ(status_at(1000), lines{});
    EXPECT_EQ(status_at(1200), lines{});
    // This pass comes only 100 ms after the one at 1200, so nothing is taken. The cmd_wats record,
    // which has no handler here, goes at 1400.
    EXPECT_EQ(status_at(1300), lines{});
    EXPECT_EQ(status_at(1400), lines{});
    // Now 200 ms after the 1400 pass, the cmd_stus record finally runs.
    EXPECT_EQ(status_at(1600), lines{"stus:3"});
}

TEST_F(Drain, ChatQueuesWaitUntilReady) {
    post(mslm::chat_queue, mslm::cmd_xmsg, 1);
    post(mslm::buzz_queue, mslm::cmd_buzz, 2);
    access::set_current_status(net(), kel::status_online);
    // The status is online but ready is not set, so nothing runs.
    EXPECT_EQ(chat_at(5000), lines{});
    EXPECT_EQ(access::chat_drain_time(net()), 0u);  // untouched while not ready
    access::set_ready(net(), 1);
    // One record from each chat queue runs in the same pass.
    EXPECT_EQ(chat_at(5001), (lines{"xmsg:1", "buzz:2"}));
}

TEST_F(Drain, AnOfflineStatusPassesTheSlotUnused) {
    post(mslm::chat_queue, mslm::cmd_xmsg, 1);
    access::set_ready(net(), 1);
    EXPECT_EQ(chat_at(5000), lines{});
    // Ready but not online: the pass still stamps the drain time. So the next slot is 500 ms after
    // 5000, and the queued message waits for it.
    EXPECT_EQ(access::chat_drain_time(net()), 5000u);
    access::set_current_status(net(), kel::status_online);
    EXPECT_EQ(chat_at(5499), lines{});
    EXPECT_EQ(chat_at(5500), lines{"xmsg:1"});
}

TEST_F(Drain, OnePerChatQueuePer500msAndANudgeDoesNotWaitBehindMessages) {
    sign_in_done();
    for (int tag = 1; tag <= 3; ++tag)
        post(mslm::chat_queue, mslm::cmd_xmsg, tag);
    post(mslm::buzz_queue, mslm::cmd_buzz, 9);
    // Queue one and the buzz queue each give up one record per pass, so the nudge goes with the
    // first message rather than after all three.
    EXPECT_EQ(chat_at(8000), (lines{"xmsg:1", "buzz:9"}));
    EXPECT_EQ(chat_at(8499), lines{});
    EXPECT_EQ(chat_at(8500), lines{"xmsg:2"});
    // A buzz posted mid-run waits for the shared chat slot, which next opens 500 ms after the pass
    // at 8500.
    post(mslm::buzz_queue, mslm::cmd_buzz, 10);
    EXPECT_EQ(chat_at(8999), lines{});
    EXPECT_EQ(chat_at(9000), (lines{"xmsg:3", "buzz:10"}));
    // Both queues are empty, so the pass logs nothing.
    EXPECT_EQ(chat_at(9500), lines{});
}

TEST_F(Drain, TypingAndMessagesShareQueueOneInPostingOrder) {
    sign_in_done();
    post(mslm::chat_queue, mslm::cmd_typi, 1);
    post(mslm::chat_queue, mslm::cmd_xmsg, 2);
    // Typing and message records share the chat queue, so they go one per 500 ms in posting order.
    EXPECT_EQ(chat_at(1000), lines{"typi:1"});
    EXPECT_EQ(chat_at(1500), lines{"xmsg:2"});
}

TEST_F(Drain, ADelayedStartIsWaitedFor) {
    // Sign-in completion pushes the last-drain ticks ahead of now.
    sign_in_done();
    // With the drain times set ahead of the clock, the status record waits until 200 ms after 2500
    // and the message until 500 ms after 3000.
    access::set_status_drain_time(net(), 2000 + 500);
    access::set_chat_drain_time(net(), 2000 + 1000);
    post(mslm::status_queue, mslm::cmd_stus, 1);
    post(mslm::chat_queue, mslm::cmd_xmsg, 2);
    EXPECT_EQ(status_at(2699), lines{});
    EXPECT_EQ(status_at(2700), lines{"stus:1"});
    EXPECT_EQ(chat_at(3499), lines{});
    EXPECT_EQ(chat_at(3500), lines{"xmsg:2"});
}

TEST_F(Drain, AnExceptionFromAHandlerIsDroppedAndTheRecordReleased) {
    // Swaps the cmd_stus handler for one that logs and then throws.
    access::set_handler(net(), mslm::cmd_stus, [this](kel::data_t& command) -> std::int32_t {
        log.push_back("throw:" + std::to_string(command.get_int("tag", 0, nullptr)));
        throw std::runtime_error("handler failed");
    });
    // This record is built by hand and not released before posting, so the test still holds a
    // reference it can count.
    kel::data_t* first = kel::create_data();
    first->set_int("cmd", mslm::cmd_stus, 0);
    first->set_int("tag", 1, 0);
    access::post(net(), mslm::status_queue, first);
    post(mslm::status_queue, mslm::cmd_stus, 2);

    EXPECT_EQ(status_at(1000), lines{"throw:1"});
    EXPECT_EQ(first->add_ref(), 2);  // the drain gave its reference back
    first->release();
    EXPECT_EQ(first->release(), 0);
    // The second throwing record is taken off and released too, which leaves the queue empty.
    EXPECT_EQ(status_at(1200), lines{"throw:2"});
    EXPECT_TRUE(access::queued(net(), mslm::status_queue).empty());
}

} // namespace
