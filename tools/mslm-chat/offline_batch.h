#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mslm_chat {

// Offline messages arrive one by one as they are fetched, possibly several at a sign-in. They
// are held until none has come for a short while (or something else is shown), then shown in
// the order the server received them; messages with the same time keep their arrival order.
class offline_batch {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quiet{500};

    // A message's line, with the server's received time (Unix seconds), arrived at `now`.
    void add(std::int64_t received, std::string line, clock::time_point now);
    // The lines, sorted, once nothing has arrived for `quiet`; else nothing.
    std::vector<std::string> take_due(clock::time_point now);
    // Every line held, sorted.
    std::vector<std::string> take_all();
    bool empty() const { return held_.empty(); }

private:
    struct message {
        std::int64_t received;
        std::string line;
    };
    std::vector<message> held_;
    clock::time_point last_{};
};

} // namespace mslm_chat
