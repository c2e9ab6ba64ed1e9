/*
 * Supplies system_time64 from the C runtime's _time64: whole seconds since the epoch.
 */
#include "platform/calendar.h"

#include <time.h>

namespace platform {

std::int64_t system_time64() { return static_cast<std::int64_t>(::_time64(nullptr)); }

} // namespace platform
