#pragma once

#include "console.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace mslm_chat {

// One thing that happened on the input side.
struct input_event {
    enum class kind {
        line,      // a line of input, in `text`, without its line end
        too_long,  // a line longer than the limit, dropped whole
        end,       // the end of input (a closed pipe, Ctrl-D at the start of a line)
        stop,      // a signal that ends the program (SIGINT, SIGTERM, SIGHUP)
        idle,      // nothing within the time given
    };
    kind what = kind::idle;
    std::string text;
};

// Where commands come from: lines of standard input (a pipe, or a terminal with line editing
// and history where this build has them) and the signals that end the program. Used from one
// thread, the program's main thread.
class input_source {
public:
    virtual ~input_source() = default;
    // Waits at most `timeout` for the next event. While it waits, a line editor writes the
    // console's held lines around the line being typed.
    virtual input_event next(std::chrono::milliseconds timeout) = 0;
    // No more lines are wanted: the terminal is put back as it was and the console writes at
    // once again. Signals still come.
    virtual void close_input() = 0;
};

// Opens standard input. Call it before any other thread starts: the signals that end the
// program are taken from the threads started afterwards, so that only this source sees them.
// Null with `error` set on failure.
std::unique_ptr<input_source> open_input(console& out, std::size_t max_line, std::string& error);

} // namespace mslm_chat
