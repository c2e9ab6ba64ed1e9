/*
 * The Windows system tick: GetTickCount's milliseconds, wrapping at 32 bits.
 */
#include "platform/tick.h"

#include <windows.h>

namespace platform {

std::uint32_t system_tick_count() { return static_cast<std::uint32_t>(GetTickCount()); }

} // namespace platform
