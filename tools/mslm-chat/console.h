#pragma once

#include <mutex>
#include <string>

namespace mslm_chat {

// Whole lines to standard output and standard error, from any thread, never interleaved.
class console {
public:
    void out(const std::string& line);
    void err(const std::string& line);

private:
    std::mutex lock_;
};

} // namespace mslm_chat
