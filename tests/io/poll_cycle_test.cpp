// The worker's poll cycle, driven by a fake poll function that answers from a table.
#include "io/poll_cycle.h"
#include "platform/socket_api.h"
#include "test_sockets.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace ev = platform::poll_events;
using io_test::is_open;
using io_test::socket_pair;

// The fake poll: fills returned events by socket, counts its calls.
struct fake_poll {
    // The events the fake reports for each socket. A socket missing from the map gets revents 0.
    // The members are static so the plain function pointer installed in poll_function can reach
    // them.
    static inline std::map<platform::socket_t, short> events;
    static inline int calls = 0;
    // The fake's return value. Setting it to -1 imitates a failed poll, while the records are
    // still filled from events.
    static inline int result = 0;

    // Ignores the timeout and each record's requested events and overwrites revents from the
    // table, so a test decides exactly what the cycle sees.
    static int PLATFORM_POLL_CALL poll(platform::poll_record* records, platform::poll_count count, int) {
        ++calls;
        for (platform::poll_count i = 0; i < count; ++i) {
            const auto found = events.find(records[i].fd);
            records[i].revents = found == events.end() ? 0 : found->second;
        }
        return result;
    }
};

struct fake_connection {
    std::string name;
};

// Records every call of the dispatch as one line, in order.
class fake_owner final : public io::poll_owner<fake_connection> {
public:
    // connection_with_socket answers from this map. A socket without an entry has no owner.
    std::map<platform::socket_t, fake_connection*> owners;
    fake_connection* notification = nullptr;
    std::vector<std::string> log;
    std::function<void(fake_connection&)> on_data;

    fake_connection* connection_with_socket(platform::socket_t socket) override {
        const auto found = owners.find(socket);
        return found == owners.end() ? nullptr : found->second;
    }
    bool is_notification_connection(const fake_connection& connection) const override {
        return &connection == notification;
    }
    void data_arrived(fake_connection& connection) override {
        log.push_back("data " + connection.name);
        if (on_data)
            on_data(connection);
    }
    void socket_writable(fake_connection& connection) override { log.push_back("writable " + connection.name); }
    // Drops every socket entry that points at the connection, so connection_with_socket no longer
    // finds it for any of its sockets.
    void destroy(fake_connection& connection) override {
        log.push_back("destroy " + connection.name);
        for (auto it = owners.begin(); it != owners.end();)
            it = it->second == &connection ? owners.erase(it) : std::next(it);
    }
    void notification_connection_lost(fake_connection& connection) override {
        log.push_back("lost " + connection.name);
    }
};

using lines = std::vector<std::string>;

class PollCycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs the fake process-wide and resets its static table, call count and result,
        // because statics outlive each test.
        saved_ = platform::poll_function.exchange(&fake_poll::poll);
        fake_poll::events.clear();
        fake_poll::calls = 0;
        fake_poll::result = 0;
    }
    void TearDown() override { platform::poll_function.store(saved_); }

    // Registers a new socket read-only, owned by `connection` (none when null).
    platform::socket_t add_socket(fake_connection* connection) {
        // Each socket_pair is kept in pairs_ so its peer end stays open. release_ours hands our
        // end over, so the registry, not the pair, closes it, and the tests check that with
        // is_open.
        pairs_.emplace_back(std::make_unique<socket_pair>());
        const platform::socket_t s = pairs_.back()->release_ours();
        // Read interest only, not TLS (the last flag marks a TLS socket).
        registry.register_socket(s, true, false, false);
        if (connection)
            owner.owners[s] = connection;
        return s;
    }
    // The index follows the order of add_socket calls.
    socket_pair& pair(std::size_t index) { return *pairs_[index]; }

    io::socket_registry registry;
    fake_owner owner;
    // The dispatch rows set owner.notification to &ns, which makes ns the notification connection
    // there. The fixture tests leave notification null, so ns is an ordinary owner in them.
    fake_connection ns{"ns"};
    fake_connection sb{"sb"};

private:
    platform::poll_fn saved_ = nullptr;
    std::vector<std::unique_ptr<socket_pair>> pairs_;
};

// One record, one owner, one set of returned events.
struct dispatch_row {
    const char* name;
    bool owned_by_notification;
    bool owned;
    short returned;
    // The dispatch log expected, in order; an empty list means nothing was dispatched.
    lines expected;
    // Whether the socket must end closed and its record removed from poll_set.
    bool closed;
};

class DispatchRows : public PollCycle, public ::testing::WithParamInterface<dispatch_row> {};

