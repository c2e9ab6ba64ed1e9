/*
 * Owns one contact store reference for its lifetime and passes each event to the current
 * subscriber.
 */
#include "kel/network_host.h"

#include "kel/host.h"

namespace kel {

network_host::network_host() : store_(new contact_store()) {}

network_host::~network_host() { store_->release(); }

std::int32_t network_host::query(const guid_t& iid, void** out) {
    if (!out)
        return 3;
    if (iid != iid_contact_store)
        return no_interface;
    store_->add_ref();
    *out = static_cast<icontact_store*>(store_);
    return 0;
}

std::int32_t network_host::post_event(data_t* event) {
    if (!event)
        return 3;
    // The subscriber is copied and run outside the lock, so it may call set_subscriber without
    // deadlock.
    subscriber target;
    {
        std::lock_guard<std::mutex> guard(lock_);
        target = subscriber_;
    }
    if (target)
        target(*event);
    return 0;
}

void network_host::set_subscriber(subscriber s) {
    std::lock_guard<std::mutex> guard(lock_);
    subscriber_ = std::move(s);
}

} // namespace kel
