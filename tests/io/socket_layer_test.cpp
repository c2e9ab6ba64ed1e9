// Plain connections, listening sockets and the local address, against loopback sockets.
#include "io/connect_to_server.h"
#include "io/listen_on_port.h"
#include "io/network_info.h"
#include "io/socket_io.h"
#include "platform/socket_api.h"
#include "test_sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

using io_test::loopback_listener;

TEST(SocketHandle, NullStaysFreeForFailure) {
    // The invalid socket maps to a null handle and back. The real sockets below map to non-null
    // handles that round-trip, so null can stand for failure.
    EXPECT_EQ(platform::to_handle(platform::invalid_socket), nullptr);
    EXPECT_EQ(platform::from_handle(nullptr), platform::invalid_socket);
    io_test::socket_pair pair;
    for (const platform::socket_t s : {pair.ours(), pair.peer()}) {
        EXPECT_NE(platform::to_handle(s), nullptr);
        EXPECT_EQ(platform::from_handle(platform::to_handle(s)), s);
    }
}

#ifndef _WIN32
// Descriptor 0 is a valid socket on POSIX systems (Windows never hands out socket 0).
TEST(SocketHandle, DescriptorZeroIsNotNull) {
    // Descriptor 0 must not turn into null, and 0, 1, 7 and 65535 must each come back unchanged.
    EXPECT_NE(platform::to_handle(0), nullptr);
    for (const platform::socket_t s : {0, 1, 7, 65535})
        EXPECT_EQ(platform::from_handle(platform::to_handle(s)), s);
}
#endif

TEST(ConnectToServer, UnresolvableNameLeavesTheFlagAlone) {
    io::socket_registry registry;
    bool connected = true;
    io::connect_failure failure = io::connect_failure::none;
    // The .invalid name never resolves, so this fails at the name step. The connected flag, set to
    // true beforehand, is left untouched.
    EXPECT_EQ(io::connect_to_server(registry, "no-such-host.invalid", 1863, &connected, false, {}, &failure),
              platform::invalid_socket);
    EXPECT_TRUE(connected);
    EXPECT_EQ(failure, io::connect_failure::name);
}

TEST(ConnectToServer, RefusedConnectClearsTheFlag) {
    io::socket_registry registry;
    bool connected = true;
    io::connect_failure failure = io::connect_failure::none;
    // Nothing listens on unused_port, so loopback refuses the connect; the flag is cleared and the
    // failure is reported as refused.
    EXPECT_EQ(io::connect_to_server(registry, "127.0.0.1", io_test::unused_port(), &connected, false, {}, &failure),
              platform::invalid_socket);
    EXPECT_FALSE(connected);
    EXPECT_EQ(failure, io::connect_failure::refused);
}

#ifndef _WIN32
// A listener whose accept queue is full: Linux drops further SYNs, so a new connect waits for the
// SYN to be sent again, as when a packet is lost on the way. (Windows answers them with a reset.)
class FullBacklog : public ::testing::Test {
protected:
    void SetUp() override {
        // Binds an ephemeral loopback port with a backlog of 0. getsockname then reads back the
        // chosen port into address_.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address_;
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address_), size), 0);
        ASSERT_EQ(listen(listener_, 0), 0);
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &size), 0);
        // This connection takes the single place in the queue, so later SYNs to the listener are
        // dropped.
        queued_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(queued_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    }
    void TearDown() override {
        close(queued_);
        close(listener_);
    }
    int port() const { return ntohs(address_.sin_port); }
    // Makes room in the queue: the next SYN sent again gets through.
    void accept_queued() { close(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)); }

    sockaddr_in address_{};
    int listener_ = -1;
    int queued_ = -1;
};

