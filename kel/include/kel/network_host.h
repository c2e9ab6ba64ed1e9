#pragma once

#include "host/export.h"
#include "host/network_host.h"
#include "kel/contact_store.h"

#include <functional>
#include <mutex>

namespace kel {

// The network host a host program hands to each network object. Every posted event goes to the
// subscriber the program sets; it runs on the posting thread (a network's worker) and may take
// its own reference on the record to keep it.
class KEL_EXPORT network_host final : public inetwork_host {
public:
    using subscriber = std::function<void(data_t& event)>;

    network_host();
    ~network_host();
    network_host(const network_host&) = delete;
    network_host& operator=(const network_host&) = delete;

    std::int32_t query(const guid_t& iid, void** out) override;
    std::int32_t post_event(data_t* event) override;

    void set_subscriber(subscriber s);
    contact_store& contacts() { return *store_; }

private:
    contact_store* store_;
    std::mutex lock_;
    subscriber subscriber_;
};

} // namespace kel
