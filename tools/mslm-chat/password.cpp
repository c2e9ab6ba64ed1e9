#include "password.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mslm_chat {
namespace {

constexpr std::size_t max_password = 1024;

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

std::optional<std::string> ask_terminal(const std::string& sign_in_name, std::string& error) {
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
    write_all(fd, "Password for " + sign_in_name + ": ");

    std::string line;
    bool ended = false;
    char c = 0;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        if (line.size() <= max_password)
            line += c;
    }

    if (is_terminal) {
        tcsetattr(fd, TCSAFLUSH, &saved_mode);
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        prompt_fd = -1;
    }
    close(fd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (ended && line.empty()) {
        error = "no password given";
        return std::nullopt;
    }
    if (line.size() > max_password) {
        error = "the password is too long";
        return std::nullopt;
    }
    if (line.empty()) {
        error = "the password is empty";
        return std::nullopt;
    }
    return line;
}

} // namespace

std::optional<std::string> read_password(const std::string& sign_in_name, std::string& error) {
    if (const char* value = std::getenv("MSLM_PASSWORD")) {
        std::string password = value;
        if (password.empty()) {
            error = "MSLM_PASSWORD is set but empty";
            return std::nullopt;
        }
        if (password.size() > max_password) {
            error = "MSLM_PASSWORD is too long";
            return std::nullopt;
        }
        return password;
    }
    return ask_terminal(sign_in_name, error);
}

} // namespace mslm_chat
