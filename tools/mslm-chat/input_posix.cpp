// Standard input and the ending signals on POSIX systems: one poll over standard input, a
// signalfd and a pipe that wakes the wait when the console holds lines for the line editor.
#include "input_source.h"

#include "line_editor.h"
#include "line_splitter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace mslm_chat {
namespace {

// Waits on one poll over the signalfd, the wake pipe and standard input, turning what arrives into
// input_events queued in ready_; it owns and closes the three descriptors it is given.
class posix_input final : public input_source {
public:
    posix_input(console& out, std::size_t max_line, int signals, int wake_read, int wake_write)
        : out_(out), splitter_(max_line), signals_(signals), wake_read_(wake_read),
          wake_write_(wake_write), editor_(open_line_editor(max_line)) {
        // With a line editor, console output is held rather than written; each hold writes one
        // byte to the non-blocking pipe, which wakes the poll so next() shows the held lines.
        if (editor_) {
            const int wake = wake_write_;
            out_.hold([wake] {
                const char byte = 1;
                if (write(wake, &byte, 1) < 0) {
                    // A full pipe already wakes the wait.
                }
            });
        }
    }

    // close_input() runs first so the editor shows what is still held and the console writes
    // directly again before the descriptors are closed.
    ~posix_input() override {
        close_input();
        close(signals_);
        close(wake_read_);
        close(wake_write_);
    }

    posix_input(const posix_input&) = delete;
    posix_input& operator=(const posix_input&) = delete;

    input_event next(std::chrono::milliseconds timeout) override {
        // One deadline for the whole call, so retries after EINTR, a resize or a wake do not
        // lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Queued events go out one per call before polling again, because one read can yield
            // several lines.
            if (!ready_.empty()) {
                input_event event = std::move(ready_.front());
                ready_.pop_front();
                return event;
            }
            if (editor_)
                editor_->show(out_.take_held());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // poll skips a negative descriptor, so once input has ended or was closed, only
            // signals and wakes are watched.
            pollfd watched[3] = {{signals_, POLLIN, 0},
                                 {wake_read_, POLLIN, 0},
                                 {reading_ ? STDIN_FILENO : -1, POLLIN, 0}};
            const int n = poll(watched, 3, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out_.err(std::string("cannot wait for input: ") + std::strerror(errno));
                return {input_event::kind::stop, {}};
            }
            if (n == 0)
                return {};
            if (watched[0].revents & POLLIN) {
                signalfd_siginfo info;
                if (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    // SIGWINCH only resizes the editor and the loop goes on; SIGINT, SIGTERM and
                    // SIGHUP end the wait with stop.
                    if (info.ssi_signo != SIGWINCH)
                        return {input_event::kind::stop, {}};
                    if (editor_)
                        editor_->resize();
                }
            }
            if (watched[1].revents & POLLIN) {
                char drained[64];
                if (read(wake_read_, drained, sizeof drained) < 0) {
                    // Non-blocking: nothing left to drain.
                }
            }
            // Any revents, including a hang-up or an error, goes to take_input, where a read of
            // zero or a failure becomes the end of input.
            if (watched[2].revents)
                take_input();
        }
    }

    void close_input() override {
        if (editor_) {
            editor_->show(out_.take_held());
            editor_.reset();
            out_.release();
        }
        reading_ = false;
    }

private:
    void take_input() {
        if (editor_) {
            if (std::optional<input_event> line = editor_->read()) {
                if (line->what == input_event::kind::end)
                    reading_ = false;
                ready_.push_back(std::move(*line));
            }
            return;
        }
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of file or a failed read: the splitter's last unterminated line is queued before the
        // end event, and standard input is no longer polled.
        if (n <= 0) {
            queue(splitter_.finish());
            ready_.push_back({input_event::kind::end, {}});
            reading_ = false;
            return;
        }
        queue(splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(n))));
    }

    // A too-long line becomes a too_long event without text.
    void queue(std::vector<input_line> lines) {
        for (input_line& line : lines)
            ready_.push_back(line.too_long ? input_event{input_event::kind::too_long, {}}
                                           : input_event{input_event::kind::line,
                                                         std::move(line.text)});
    }

    console& out_;
    line_splitter splitter_;
    const int signals_;
    const int wake_read_;
    const int wake_write_;
    std::unique_ptr<line_editor> editor_;
    bool reading_ = true;
    std::deque<input_event> ready_;
};

} // namespace

std::unique_ptr<input_source> open_input(console& out, std::size_t max_line, std::string& error) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH})
        sigaddset(&set, signal_number);
    // signalfd only receives blocked signals; blocked here, they stay blocked in threads started
    // later, so they reach only the signalfd.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        error = "cannot block the signals that end the program";
        return nullptr;
    }
    const int signals = signalfd(-1, &set, SFD_CLOEXEC);
    int wake[2];
    // The pipe is non-blocking so the hold callback never blocks on a full pipe and draining stops
    // once it is empty.
    if (signals < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot watch for signals: ") + std::strerror(errno);
        if (signals >= 0)
            close(signals);
        return nullptr;
    }
    return std::make_unique<posix_input>(out, max_line, signals, wake[0], wake[1]);
}

} // namespace mslm_chat
