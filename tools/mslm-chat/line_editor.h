#pragma once

#include "console.h"
#include "input_source.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace mslm_chat {

// Line editing and history on a terminal, fed one readable moment at a time so that the
// program's own wait (for input, signals and the plugin's lines) stays in charge.
class line_editor {
public:
    virtual ~line_editor() = default;
    // Standard input is readable: takes what the terminal has. A finished line, a too-long line
    // or the end of input; nullopt while the line is still being typed.
    virtual std::optional<input_event> read() = 0;
    // Writes lines above the line being typed, which stays whole.
    virtual void show(const std::vector<console::held_line>& lines) = 0;
    // The terminal changed its size.
    virtual void resize() = 0;
};

// An editor on standard input when this build has one and both standard input and standard
// output are terminals; null otherwise (lines are then read plainly).
std::unique_ptr<line_editor> open_line_editor(std::size_t max_line);

} // namespace mslm_chat