// The socket's 1 s send timeout once bounded the connect too, so one lost SYN failed the
// sign-in. Now the connect outlasts the first lost SYN.
TEST_F(FullBacklog, ConnectOutlastsALostSyn) {
    // The queue is freed after 1.3 s, later than the 1 s send timeout. The connect must still
    // succeed, which the took > 1300 ms check confirms.
    std::thread room([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        accept_queued();
    });
    io::socket_registry registry;
    bool connected = false;
    io::connect_failure failure = io::connect_failure::refused;
    const auto start = std::chrono::steady_clock::now();
    const platform::socket_t socket =
        io::connect_to_server(registry, "127.0.0.1", port(), &connected, false, {}, &failure);
    const auto took = std::chrono::steady_clock::now() - start;
    room.join();
    ASSERT_NE(socket, platform::invalid_socket);
    EXPECT_TRUE(connected);
    EXPECT_EQ(failure, io::connect_failure::none);
    EXPECT_GT(took, std::chrono::milliseconds(1300));
    // Registering hands the socket to the registry, whose destruction closes it.
    registry.register_socket(socket, true, false, false);
}

TEST_F(FullBacklog, ABoundedConnectGivesUpAtItsBoundAndLeavesTheSocketBlocking) {
    const platform::socket_t s = platform::open_tcp_socket();
    ASSERT_NE(s, platform::invalid_socket);
    const auto start = std::chrono::steady_clock::now();
    // A 200 ms bound must end with timed_out between 150 and 900 ms. The socket must then be left
    // in blocking mode.
    EXPECT_EQ(platform::connect_within(s, address_, 200), platform::connect_outcome::timed_out);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(900));  // well before the SYN is sent again
    EXPECT_FALSE(io_test::options_of(s).non_blocking);
    platform::close_socket(s);

    const platform::socket_t refused = platform::open_tcp_socket();
    sockaddr_in nobody = address_;
    nobody.sin_port = htons(static_cast<std::uint16_t>(io_test::unused_port()));
    // A port nobody listens on gives failed, not timed_out, well within the 5000 ms bound.
    EXPECT_EQ(platform::connect_within(refused, nobody, 5000), platform::connect_outcome::failed);
    platform::close_socket(refused);
}
#endif

// A plain connection to a loopback listener, and the server's end of it.
class PlainConnection : public ::testing::Test {
protected:
    void SetUp() override {
        bool connected = false;
        // The name "localhost" goes through name resolution, unlike the numeric addresses
        // elsewhere.
        socket = io::connect_to_server(registry, "localhost", listener.port(), &connected, false, {});
        ASSERT_NE(socket, platform::invalid_socket);
        EXPECT_TRUE(connected);
        // The registry now owns the client socket. TearDown closes only the server end, when one
        // is still open.
        registry.register_socket(socket, true, false, false);
        server = listener.accept_one();
        ASSERT_NE(server, platform::invalid_socket);
    }
    void TearDown() override {
        if (server != platform::invalid_socket)
            platform::close_socket(server);
    }
    // get_data returns the byte count, 0 at end of stream and -1 when nothing is waiting. into
    // changes only when bytes arrived.
    long read(std::string& into) {
        char buffer[8192];
        const long n = io::get_data(registry, socket, buffer, sizeof buffer);
        if (n > 0)
            into.assign(buffer, static_cast<std::size_t>(n));
        return n;
    }

    loopback_listener listener;
    io::socket_registry registry;
    platform::socket_t socket = platform::invalid_socket;
    platform::socket_t server = platform::invalid_socket;
};

TEST_F(PlainConnection, SocketIsNonBlockingWithTimeoutsAndAbortiveClose) {
    const io_test::socket_options options = io_test::options_of(socket);
    EXPECT_TRUE(options.non_blocking);
    // connect_to_server sets 1000 ms receive and send timeouts, and linger on with 0 seconds, so
    // closing resets the connection instead of a graceful shutdown.
    EXPECT_EQ(options.receive_timeout_ms, 1000);
    EXPECT_EQ(options.send_timeout_ms, 1000);
    EXPECT_TRUE(options.linger_on);
    EXPECT_EQ(options.linger_seconds, 0);
    EXPECT_FALSE(registry.is_tls(socket));
}

