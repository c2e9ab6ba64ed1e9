#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mslm_chat {

// Whole lines to standard output and standard error, from any thread, never interleaved.
//
// While a line editor holds the terminal, lines are not written at once: they wait until the
// editor's thread takes them (take_held) and writes them around the line being typed; `wake`
// tells it that some are waiting. In JSON mode every error also goes to standard output as
// {"error":"..."}.
class console {
public:
    explicit console(bool json = false) : json_(json) {}

    void out(const std::string& line);
    // "mslm-chat: " and the line on standard error (and the JSON error object).
    void err(const std::string& line);
    // "mslm-chat: " and the line on standard error: news about the program itself.
    void note(const std::string& line);

    using held_line = std::pair<std::FILE*, std::string>;  // stream, line without its newline
    void hold(std::function<void()> wake);
    // Writes what is held and writes at once from now on.
    void release();
    std::vector<held_line> take_held();

private:
    void write(std::FILE* stream, std::string line);

    const bool json_;
    std::mutex lock_;
    bool holding_ = false;
    std::function<void()> wake_;
    std::vector<held_line> held_;
};

// Writes one line and its newline, and flushes.
void write_line(std::FILE* stream, const std::string& line);

} // namespace mslm_chat
