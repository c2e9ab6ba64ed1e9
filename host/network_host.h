#pragma once

#include "host/data.h"
#include "host/guid.h"

#include <cstdint>

namespace kel {

// What the host hands to each network object: it receives events and offers the contact store.
// Not counted; the host keeps it alive longer than the network objects it serves.
class inetwork_host {
public:
    // The contact store for iid_contact_store; the caller releases what it gets.
    virtual std::int32_t query(const guid_t& iid, void** out) = 0;
    // Hands over an event record; the caller keeps and later releases its own reference.
    virtual std::int32_t post_event(data_t* event) = 0;

protected:
    ~inetwork_host() = default;
};

} // namespace kel
