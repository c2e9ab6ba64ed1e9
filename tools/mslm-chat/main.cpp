// mslm-chat: a console host for the mslm plugin. Loads the plugin library with dlopen, signs an
// account in and turns lines of standard input into commands and the plugin's events into
// lines of standard output (readable, or JSON with --json). See help_text() for the usage.
#include "arguments.h"
#include "chat_session.h"
#include "command_parser.h"
#include "console.h"
#include "line_splitter.h"
#include "password.h"
#include "plugin_library.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mslm_chat;

constexpr std::size_t max_line = 16 * 1024;

// SIGINT and SIGTERM are taken from a descriptor polled beside standard input, so that a signal
// ends the program through the same orderly sign-out as the end of input. They are blocked before
// the plugin starts its threads, which inherit the mask.
int signal_descriptor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    return signalfd(-1, &set, SFD_CLOEXEC);
}

// Runs commands from standard input until /quit, the end of input or a signal.
void read_commands(chat_session& session, console& out, int signals) {
    line_splitter splitter(max_line);
    std::vector<char> buffer(4096);
    const auto run = [&](const std::vector<input_line>& lines) {
        for (const input_line& line : lines) {
            if (line.too_long) {
                out.err("line longer than " + std::to_string(max_line) + " bytes ignored");
                continue;
            }
            const parsed_command parsed = parse_command(line.text);
            if (!parsed.error.empty())
                out.err(parsed.error);
            else if (parsed.parsed.kind == command_kind::quit)
                return false;
            else
                session.execute(parsed.parsed);
        }
        return true;
    };
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            out.err(std::string("cannot wait for input: ") + std::strerror(errno));
            return;
        }
        if (watched[1].revents & POLLIN)
            return;
        if (!watched[0].revents)
            continue;
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            run(splitter.finish());
            return;
        }
        if (!run(splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))))
            return;
    }
}

int run(const options& chosen) {
    console out;
    std::string error;
    const std::optional<std::string> password = read_password(chosen.sign_in_name, error);
    if (!password) {
        out.err(error);
        return 1;
    }
    const std::string path =
        chosen.plugin_path.empty() ? default_plugin_path(error) : chosen.plugin_path;
    if (path.empty()) {
        out.err(error);
        return 1;
    }
    const int signals = signal_descriptor();
    if (signals < 0) {
        out.err(std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    const std::unique_ptr<plugin_library> library = plugin_library::open(path, error);
    if (!library) {
        out.err(error);
        return 1;
    }
    int status = 1;
    {
        chat_session session(chosen, out);
        if (!session.start(library->entry(), *password, error)) {
            out.err(error);
        } else {
            read_commands(session, out, signals);
            status = session.finish();
        }
    }
    close(signals);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const parsed_arguments parsed =
        parse_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (parsed.result) {
    case parsed_arguments::outcome::help:
        std::fputs(help_text().c_str(), stdout);
        return 0;
    case parsed_arguments::outcome::error:
        std::fprintf(stderr, "mslm-chat: %s\n%s\n", parsed.error.c_str(), usage_line().c_str());
        return 2;
    case parsed_arguments::outcome::run:
        break;
    }
    return run(parsed.chosen);
}
