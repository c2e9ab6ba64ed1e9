#pragma once

#include <cstdint>

namespace mslm {

// When a quiet notification connection asks the server for a sign of life (PNG), and when the
// lack of an answer means that the connection is gone: NATs and servers drop idle connections
// without a word, and a dead connection would otherwise be noticed only at the next write.
// Times are ticks (milliseconds, wrapping); the worker feeds them in.
class keep_alive {
public:
    enum class action { none, ping, lost };

    // How long a ping may go unanswered.
    static constexpr std::uint32_t answer_limit_ms = 30000;

    // Silence counts from `now` (the connection has just signed in).
    void start(std::uint32_t now) {
        last_heard_ = now;
        waiting_ = false;
    }
    // Something arrived from the server: an answer to a ping, or any other line.
    void heard(std::uint32_t now) { start(now); }
    // What to do at `now` when the server allows `interval_seconds` between pings: ping once the
    // connection has been silent that long; report it lost when the ping has had no answer for
    // answer_limit_ms.
    action due(std::uint32_t now, unsigned int interval_seconds) {
        if (waiting_)
            return now - ping_sent_ >= answer_limit_ms ? action::lost : action::none;
        if (now - last_heard_ < static_cast<std::uint32_t>(interval_seconds) * 1000u)
            return action::none;
        waiting_ = true;
        ping_sent_ = now;
        return action::ping;
    }

private:
    std::uint32_t last_heard_ = 0;
    std::uint32_t ping_sent_ = 0;
    bool waiting_ = false;
};

} // namespace mslm
