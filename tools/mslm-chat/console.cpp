#include "console.h"

#include <cstdio>

namespace mslm_chat {
namespace {

void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void console::out(const std::string& line) {
    const std::lock_guard<std::mutex> guard(lock_);
    write_line(stdout, line);
}

void console::err(const std::string& line) {
    const std::lock_guard<std::mutex> guard(lock_);
    write_line(stderr, "mslm-chat: " + line);
}

} // namespace mslm_chat