TEST_P(DispatchRows, Row) {
    const dispatch_row& row = GetParam();
    // An unowned row has no connection at all. An owned row uses ns when it tests the notification
    // connection and sb otherwise.
    fake_connection* connection = !row.owned ? nullptr : row.owned_by_notification ? &ns : &sb;
    owner.notification = &ns;
    const platform::socket_t s = add_socket(connection);
    fake_poll::events[s] = row.returned;

    // With a non-empty poll set poll_sockets reports true, unlike the empty case in
    // EmptyPollSetNeitherPollsNorCloses.
    EXPECT_TRUE(io::poll_sockets(registry, owner));

    EXPECT_EQ(owner.log, row.expected);
    // A closed socket must also have lost its record, and closing_sockets must be empty: the close
    // happens within the same cycle, not later.
    EXPECT_EQ(!is_open(s), row.closed);
    EXPECT_EQ(registry.poll_set.empty(), row.closed);
    EXPECT_TRUE(registry.closing_sockets.empty());
}

INSTANTIATE_TEST_SUITE_P(
    PollCycle, DispatchRows,
    ::testing::Values(
        dispatch_row{"readable", false, true, POLLRDNORM, {"data sb"}, false},
        dispatch_row{"readable_and_writable", false, true, POLLIN | POLLOUT, {"data sb", "writable sb"}, false},
        dispatch_row{"priority_without_read_or_write", false, true, POLLPRI, {}, false},
        dispatch_row{"nothing_without_owner", false, false, POLLIN | POLLOUT, {}, false},
        // A hang-up with data is read first, then the connection is dropped with the socket so
        // that it cannot go on using a closed socket number.
        dispatch_row{"hang_up_alone", false, true, POLLHUP, {"destroy sb"}, true},
        dispatch_row{"hang_up_with_readable", false, true, POLLHUP | POLLRDNORM, {"data sb", "destroy sb"}, true},
        dispatch_row{"hang_up_on_notification_connection", true, true, POLLHUP | POLLIN, {"data ns", "lost ns"}, true},
        dispatch_row{"hang_up_with_writable_only", false, true, POLLHUP | POLLOUT, {"destroy sb"}, true},
        dispatch_row{"error_after_read", false, true, POLLIN | POLLERR, {"data sb", "destroy sb"}, true},
        dispatch_row{"error_on_notification_connection", true, true, POLLERR, {"lost ns"}, true},
        dispatch_row{"invalid_without_owner", false, false, POLLNVAL, {}, true}),
    [](const ::testing::TestParamInfo<dispatch_row>& row) { return std::string(row.param.name); });

// close_socket(42) only queues the number. With no records there is no poll, and the queued close
// is not carried out either, so one entry stays in closing_sockets.
TEST_F(PollCycle, EmptyPollSetNeitherPollsNorCloses) {
    registry.close_socket(42);
    EXPECT_FALSE(io::poll_sockets(registry, owner));
    EXPECT_EQ(fake_poll::calls, 0);
    EXPECT_EQ(registry.closing_sockets.size(), 1u);
}

TEST_F(PollCycle, ReadThatDeletesItsConnectionSkipsTheWrite) {
    const platform::socket_t s = add_socket(&sb);
    // The data handler destroys its own connection in the middle of dispatch. The same record's
    // writable and error events are then not dispatched, the log holds that single destroy, and
    // the cycle still closes the socket.
    owner.on_data = [this](fake_connection& c) { owner.destroy(c); };
    fake_poll::events[s] = POLLIN | POLLOUT | POLLERR;
    io::poll_sockets(registry, owner);
    EXPECT_EQ(owner.log, (lines{"data sb", "destroy sb"}));
    EXPECT_FALSE(is_open(s));
}

TEST_F(PollCycle, SocketRegisteredDuringDispatchIsVisitedWithNoEvents) {
    const platform::socket_t first = add_socket(&sb);
    platform::socket_t added = platform::invalid_socket;
    fake_connection other{"other"};
    owner.on_data = [&](fake_connection&) {
        // Enough new records to move the vector's storage.
        for (int i = 0; i < 16; ++i)
            added = add_socket(&other);
    };
    fake_poll::events[first] = POLLIN;
    // The new sockets would report events if polled: they were not.
    io::poll_sockets(registry, owner);
    // After the cycle there are 17 records: the first plus the 16 appended during dispatch. The
    // last one keeps revents 0 and its socket stays open, because it was added after the poll and
    // is not dispatched in this cycle.
    EXPECT_EQ(owner.log, (lines{"data sb"}));
    ASSERT_EQ(registry.poll_set.size(), 17u);
    EXPECT_EQ(registry.poll_set.back().fd, added);
    EXPECT_EQ(registry.poll_set.back().revents, 0);
    EXPECT_TRUE(is_open(added));
}

