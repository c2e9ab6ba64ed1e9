/*
 * Tests socket_registry's bookkeeping: the poll_set records that register_socket and
 * unregister_socket build, the ssl_table entries that mark a socket as TLS, and the deferred
 * close. With a deferred close, close_socket queues a socket in closing_sockets, and
 * close_pending_sockets later closes it and drops its record and TLS entry. Each test releases one
 * end of a socket_pair into the registry, so the registry is responsible for closing it, and
 * is_open shows whether it did.
 */
#include "io/socket_registry.h"
#include "io/socket_io.h"
#include "test_sockets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ev = platform::poll_events;
using io_test::is_open;
using io_test::socket_pair;

// A registration step and the requested events it leaves.
struct interest_row {
    const char* name;
    // The steps run in order on one socket.
    std::vector<std::pair<bool, bool>> registrations;  // (read, write); {false, false} = unregister
    short expected;
};

class InterestRows : public ::testing::TestWithParam<interest_row> {};

TEST_P(InterestRows, Row) {
    socket_pair pair;
    io::socket_registry registry;
    const platform::socket_t s = pair.release_ours();
    for (const auto& [read, write] : GetParam().registrations) {
        if (read || write)
            registry.register_socket(s, read, write, false);
        else
            registry.unregister_socket(s);
    }
    // Every sequence leaves exactly one record. Unregistering keeps the record with its events
    // cleared, and registering again updates it in place.
    ASSERT_EQ(registry.poll_set.size(), 1u);
    EXPECT_EQ(registry.poll_set[0].fd, s);
    EXPECT_EQ(registry.poll_set[0].events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SocketRegistry, InterestRows,
    ::testing::Values(
        interest_row{"write_only", {{false, true}}, ev::write_interest},
        interest_row{"read_added_to_write", {{false, true}, {true, false}}, ev::read_interest | ev::write_interest},
        interest_row{"reregistered_after_unregister", {{false, true}, {false, false}, {true, false}}, ev::read_interest},
        interest_row{"unregistered_record_stays", {{true, true}, {false, false}}, 0}),
    [](const ::testing::TestParamInfo<interest_row>& row) { return std::string(row.param.name); });

TEST(SocketRegistry, RecordsKeepTheOrderOfFirstRegistration) {
    socket_pair a, b;
    io::socket_registry registry;
    const platform::socket_t first = a.release_ours();
    const platform::socket_t second = b.release_ours();
    registry.register_socket(second, false, true, false);
    registry.register_socket(first, true, false, false);
    // Registering an existing socket again does not move its record. The socket registered first
    // keeps index 0, and the new record starts with revents 0.
    registry.register_socket(second, true, false, false);
    ASSERT_EQ(registry.poll_set.size(), 2u);
    EXPECT_EQ(registry.poll_set[0].fd, second);
    EXPECT_EQ(registry.poll_set[1].fd, first);
    EXPECT_EQ(registry.poll_set[1].revents, 0);
}

TEST(SocketRegistry, TlsSocketWithoutHandshakeReadsClosedAndFailsWrites) {
    socket_pair pair;
    io::socket_registry registry;
    const platform::socket_t s = pair.release_ours();
    // The last flag marks the socket as TLS, but no SSL object exists yet, so ssl_of gives null.
    registry.register_socket(s, false, true, true);
    ASSERT_TRUE(registry.is_tls(s));
    EXPECT_EQ(registry.ssl_of(s), nullptr);

    pair.send_from_peer("plain bytes are not read");
    char buffer[64];
    // Without an SSL object the waiting plain bytes are not read: get_data returns 0, as at end of
    // stream, and writes fail with nothing written.
    EXPECT_EQ(io::get_data(registry, s, buffer, sizeof buffer), 0);
    const io::write_result written = io::write_data(registry, s, "abc", 3);
    EXPECT_TRUE(written.failed);
    EXPECT_EQ(written.written, 0u);
}

TEST(SocketRegistry, CloseWaitsForTheCloseStepAndHappensOnce) {
    socket_pair a, b;
    io::socket_registry registry;
    const platform::socket_t closing = a.release_ours();
    const platform::socket_t kept = b.release_ours();
    registry.register_socket(closing, true, false, true);
    registry.register_socket(kept, true, false, false);

    registry.close_socket(closing);
    // The second request adds no second queue entry. The socket stays open until
    // close_pending_sockets runs.
    registry.close_socket(closing);
    EXPECT_TRUE(is_open(closing));
    EXPECT_EQ(registry.closing_sockets.size(), 1u);

    registry.close_pending_sockets();
    EXPECT_FALSE(is_open(closing));
    EXPECT_FALSE(registry.is_tls(closing));
    EXPECT_TRUE(registry.closing_sockets.empty());
    ASSERT_EQ(registry.poll_set.size(), 1u);
    EXPECT_EQ(registry.poll_set[0].fd, kept);
    EXPECT_TRUE(is_open(kept));
}

TEST(SocketRegistry, SocketWithoutRecordIsNotClosed) {
    socket_pair pair;
    io::socket_registry registry;
    // Creates a TLS entry with no poll_set record. close_socket_now then leaves the socket open
    // but still drops the TLS entry.
    registry.ssl_table[pair.ours()];
    registry.close_socket_now(pair.ours());
    EXPECT_TRUE(is_open(pair.ours()));
    EXPECT_FALSE(registry.is_tls(pair.ours()));
}

TEST(SocketRegistry, DestructionClosesWhatIsStillRegistered) {
    socket_pair a, b;
    const platform::socket_t registered = a.release_ours();
    const platform::socket_t pending = b.release_ours();
    {
        io::socket_registry registry;
        registry.register_socket(registered, true, false, true);
        registry.register_socket(pending, false, false, false);
        // This socket is unregistered and only queued for closing, yet the registry's destruction
        // closes it along with the registered one.
        registry.unregister_socket(pending);
        registry.close_socket(pending);
    }
    EXPECT_FALSE(is_open(registered));
    EXPECT_FALSE(is_open(pending));
}

} // namespace
