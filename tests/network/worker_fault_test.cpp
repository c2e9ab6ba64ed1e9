#include "host/network.h"
#include "kel/network_host.h"
#include "kel/record.h"
#include "platform/socket.h"
#include "plugin/cplugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A dispatch server that accepts connections and never answers: enough for a sign-in to be
// under way with a registered socket.
class silent_dispatch {
public:
    silent_dispatch() {
        std::random_device device;
        std::uniform_int_distribution<int> part(1, 254);
        address_ = "127." + std::to_string(part(device)) + "." + std::to_string(part(device)) + "." +
                   std::to_string(part(device));
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(1863);
        inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener_, 4) != 0)
            throw std::runtime_error("cannot listen on " + address_);
    }
    ~silent_dispatch() {
        for (const int peer : peers_)
            close(peer);
        close(listener_);
    }

    const std::string& address() const { return address_; }

    // The next client connection, or -1 after the timeout.
    int accept_one(int timeout_ms) {
        pollfd record{listener_, POLLIN, 0};
        if (poll(&record, 1, timeout_ms) <= 0)
            return -1;
        const int peer = accept(listener_, nullptr, nullptr);
        if (peer >= 0)
            peers_.push_back(peer);
        return peer;
    }

    // True when the client closed the connection within the timeout (whatever it sent first).
    static bool closed_by_client(int peer, int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buffer[512];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd record{peer, POLLIN, 0};
            if (poll(&record, 1, 50) > 0 && read(peer, buffer, sizeof buffer) <= 0)
                return true;
        }
        return false;
    }

private:
    std::string address_;
    int listener_ = -1;
    std::vector<int> peers_;
};

int PLATFORM_POLL_CALL failing_poll(platform::poll_record*, platform::poll_count, int) {
    throw std::runtime_error("poll failed");
}

// Every topic the host receives, in order.
struct topic_log {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> topics;

    void add(kel::data_t& event) {
        auto& fields = dynamic_cast<kel::record&>(event);
        {
            std::lock_guard<std::mutex> guard(lock);
            topics.push_back(fields.string_value("event").value_or(""));
        }
        changed.notify_all();
    }
    bool wait_for(const std::string& topic, std::size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 10s, [&] {
            std::size_t n = 0;
            for (const std::string& t : topics)
                n += t == topic ? 1 : 0;
            return n >= count;
        });
    }
};

// A fault that escapes a worker cycle (here the poll function throws) must not leave the account
// looking online while nothing serves it: the worker signs out, the host hears the logout, and
// the loop goes on running the host's commands.
TEST(WorkerFault, AFaultInACycleSignsOutAndTheLoopGoesOn) {
    silent_dispatch dispatch;
    setenv("MSLM_DISPATCH_HOST", dispatch.address().c_str(), 1);
    topic_log log;
    kel::network_host host;
    host.set_subscriber([&](kel::data_t& event) { log.add(event); });
    auto* plugin = new mslm::cplugin();
    kel::iaccount_msn* account = nullptr;
    kel::inetwork_msn* network = nullptr;
    ASSERT_EQ(plugin->create_account("acc/1", &account), 0);
    account->set_username("alice@example.com");
    account->set_password("secret");
    ASSERT_EQ(plugin->create_network(account, &host, &network), 0);

    network->set_status(kel::status_online);
    const int first = dispatch.accept_one(5000);
    ASSERT_GE(first, 0);

    const platform::poll_fn previous = platform::poll_function.exchange(&failing_poll);
    EXPECT_TRUE(log.wait_for("kel/system/logout", 1));
    platform::poll_function.store(previous);
    std::int32_t signed_in = -1;
    network->get_signed_in(&signed_in);
    EXPECT_EQ(signed_in, 0);
    EXPECT_TRUE(silent_dispatch::closed_by_client(first, 5000));

    network->set_status(kel::status_online);
    EXPECT_GE(dispatch.accept_one(5000), 0);

    network->release();
    account->release();
    plugin->release();
    EXPECT_EQ(log.topics, (std::vector<std::string>{"kel/system/logout", "kel/system/logout"}));
}

} // namespace
