// The password prompt on POSIX systems: /dev/tty with echo off.
#include "password_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mslm_chat {
namespace {

// The terminal whose echo is off while the prompt waits, so that Ctrl-C (or SIGTERM) can turn it
// back on before the program ends.
int prompt_fd = -1;
termios saved_mode;

extern "C" void restore_and_exit(int) {
    tcsetattr(prompt_fd, TCSAFLUSH, &saved_mode);
    static const char newline = '\n';
    if (write(prompt_fd, &newline, 1) < 0) {
        // Nothing more can be done while exiting.
    }
    _exit(0);  // nothing was signed in yet
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<typed_line> read_without_echo(const std::string& prompt, std::size_t limit,
                                            std::string& error) {
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "no password: set MSLM_PASSWORD or run mslm-chat from a terminal";
        return std::nullopt;
    }
    termios mode;
    const bool is_terminal = tcgetattr(fd, &mode) == 0;
    struct sigaction old_int, old_term;
    if (is_terminal) {
        prompt_fd = fd;
        saved_mode = mode;
        struct sigaction on_signal {};
        on_signal.sa_handler = restore_and_exit;
        sigemptyset(&on_signal.sa_mask);
        sigaction(SIGINT, &on_signal, &old_int);
        sigaction(SIGTERM, &on_signal, &old_term);
        mode.c_lflag &= static_cast<tcflag_t>(~ECHO);
        mode.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    write_all(fd, prompt);

    typed_line typed;
    char c = 0;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            typed.ended = true;
            break;
        }
        if (c == '\n')
            break;
        if (typed.text.size() <= limit)
            typed.text += c;
    }

    if (is_terminal) {
        tcsetattr(fd, TCSAFLUSH, &saved_mode);
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        prompt_fd = -1;
    }
    close(fd);
    return typed;
}

} // namespace mslm_chat
