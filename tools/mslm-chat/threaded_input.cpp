// Standard input and the ending signals with nothing but the C++ library, for systems without
// poll and signalfd (Windows): a thread reads lines, signal handlers raise a flag, and the wait
// looks at both. Lines are read plainly, without line editing.
#include "input_source.h"

#include "line_splitter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include <mutex>
#include <thread>

namespace mslm_chat {
namespace {

std::atomic<bool> stop_requested{false};

extern "C" void on_stop_signal(int signal_number) {
    stop_requested = true;
    std::signal(signal_number, on_stop_signal);
}

class threaded_input final : public input_source {
public:
    explicit threaded_input(std::size_t max_line) {
        // The reader may stay blocked in a read until the process ends; it owns nothing but
        // what it shares with this object through `shared_`, which outlives it.
        std::thread([shared = shared_, max_line] { read_lines(*shared, max_line); }).detach();
    }

    input_event next(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> guard(shared_->lock);
        for (;;) {
            if (stop_requested.exchange(false))
                return {input_event::kind::stop, {}};
            if (reading_ && !shared_->events.empty()) {
                input_event event = std::move(shared_->events.front());
                shared_->events.pop_front();
                if (event.what == input_event::kind::end)
                    reading_ = false;
                return event;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return {};
            // Signal handlers cannot notify; look at the flag at least every 100 ms.
            shared_->arrived.wait_for(
                guard, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                     std::chrono::milliseconds(100)));
        }
    }

    void close_input() override {
        const std::lock_guard<std::mutex> guard(shared_->lock);
        reading_ = false;
    }

private:
    struct shared_state {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<input_event> events;
    };

    static void read_lines(shared_state& shared, std::size_t max_line) {
        line_splitter splitter(max_line);
        std::string chunk;
        for (;;) {
            // Up to a line end, so that a line typed at a console is taken at once.
            chunk.clear();
            int c = 0;
            while (chunk.size() < 4096 && (c = std::getc(stdin)) != EOF) {
                chunk += static_cast<char>(c);
                if (c == '\n')
                    break;
            }
            const std::size_t n = chunk.size();
            std::vector<input_line> lines =
                n > 0 ? splitter.feed(chunk) : splitter.finish();
            const std::lock_guard<std::mutex> guard(shared.lock);
            for (input_line& line : lines)
                shared.events.push_back(line.too_long
                                            ? input_event{input_event::kind::too_long, {}}
                                            : input_event{input_event::kind::line,
                                                          std::move(line.text)});
            if (n == 0)
                shared.events.push_back({input_event::kind::end, {}});
            shared.arrived.notify_all();
            if (n == 0)
                return;
        }
    }

    std::shared_ptr<shared_state> shared_ = std::make_shared<shared_state>();
    bool reading_ = true;
};

} // namespace

std::unique_ptr<input_source> open_input(console&, std::size_t max_line, std::string&) {
    for (const int signal_number : {SIGINT, SIGTERM})
        std::signal(signal_number, on_stop_signal);
    return std::make_unique<threaded_input>(max_line);
}

} // namespace mslm_chat
