// TLS connections against an in-test server with certificates made for the test.
#include "io/connect_to_server.h"
#include "io/poll_cycle.h"
#include "io/socket_io.h"
#include "platform/socket_api.h"
#include "test_pki.h"
#include "test_sockets.h"
#include "tls_server.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using io_test::tls_server;

// Waits on the raw socket, then makes one get_data call. The socket being readable only means that
// encrypted bytes arrived, not that a whole record did. Returns the text read, "(nothing)" on
// timeout, or the count in brackets, e.g. "(0)" at end of stream or "(-1)".
std::string read_within(const io::socket_registry& registry, platform::socket_t socket, int milliseconds) {
    char buffer[8192];
    if (!platform::wait_ready(socket, POLLIN, milliseconds))
        return "(nothing)";
    const long n = io::get_data(registry, socket, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "(" + std::to_string(n) + ")";
}

// Reads what the client sent and answers it, once.
void echo_once(SSL* ssl, platform::socket_t) {
    char buffer[256];
    // A single read of up to 256 bytes, so a larger message would be answered only in part.
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    // The reply is n + 5 bytes long because "echo " adds five characters: "ping" (4 bytes) becomes
    // "echo ping" (9 bytes).
    if (n > 0)
        SSL_write(ssl, ("echo " + std::string(buffer, static_cast<std::size_t>(n))).data(), n + 5);
}

// One case of certificate checking: the host the client dials, the SAN in the server's
// certificate, who issued it, whether the test root is passed as the extra roots, and whether the
// connection should succeed.
struct certificate_row {
    const char* name;
    const char* host;
    const char* certificate_names;
    bool issued_by_test_root;
    bool extra_roots_given;
    bool accepted;
};

class Certificates : public ::testing::TestWithParam<certificate_row> {
protected:
    io_test::test_pki pki;
};

TEST_P(Certificates, Row) {
    const certificate_row& row = GetParam();
    io::socket_registry registry;
    tls_server server(pki.server(row.certificate_names, row.issued_by_test_root), echo_once);
    io::tls_settings settings;
    if (row.extra_roots_given)
        settings.ca_file = pki.ca_file();
    // Counted after the server and its listener exist, so any difference afterwards comes only
    // from the client's connection attempt.
    const int descriptors = io_test::open_handles();

    bool connected = false;
    // Starts at a value that no row expects, so a connect_to_server that never sets failure makes
    // the test fail.
    io::connect_failure failure = io::connect_failure::refused;
    const platform::socket_t socket =
        io::connect_to_server(registry, row.host, server.port(), &connected, true, settings, &failure);

    if (!row.accepted) {
        EXPECT_EQ(socket, platform::invalid_socket);
        EXPECT_EQ(failure, io::connect_failure::certificate);
        // A rejected connection must leave no SSL objects in the registry, no handshake on the
        // server side, and no extra handles.
        EXPECT_TRUE(registry.ssl_table.empty());
        EXPECT_FALSE(server.finish());
        EXPECT_EQ(io_test::open_handles(), descriptors);
        return;
    }
    ASSERT_NE(socket, platform::invalid_socket);
    EXPECT_TRUE(connected);
    EXPECT_EQ(failure, io::connect_failure::none);
    ASSERT_NE(registry.ssl_of(socket), nullptr);
    // Only the arguments are fixed here; the check below requires the SSL object from the
    // handshake to survive registration.
    registry.register_socket(socket, true, false, true);
    EXPECT_NE(registry.ssl_of(socket), nullptr);  // registering keeps the handshake's objects

    const io::write_result written = io::write_data(registry, socket, "ping", 4);
    EXPECT_FALSE(written.failed);
    EXPECT_EQ(written.written, 4u);
    EXPECT_EQ(read_within(registry, socket, 5000), "echo ping");
    // echo_once returns after its one reply, the server then closes, and get_data reports 0.
    EXPECT_EQ(read_within(registry, socket, 5000), "(0)");  // the server closed
    EXPECT_TRUE(server.finish());
}

INSTANTIATE_TEST_SUITE_P(
    Tls, Certificates,
    ::testing::Values(
        certificate_row{"trusted_through_extra_roots", "localhost", "DNS:localhost", true, true, true},
        certificate_row{"root_not_trusted", "localhost", "DNS:localhost", true, false, false},
        certificate_row{"self_issued", "localhost", "DNS:localhost", false, true, false},
        certificate_row{"names_another_host", "localhost", "DNS:other.example", true, true, false},
        certificate_row{"address_named", "127.0.0.1", "IP:127.0.0.1", true, true, true},
        certificate_row{"address_not_named", "127.0.0.1", "DNS:localhost", true, true, false}),
    [](const ::testing::TestParamInfo<certificate_row>& row) { return std::string(row.param.name); });

TEST(Tls, ExtraRootsThatCannotBeReadFailTheConnection) {
    io_test::test_pki pki;
    tls_server server(pki.server("DNS:localhost", true), echo_once);
    io::socket_registry registry;
    bool connected = false;
    // The ".missing" suffix names a file that does not exist in the temporary folder.
    io::tls_settings settings{pki.ca_file() + ".missing"};
    EXPECT_EQ(io::connect_to_server(registry, "localhost", server.port(), &connected, true, settings),
              platform::invalid_socket);
    EXPECT_TRUE(registry.ssl_table.empty());
}

TEST(Tls, ConnectionsShareOneContextUntilTheExtraRootsChange) {
    io_test::test_pki pki;
    const io::tls_settings settings{pki.ca_file()};
    SSL_CTX* shared = nullptr;
    // Two registries with equal settings must get the same SSL_CTX. In the first pass the check
    // only records the context.
    for (int i = 0; i < 2; ++i) {
        io::socket_registry registry;  // as for two network objects
        tls_server server(pki.server("DNS:localhost", true), echo_once);
        bool connected = false;
        const platform::socket_t socket =
            io::connect_to_server(registry, "localhost", server.port(), &connected, true, settings);
        ASSERT_NE(socket, platform::invalid_socket);
        SSL_CTX* const used = SSL_get_SSL_CTX(registry.ssl_of(socket));
        if (i == 0)
            shared = used;
        EXPECT_EQ(used, shared);
        registry.register_socket(socket, true, false, true);
        // Closing the client ends the server's SSL_read, so echo_once returns and finish does not
        // have to wait for the 5 s timeout.
        registry.close_socket_now(socket);
        server.finish();
    }
    // Without the extra roots the test server's certificate is not trusted any more.
    io::socket_registry registry;
    tls_server server(pki.server("DNS:localhost", true), echo_once);
    bool connected = false;
    // Default settings carry no extra roots, so the root made for the test is not trusted.
    EXPECT_EQ(io::connect_to_server(registry, "localhost", server.port(), &connected, true, {}),
              platform::invalid_socket);
    EXPECT_TRUE(registry.ssl_table.empty());
}

TEST(Tls, HandshakeThatNeverAnswersGivesUp) {
    // The listener's backlog completes the TCP connection, but nobody ever answers.
    io_test::loopback_listener silent;
    io::socket_registry registry;
    bool connected = false;
    const int descriptors = io_test::open_handles();
    io::connect_failure failure = io::connect_failure::none;
    // The listener never accepts, so the client's ClientHello is never answered and the handshake
    // has to time out.
    EXPECT_EQ(io::connect_to_server(registry, "localhost", silent.port(), &connected, true, {}, &failure),
              platform::invalid_socket);
    EXPECT_EQ(failure, io::connect_failure::tls);  // no certificate came, so none was refused
    EXPECT_TRUE(registry.ssl_table.empty());
    EXPECT_EQ(io_test::open_handles(), descriptors);
}

// The server sends a record in two parts with a pause between them.
class SplitRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // The script redirects the SSL object's writes into memory, encrypts "hello" into one
        // record, and sends only its first 3 bytes. That is fewer than the 5-byte TLS record
        // header. It then waits until send_rest releases it before sending the rest.
        server = std::make_unique<tls_server>(pki.server("DNS:localhost", true), [this](SSL* ssl, platform::socket_t s) {
            // Encrypt into memory so that the record can be cut.
            BIO* const memory = BIO_new(BIO_s_mem());
            // The set0 call hands the memory BIO to the SSL object; only writes go to memory, and
            // reads still come from the socket.
            SSL_set0_wbio(ssl, memory);
            SSL_write(ssl, "hello", 5);
            char* bytes = nullptr;
            const long size = BIO_get_mem_data(memory, &bytes);
            const std::string record(bytes, static_cast<std::size_t>(size));
            io_test::send_all(s, record.data(), 3);
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate guards against spurious wakeups; release is set only under the same
            // mutex.
            woken.wait(lock, [this] { return release; });
            io_test::send_all(s, record.data() + 3, record.size() - 3);
        });
        bool connected = false;
        // The handshake runs over the socket before the script replaces the write BIO, so it is
        // not affected by the split.
        socket = io::connect_to_server(registry, "localhost", server->port(), &connected, true,
                                       io::tls_settings{pki.ca_file()});
        ASSERT_NE(socket, platform::invalid_socket);
        registry.register_socket(socket, true, false, true);
    }
    void TearDown() override {
        // Releasing the server first lets its thread end, so the join in tls_server's destructor
        // can finish.
        send_rest();
        registry.close_all();
    }
    void send_rest() {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        woken.notify_all();
    }

    io_test::test_pki pki;
    std::unique_ptr<tls_server> server;
    io::socket_registry registry;
    platform::socket_t socket = platform::invalid_socket;
    std::mutex mutex;
    std::condition_variable woken;
    bool release = false;
};

