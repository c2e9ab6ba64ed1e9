#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mslm_chat {

struct input_line {
    std::string text;       // without the line end; empty when too long
    bool too_long = false;  // the line was longer than the limit and was dropped
};

// Cuts standard input into lines as bytes arrive. A line longer than the limit is dropped as a
// whole (reported once, as too long) so that it can neither grow memory nor be cut into pieces
// that would run as commands of their own.
class line_splitter {
public:
    explicit line_splitter(std::size_t max_line) : max_line_(max_line) {}

    std::vector<input_line> feed(std::string_view bytes);
    // At end of input: the last line if it had no line end.
    std::vector<input_line> finish();

private:
    std::size_t max_line_;
    std::string partial_;
    bool dropping_ = false;
};

} // namespace mslm_chat
