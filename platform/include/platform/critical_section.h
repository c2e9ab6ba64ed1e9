#pragma once

#include <memory>

namespace platform {

// A recursive lock (the thread that holds it may take it again), like a Windows critical
// section. Meets BasicLockable, so std::lock_guard<critical_section> works.
class critical_section {
public:
    critical_section();
    ~critical_section();
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    struct native;
    std::unique_ptr<native> native_;
};

} // namespace platform