// A minimal poll owner for the single socket. It appends every get_data result to read in the same
// format as read_within, and records "(destroyed)" if the poll cycle drops the connection.
struct reading_owner final : io::poll_owner<int> {
    io::socket_registry* registry = nullptr;
    platform::socket_t socket = platform::invalid_socket;
    int connection = 0;
    std::string read;

    int* connection_with_socket(platform::socket_t s) override { return s == socket ? &connection : nullptr; }
    bool is_notification_connection(const int&) const override { return false; }
    void data_arrived(int&) override {
        char buffer[8192];
        const long n = io::get_data(*registry, socket, buffer, sizeof buffer);
        read += n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "(" + std::to_string(n) + ")";
    }
    void socket_writable(int&) override {}
    void destroy(int&) override { read += "(destroyed)"; }
    void notification_connection_lost(int&) override {}
};

TEST_F(SplitRecord, ReadOfAPartialRecordGivesUpAndTheRestIsReadLater) {
    // The first 3 bytes make the socket readable, but no whole record can be decrypted, so
    // get_data gives up with -1.
    EXPECT_EQ(read_within(registry, socket, 5000), "(-1)");
    send_rest();

    reading_owner owner;
    owner.registry = &registry;
    owner.socket = socket;
    platform::poll_function.store(nullptr);  // the system's poll function
    // Polls at most 100 cycles and stops at the first data. The exact "hello" shows that the
    // partial record was neither lost nor reported as an error.
    for (int cycle = 0; cycle < 100 && owner.read.empty(); ++cycle)
        io::poll_sockets(registry, owner);
    EXPECT_EQ(owner.read, "hello");
}

TEST_F(SplitRecord, WriteAfterTheServerClosedFailsWithoutASignal) {
    send_rest();
    EXPECT_EQ(read_within(registry, socket, 5000), "hello");
    // The join makes sure the server has closed its end before the writes.
    server->finish();
    // The first write reaches a closed socket, which answers with a reset; the next one fails
    // (and would raise SIGPIPE, ending this test program, if it were not kept from doing so).
    io::write_data(registry, socket, "one", 3);
    // This gives the reset time to arrive; the result of the wait does not matter.
    platform::wait_ready(socket, POLLIN, 1000);
    const io::write_result result = io::write_data(registry, socket, "two", 3);
    EXPECT_TRUE(result.failed);
    // The failed write must also report that no bytes were written.
    EXPECT_EQ(result.written, 0u);
}

} // namespace
