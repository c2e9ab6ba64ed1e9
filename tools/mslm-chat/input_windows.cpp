// Standard input and the console's Ctrl events on Windows. A thread reads standard input (a
// console as UTF-16 text, turned into UTF-8; anything else, a pipe or a file, as the bytes it
// holds) and cuts it into lines. Ctrl-C, Ctrl-Break and closing the console (or logging off, or
// shutting down) stop the program through the same orderly end as SIGINT elsewhere. Lines are read
// as the console gives them, with its own editing and without this program's line editor.
#include "input_source.h"

#include "line_splitter.h"
#include "text_windows.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mslm_chat {
namespace {

// Shared with the console's event handler, which runs on a thread the system starts and may run
// until the process ends: plain handles that are never closed.
HANDLE stop_requested = nullptr;  // auto-reset: each Ctrl event stops one wait
HANDLE signed_out = nullptr;      // manual-reset: set once the input source has gone

BOOL WINAPI on_console_event(DWORD event) {
    SetEvent(stop_requested);
    // The system ends the program as soon as this returns from a close, log-off or shut-down:
    // first wait (as long as the system lets it) for the orderly end.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(signed_out, INFINITE);
    return TRUE;
}

// What the reading thread hands to the main thread; owned by both, as the reader may stay blocked
// in a read until the process ends.
struct read_lines {
    read_lines() : arrived(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~read_lines() {
        if (arrived)
            CloseHandle(arrived);
    }
    read_lines(const read_lines&) = delete;
    read_lines& operator=(const read_lines&) = delete;

    std::mutex lock;
    std::deque<input_event> events;  // guarded by lock
    const HANDLE arrived;            // set after events were added
};

void queue(read_lines& shared, std::vector<input_line> lines, bool ended) {
    {
        const std::lock_guard<std::mutex> guard(shared.lock);
        for (input_line& line : lines)
            shared.events.push_back(line.too_long
                                        ? input_event{input_event::kind::too_long, {}}
                                        : input_event{input_event::kind::line, std::move(line.text)});
        if (ended)
            shared.events.push_back({input_event::kind::end, {}});
    }
    SetEvent(shared.arrived);
}

void read_standard_input(const std::shared_ptr<read_lines>& shared, std::size_t max_line) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    line_splitter splitter(max_line);
    DWORD mode = 0;
    const bool is_console = GetConsoleMode(in, &mode) != 0;
    for (;;) {
        std::string bytes;
        if (is_console) {
            wchar_t piece[1024];
            DWORD count = 0;
            // Ctrl-Z at the start of a line ends the input, as elsewhere on Windows.
            if (!ReadConsoleW(in, piece, 1024, &count, nullptr) || count == 0 || piece[0] == 0x1A)
                break;
            bytes = to_utf8(std::wstring_view(piece, count));
        } else {
            char piece[4096];
            DWORD count = 0;
            if (!ReadFile(in, piece, sizeof piece, &count, nullptr) || count == 0)
                break;
            bytes.assign(piece, count);
        }
        queue(*shared, splitter.feed(bytes), false);
    }
    queue(*shared, splitter.finish(), true);
}

class console_input final : public input_source {
public:
    console_input(std::shared_ptr<read_lines> shared, std::size_t max_line)
        : shared_(std::move(shared)) {
        std::thread([shared = shared_, max_line] { read_standard_input(shared, max_line); }).detach();
    }

    ~console_input() override {
        // The input source is opened before the plugin is loaded and goes after it was released:
        // the program has signed out, and a console that is closing may end the process now.
        SetEvent(signed_out);
        SetConsoleCtrlHandler(on_console_event, FALSE);
    }

    console_input(const console_input&) = delete;
    console_input& operator=(const console_input&) = delete;

    input_event next(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (reading_) {
                const std::lock_guard<std::mutex> guard(shared_->lock);
                if (!shared_->events.empty()) {
                    input_event event = std::move(shared_->events.front());
                    shared_->events.pop_front();
                    if (event.what == input_event::kind::end)
                        reading_ = false;
                    return event;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const HANDLE watched[2] = {stop_requested, shared_->arrived};
            const DWORD woken =
                WaitForMultipleObjects(reading_ ? 2 : 1, watched, FALSE,
                                       left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
            if (woken == WAIT_OBJECT_0)
                return {input_event::kind::stop, {}};
            if (woken == WAIT_TIMEOUT)
                return {};
            if (woken != WAIT_OBJECT_0 + 1)
                return {input_event::kind::stop, {}};  // the wait itself failed
        }
    }

    void close_input() override { reading_ = false; }

private:
    const std::shared_ptr<read_lines> shared_;
    bool reading_ = true;
};

} // namespace

std::unique_ptr<input_source> open_input(console&, std::size_t max_line, std::string& error) {
    if (!stop_requested)
        stop_requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!signed_out)
        signed_out = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto shared = std::make_shared<read_lines>();
    if (!stop_requested || !signed_out || !shared->arrived
        || !SetConsoleCtrlHandler(on_console_event, TRUE)) {
        error = "cannot watch for Ctrl-C";
        return nullptr;
    }
    return std::make_unique<console_input>(std::move(shared), max_line);
}

} // namespace mslm_chat
