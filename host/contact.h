#pragma once

#include "host/data.h"
#include "host/irefobj.h"

#include <cstdint>

namespace kel {

// A contact (or the signed-in account) in the host's contact store.
class icontact : public irefobj {
public:
    // The node's record: not counted, valid while the node lives.
    virtual data_t* data() = 0;

protected:
    ~icontact() = default;
};

// The host's contact store. Nodes handed out carry a reference the caller releases.
class icontact_store : public irefobj {
public:
    virtual std::int32_t get_self(icontact** out) = 0;
    // Finds the node whose record holds `unique_id` under "unique_id"; 1 when absent, and then
    // *out is left as it was.
    virtual std::int32_t find(char** unique_id, icontact** out) = 0;
    virtual std::int32_t set_self(icontact* node) = 0;
    // Enters a node made by create; it receives a unique integer "uid" in its record.
    virtual std::int32_t add(icontact* node) = 0;
    virtual std::int32_t create(icontact** out) = 0;

protected:
    ~icontact_store() = default;
};

} // namespace kel
