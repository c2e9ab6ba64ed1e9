#pragma once

#include <string>
#include <string_view>

namespace mslm_chat {

// Text from the network made safe to print on one terminal line: valid UTF-8 passes unchanged,
// except control characters (C0, DEL, C1), which could move the cursor or start an escape
// sequence, and bytes that are not valid UTF-8. Those are shown as escapes: \n, \r, \t, \\xNN for
// other C0 controls, DEL and stray bytes, \\uNNNN for C1 controls.
std::string printable(std::string_view text);

} // namespace mslm_chat
