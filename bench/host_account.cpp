#include "bench/host_account.h"

#include "kel/record.h"

namespace bench {

host_account::host_account(const std::string& account_id, const std::string& email, const std::string& password)
    : plugin_(new mslm::cplugin()) {
    host_.set_subscriber([this](kel::data_t& posted) {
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

host_account::~host_account() {
    if (network_)
        network_->release();
    if (account_)
        account_->release();
    plugin_->release();
}

bool host_account::wait_topic(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] {
        std::size_t n = 0;
        for (const arrival& a : arrivals_)
            n += a.topic == topic ? 1 : 0;
        return n >= count;
    });
}

std::vector<host_account::arrival> host_account::arrivals(const std::string& topic) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<arrival> selected;
    for (const arrival& a : arrivals_)
        if (a.topic == topic)
            selected.push_back(a);
    return selected;
}

} // namespace bench
