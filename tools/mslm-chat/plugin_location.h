#pragma once

#include <string>

namespace mslm_chat {

// The plugin library that belongs to a program in `folder` (ending in a separator): where
// `cmake --install` puts it beside the program, else where the build tree has it. Both are
// relative to the program, so that a program that is installed, or run from its build tree,
// finds its own plugin from any working directory.
std::string plugin_beside(const std::string& folder);

} // namespace mslm_chat
