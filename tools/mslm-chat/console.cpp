/*
 * Serializes every output line behind one mutex, either writing it at once or queuing it while a
 * line editor holds the terminal. write chooses between the two under the lock. hold, release and
 * take_held switch the mode and drain the queue.
 */
#include "console.h"

#include "json_line.h"

namespace mslm_chat {

void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void console::write(std::FILE* stream, std::string line) {
    // The wake callback is copied out and called after the lock is dropped, so it may call
    // take_held without deadlocking on lock_.
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (!holding_) {
            write_line(stream, line);
            return;
        }
        held_.emplace_back(stream, std::move(line));
        wake = wake_;
    }
    if (wake)
        wake();
}

void console::out(const std::string& line) { write(stdout, line); }

void console::err(const std::string& line) {
    write(stderr, "mslm-chat: " + line);
    // In JSON mode the unprefixed message also goes to standard output as an error object.
    if (json_)
        write(stdout, json_line({{"error", line}}));
}

void console::note(const std::string& line) { write(stderr, "mslm-chat: " + line); }

void console::hold(std::function<void()> wake) {
    const std::lock_guard<std::mutex> guard(lock_);
    holding_ = true;
    wake_ = std::move(wake);
}

void console::release() {
    const std::lock_guard<std::mutex> guard(lock_);
    for (const held_line& line : held_)
        write_line(line.first, line.second);
    held_.clear();
    holding_ = false;
    wake_ = nullptr;
}

std::vector<console::held_line> console::take_held() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<held_line> taken;
    taken.swap(held_);
    return taken;
}

} // namespace mslm_chat