TEST_F(PollCycle, CloseRequestedTwiceClosesOnceAtTheEndOfTheCycle) {
    const platform::socket_t closing = add_socket(&sb);
    const platform::socket_t kept = add_socket(nullptr);
    fake_poll::events[closing] = POLLHUP;
    fake_poll::events[kept] = POLLIN;
    owner.owners[kept] = &ns;
    owner.on_data = [&](fake_connection&) {
        // Records are dispatched in registration order. closing's hang-up destroys sb first, then
        // kept's data handler asks again to close closing. The socket stays open until the end of
        // the cycle and is closed once there, leaving only kept's record.
        registry.close_socket(closing);
        EXPECT_TRUE(is_open(closing));
    };
    io::poll_sockets(registry, owner);
    EXPECT_EQ(owner.log, (lines{"destroy sb", "data ns"}));
    EXPECT_FALSE(is_open(closing));
    EXPECT_TRUE(is_open(kept));
    ASSERT_EQ(registry.poll_set.size(), 1u);
    EXPECT_EQ(registry.poll_set[0].fd, kept);
    EXPECT_TRUE(registry.closing_sockets.empty());
}

TEST_F(PollCycle, FailedPollReportsNoEvents) {
    const platform::socket_t s = add_socket(&sb);
    // Whatever a failing poll leaves in the records is not acted on.
    fake_poll::result = -1;
    // Even with these events filled in, a result of -1 means nothing is dispatched and nothing is
    // closed.
    fake_poll::events[s] = POLLIN | POLLERR;
    io::poll_sockets(registry, owner);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_TRUE(is_open(s));
}

// A TLS socket whose SSL object waits for the server's handshake answer: it wants to read.
class TlsWantRead : public PollCycle {
protected:
    // With a socket_pair whose peer never answers, SSL_connect sends its first message and then
    // waits for a reply. The assertions pin that wanting-to-read state, which the tests depend on.
    void SetUp() override {
        PollCycle::SetUp();
        tls_socket = add_socket(&sb);
        io::ssl_ctx_ptr ctx(SSL_CTX_new(TLS_client_method()));
        io::ssl_ptr ssl(SSL_new(ctx.get()));
        SSL_set_fd(ssl.get(), static_cast<int>(tls_socket));  // OpenSSL keeps a Windows SOCKET in an int
        ASSERT_EQ(SSL_get_error(ssl.get(), SSL_connect(ssl.get())), SSL_ERROR_WANT_READ);
        ASSERT_EQ(SSL_want(ssl.get()), SSL_READING);
        // The registry's ssl_table takes ownership of both the SSL object and its context.
        registry.ssl_table[tls_socket] = io::SslInfo{std::move(ssl), std::move(ctx)};
        // These events are reported whatever the socket's real state is; the tests check how the
        // cycle filters them.
        fake_poll::events[tls_socket] = POLLIN | POLLOUT | POLLERR;
    }

    platform::socket_t tls_socket = platform::invalid_socket;
};

TEST_F(TlsWantRead, NothingWaitingIsNeitherReadWrittenNorFailed) {
    io::poll_sockets(registry, owner);
    EXPECT_TRUE(owner.log.empty());
    // An SSL object that wants to read with nothing waiting on the socket gets its record's
    // revents cleared. The fake's POLLOUT and POLLERR are dropped, and nothing is read, written or
    // destroyed.
    EXPECT_EQ(registry.poll_set[0].revents, 0);
    EXPECT_TRUE(is_open(tls_socket));
}

TEST_F(TlsWantRead, BytesWaitingAreRead) {
    // Once a byte is waiting, the reported events are acted on as in the plain rows: data,
    // writable, then destroy for the error.
    pair(0).send_from_peer("x");
    io::poll_sockets(registry, owner);
    EXPECT_EQ(owner.log, (lines{"data sb", "writable sb", "destroy sb"}));
}

TEST_F(TlsWantRead, EndOfStreamIsRead) {
    // A closed peer counts as something to read, so data is dispatched even though the handshake
    // never finished.
    pair(0).close_peer();
    fake_poll::events[tls_socket] = POLLIN;
    io::poll_sockets(registry, owner);
    EXPECT_EQ(owner.log, (lines{"data sb"}));
}

// When poll_function is null, chosen_poll_function picks a function and stores it. Once a function
// is set, it returns whatever is stored, even one put there by hand.
TEST(PollFunction, ChosenOnceAndKept) {
    const platform::poll_fn saved = platform::poll_function.exchange(nullptr);
    const platform::poll_fn chosen = platform::chosen_poll_function();
    EXPECT_NE(chosen, nullptr);
    EXPECT_EQ(platform::poll_function.load(), chosen);
    platform::poll_function.store(&platform::select_poll);
    EXPECT_EQ(platform::chosen_poll_function(), &platform::select_poll);
    platform::poll_function.store(saved);
}

} // namespace
