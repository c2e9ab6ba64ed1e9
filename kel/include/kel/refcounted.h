#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

// Reference counting for the host's own objects: a new object starts at 1, owned by its creator.
template <class Interface>
class refcounted : public Interface {
public:
    refcounted() = default;
    refcounted(const refcounted&) = delete;
    refcounted& operator=(const refcounted&) = delete;

    void on_final_release() override {}
    std::int32_t add_ref() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::int32_t release() override {
        const std::int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            this->on_final_release();
            delete this;
        }
        return left;
    }
    virtual ~refcounted() = default;

private:
    std::atomic<std::int32_t> count_{1};
};

} // namespace kel
