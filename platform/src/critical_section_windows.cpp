/*
 * Backs critical_section with a Windows CRITICAL_SECTION, which is recursive by nature. It is
 * initialised in the constructor and deleted in the destructor, and it sits behind a pointer so
 * that <windows.h> stays out of the header.
 */
#include "platform/critical_section.h"

#include <windows.h>

namespace platform {

struct critical_section::native {
    CRITICAL_SECTION section;
};

critical_section::critical_section() : native_(std::make_unique<native>()) {
    InitializeCriticalSection(&native_->section);
}

critical_section::~critical_section() { DeleteCriticalSection(&native_->section); }

void critical_section::lock() noexcept { EnterCriticalSection(&native_->section); }

void critical_section::unlock() noexcept { LeaveCriticalSection(&native_->section); }

} // namespace platform
