#pragma once

#include "platform/interlocked.h"

#include <cstdint>
#include <memory>

namespace kel {

// Reference counting for the plugin's objects. Vtable: on_final_release, add_ref, release, the
// operations of Interface, then the virtual destructor. A new object starts at count 1, which
// belongs to its creator; the release that reaches 0 runs on_final_release, then the destructor.
template <class Interface>
class crefobj_t : public Interface {
public:
    crefobj_t() = default;
    crefobj_t(const crefobj_t&) = delete;
    crefobj_t& operator=(const crefobj_t&) = delete;

    void on_final_release() override {}
    std::int32_t add_ref() override { return count_.increment(); }
    std::int32_t release() override {
        const std::int32_t left = count_.decrement();
        if (left == 0) {
            this->on_final_release();
            delete this;
        }
        return left;
    }

    virtual ~crefobj_t() = default;

private:
    platform::interlocked_count count_{1};
};

} // namespace kel

namespace mslm {

// Owns one reference on a counted host object and releases it when it goes.
struct ref_releaser {
    template <class T>
    void operator()(T* object) const {
        object->release();
    }
};
template <class T>
using owned_ref = std::unique_ptr<T, ref_releaser>;

} // namespace mslm
