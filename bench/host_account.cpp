/*
 * Hosts one account through the plugin. The constructor subscribes to the network host, recording
 * each event's topic, msg and arrival times under lock_ and waking changed_, then creates the
 * plugin's account and network objects on that host. wait_topic and sign_in block on changed_
 * while counting recorded arrivals; sign_in_all runs sign_in on threads in batches.
 */
#include "bench/host_account.h"

#include "kel/record.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace bench {

host_account::host_account(const std::string& account_id, const std::string& email, const std::string& password)
    : plugin_(new mslm::cplugin()) {
    host_.set_subscriber([this](kel::data_t& posted) {
        // Both clocks are read on arrival, before the lock is taken.
        arrival seen{{}, {}, std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
        auto& fields = static_cast<kel::record&>(posted);
        seen.topic = fields.string_value("event").value_or("");
        seen.msg = fields.string_value("msg").value_or("");
        {
            std::lock_guard<std::mutex> guard(lock_);
            arrivals_.push_back(std::move(seen));
        }
        changed_.notify_all();
    });
    plugin_->create_account(account_id.c_str(), &account_);
    account_->set_username(email.c_str());
    account_->set_password(password.c_str());
    plugin_->create_network(account_, &host_, &network_);
}

// Released in reverse order of creation.
host_account::~host_account() {
    if (network_)
        network_->release();
    if (account_)
        account_->release();
    plugin_->release();
}

// The caller must hold lock_.
std::size_t host_account::count_locked(const std::string& topic) const {
    std::size_t n = 0;
    for (const arrival& a : arrivals_)
        n += a.topic == topic ? 1 : 0;
    return n;
}

bool host_account::wait_topic(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return count_locked(topic) >= count; });
}

bool host_account::sign_in(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_lock<std::mutex> guard(lock_);
        // Counts taken before the request so only events after it count.
        const std::size_t logins = count_locked("kel/system/login");
        const std::size_t logouts = count_locked("kel/system/logout");
        // The subscriber takes lock_, so holding it during set_status could block an event posted
        // during the call.
        guard.unlock();
        network_->set_status(1);
        guard.lock();
        // All attempts share one deadline, so retries never extend the overall timeout.
        changed_.wait_until(guard, deadline, [&] {
            return count_locked("kel/system/login") > logins || count_locked("kel/system/logout") > logouts;
        });
        if (count_locked("kel/system/login") > logins)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        guard.unlock();
        // A one-second pause before the next attempt, with the lock released.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

// Each batch's threads are joined before the next batch starts; e.g. 50 accounts in batches of 10
// make 5 rounds.
void sign_in_all(const std::vector<host_account*>& accounts, std::size_t batch) {
    for (std::size_t from = 0; from < accounts.size(); from += batch) {
        const std::size_t to = std::min(accounts.size(), from + batch);
        std::vector<std::thread> waiting;
        // Flags are chars, not vector<bool>, so each thread writes its own element.
        std::vector<char> done(to - from, 0);
        for (std::size_t i = from; i < to; ++i)
            waiting.emplace_back([&, i] { done[i - from] = accounts[i]->sign_in(std::chrono::seconds(120)); });
        for (std::thread& t : waiting)
            t.join();
        for (char ok : done)
            if (!ok)
                throw std::runtime_error("an account did not sign in");
    }
}

// Copies the matching arrivals under the lock, so the caller gets a stable snapshot.
std::vector<host_account::arrival> host_account::arrivals(const std::string& topic) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<arrival> selected;
    for (const arrival& a : arrivals_)
        if (a.topic == topic)
            selected.push_back(a);
    return selected;
}

} // namespace bench
