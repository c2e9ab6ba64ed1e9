#pragma once

#include "host/irefobj.h"

#include <cstdint>

namespace kel {

class iaccount : public irefobj {
public:
    virtual std::int32_t get_id(char** out) = 0;
    virtual std::int32_t get_network_code(std::uint32_t* out) = 0;

protected:
    ~iaccount() = default;
};

class iaccount_msn : public iaccount {
public:
    virtual std::int32_t set_username(const char* text) = 0;
    virtual std::int32_t set_password(const char* text) = 0;
    // 1 when the value is empty (then *out is left as it was), else 0.
    virtual std::int32_t get_username(char** out) = 0;
    virtual std::int32_t get_password(char** out) = 0;

protected:
    ~iaccount_msn() = default;
};

} // namespace kel
