#pragma once

#include "host/network.h"
#include "kel/network_host.h"
#include "plugin/cplugin.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

// One account signed in through the plugin as a host does it (a network host with its contact
// store, the plugin object, the account and its network object), noting when each event came.
class host_account {
public:
    // An event as the host received it: its topic, its "msg" text (chat events) and when the
    // subscriber saw it, on both clocks.
    struct arrival {
        std::string topic;
        std::string msg;
        std::chrono::steady_clock::time_point steady;
        std::chrono::system_clock::time_point wall;
    };

    host_account(const std::string& account_id, const std::string& email, const std::string& password);
    ~host_account();
    host_account(const host_account&) = delete;
    host_account& operator=(const host_account&) = delete;

    void set_status(std::int32_t status) { network_->set_status(status); }
    // Asks for status online and waits for "kel/system/login". An attempt that ends in
    // "kel/system/logout" instead (a handshake timed out on a loaded machine) is made again, up to
    // three attempts in all. False when none succeeded within the timeout.
    bool sign_in(std::chrono::milliseconds timeout);
    // Waits until `count` events of the topic have come; false after the timeout.
    bool wait_topic(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<arrival> arrivals(const std::string& topic) const;

private:
    kel::network_host host_;
    mslm::cplugin* plugin_ = nullptr;
    kel::iaccount_msn* account_ = nullptr;
    kel::inetwork_msn* network_ = nullptr;

    std::size_t count_locked(const std::string& topic) const;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<arrival> arrivals_;
};

// Signs the accounts in, `batch` at a time; throws when one does not sign in.
void sign_in_all(const std::vector<host_account*>& accounts, std::size_t batch);

} // namespace bench
