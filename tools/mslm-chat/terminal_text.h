#pragma once

#include <string>
#include <string_view>

namespace mslm_chat {

// Text from the network (or the user's own bytes in a message about them) made safe to print on
// one terminal line. Valid UTF-8 passes unchanged except for what could change what the line
// shows or where it goes, which is written as an escape:
//   - control characters: \n, \r, \t, \xNN for other C0 controls and DEL, \u0080 to \u009F for
//     C1 controls (a C1 CSI starts an escape sequence on some terminals);
//   - characters that reorder or hide text: the bidirectional controls (U+061C, U+200E, U+200F,
//     U+202A to U+202E, U+2066 to U+2069), zero-width and invisible characters (U+200B to U+200D,
//     U+2060 to U+2064, U+FEFF) and the line and paragraph separators (U+2028, U+2029), as \uNNNN;
//   - bytes that are not valid UTF-8, as \xNN;
//   - the backslash itself, as \\, so that an escape on the screen always stands for what it says.
std::string printable(std::string_view text);

} // namespace mslm_chat
