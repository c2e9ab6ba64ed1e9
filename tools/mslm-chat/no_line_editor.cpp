// Builds without libedit read lines plainly.
#include "line_editor.h"

namespace mslm_chat {

std::unique_ptr<line_editor> open_line_editor(std::size_t) { return nullptr; }

} // namespace mslm_chat
