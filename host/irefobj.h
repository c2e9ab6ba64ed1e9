#pragma once

#include <cstdint>

namespace kel {

// Base of every counted host interface. add_ref and release return the new count; release
// reaching 0 calls on_final_release and then destroys the object.
class irefobj {
public:
    virtual void on_final_release() = 0;
    virtual std::int32_t add_ref() = 0;
    virtual std::int32_t release() = 0;

protected:
    ~irefobj() = default;
};

// A host interface is its table pointer and nothing else: the host calls through the table, in
// declaration order, and never through a destructor slot.
static_assert(sizeof(irefobj) == sizeof(void*));

} // namespace kel