TEST_F(PlainConnection, ReadsDataThenNothingThenTheClose) {
    std::string got;
    // -1 here: the socket is non-blocking and nothing has been sent yet.
    EXPECT_EQ(read(got), -1);
    ASSERT_EQ(send(server, "VER 1\r\n", 7, 0), 7);
    ASSERT_TRUE(platform::wait_ready(socket, POLLIN, 5000));
    EXPECT_EQ(read(got), 7);
    EXPECT_EQ(got, "VER 1\r\n");
    EXPECT_EQ(read(got), -1);
    platform::close_socket(server);
    server = platform::invalid_socket;
    ASSERT_TRUE(platform::wait_ready(socket, POLLIN, 5000));
    EXPECT_EQ(read(got), 0);
}

TEST_F(PlainConnection, WritesEverythingAndEmptyWritesNothing) {
    // A zero-length write, even with a null pointer, writes nothing and does not fail.
    const io::write_result nothing = io::write_data(registry, socket, nullptr, 0);
    EXPECT_FALSE(nothing.failed);
    EXPECT_EQ(nothing.written, 0u);
    const io::write_result sent = io::write_data(registry, socket, "OUT\r\n", 5);
    EXPECT_FALSE(sent.failed);
    EXPECT_EQ(sent.written, 5u);
    char buffer[16];
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 5);
}

TEST_F(PlainConnection, ResetDuringAWriteReturnsWhatWentOut) {
    // The server reads nothing, so a large write fills both buffers and waits; then it resets.
    const std::string data(64 * 1024 * 1024, 'x');
    std::thread resetter([this] {
        // The server end becomes readable once the client's first bytes arrive. The reset follows
        // 200 ms later, while the write is still waiting for buffer space.
        platform::wait_ready(server, POLLIN, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        io_test::reset_and_close(server);
        server = platform::invalid_socket;
    });
    const io::write_result result = io::write_data(registry, socket, data.data(), data.size());
    resetter.join();
    EXPECT_TRUE(result.failed);
    // The failure still reports the bytes that went out: some, but not all.
    EXPECT_GT(result.written, 0u);
    EXPECT_LT(result.written, data.size());
}

TEST_F(PlainConnection, WriteToAPeerThatStopsReadingGivesUp) {
    const std::string data(64 * 1024 * 1024, 'x');
    // The server end stays open but never reads. write_data must eventually report failure with a
    // partial count instead of waiting forever.
    const io::write_result result = io::write_data(registry, socket, data.data(), data.size());
    EXPECT_TRUE(result.failed);
    EXPECT_GT(result.written, 0u);
    EXPECT_LT(result.written, data.size());
}

// Reads the port from getsockname. If that call fails, the zeroed address gives port 0.
int bound_port(platform::socket_t socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

TEST(ListenOnPort, ListensAndAnswersMinusOneForAPortInUse) {
    // Port 0 lets the system pick the port. The listening socket comes back as an int, and -1
    // means failure.
    const int first = io::listen_on_port(0);
    ASSERT_GE(first, 0);
    const int port = bound_port(static_cast<platform::socket_t>(first));
    // A second listener on the same port must fail with -1.
    EXPECT_EQ(io::listen_on_port(port), -1);

    bool connected = false;
    io::socket_registry registry;
    // Connecting shows the first socket is really listening. The client is registered so the
    // registry closes it.
    const platform::socket_t client = io::connect_to_server(registry, "127.0.0.1", port, &connected, false, {});
    EXPECT_NE(client, platform::invalid_socket);
    registry.register_socket(client, true, false, false);
    platform::close_socket(static_cast<platform::socket_t>(first));
}

TEST(NetworkInfo, OurAddressIsDottedIpv4AndThereIsNoProxy) {
    const std::string ip = io::get_our_ip();
    in_addr parsed{};
    // The address must parse as dotted IPv4, and no secure HTTP proxy is reported.
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
    EXPECT_EQ(io::get_secure_http_proxy(), "");
}

} // namespace
