#pragma once

#include "host/export.h"
#include "host/irefobj.h"

#include <cstdint>

namespace kel {

// A counted key/value record with 64-bit integer and string values. Keys are C strings.
class data_t : public irefobj {
public:
    virtual std::int64_t get_int(const char* key, std::int64_t def, bool* found) = 0;
    // *out receives a new host string (the value, or a copy of `def` when the key is absent),
    // which the caller frees. `found` may be null. Returns out.
    virtual char** get_string(char** out, const char* key, const char* def, bool* found) = 0;
    virtual bool set_int(const char* key, std::int64_t value, std::int32_t reserved) = 0;
    virtual bool set_string(const char* key, const char* value, std::int32_t reserved) = 0;

protected:
    ~data_t() = default;
};

// A new empty record with count 1, owned by the caller.
KEL_EXPORT data_t* create_data();

} // namespace kel
