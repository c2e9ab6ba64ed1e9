#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// A 32-bit count changed only by atomic increment and decrement (InterlockedIncrement and
// InterlockedDecrement). Both return the new value.
class interlocked_count {
public:
    explicit interlocked_count(std::int32_t initial) noexcept : value_(initial) {}

    std::int32_t increment() noexcept { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::int32_t decrement() noexcept { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    std::int32_t load() const noexcept { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> value_;
};

} // namespace platform
