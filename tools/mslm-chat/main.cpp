// mslm-chat: a console host for the mslm plugin. Loads the plugin library, signs an account in
// and turns lines of standard input into commands and the plugin's events into lines of
// standard output (readable, or JSON with --json). See help_text() for the usage. The same on
// every system; what differs by system (standard input and the signals or console events that
// end the program, the password prompt, loading the library, the arguments and the console's
// code pages) is in the files named *_posix.cpp and *_windows.cpp.
#include "arguments.h"
#include "chat_session.h"
#include "command_parser.h"
#include "console.h"
#include "environment.h"
#include "input_source.h"
#include "password.h"
#include "plugin_library.h"
#include "program_setup.h"
#include "settings_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace mslm_chat;

constexpr std::size_t max_line = 16 * 1024;
// How often the main thread looks after work that waits for it while nothing else happens.
constexpr std::chrono::milliseconds tick{200};
// How long the end of the program waits for text still on its way.
constexpr std::chrono::seconds text_wait{30};

// Runs commands until /quit, the end of input or a stop (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break or closing the console).
void read_commands(chat_session& session, console& out, input_source& input) {
    for (;;) {
        const input_event event = input.next(tick);
        switch (event.what) {
        case input_event::kind::line: {
            const parsed_command parsed = parse_command(event.text);
            if (!parsed.error.empty())
                out.err(parsed.error);
            else if (parsed.parsed.kind == command_kind::quit)
                return;
            else
                session.execute(parsed.parsed);
            break;
        }
        case input_event::kind::too_long:
            out.err("line longer than " + std::to_string(max_line) + " bytes ignored");
            break;
        case input_event::kind::end:
        case input_event::kind::stop:
            return;
        case input_event::kind::idle:
            break;
        }
        session.tick();
    }
}

// Gives text that is still on its way a bounded time to go out; a signal stops the wait.
void wait_for_texts(chat_session& session, console& out, input_source& input) {
    if (!session.worth_waiting())
        return;
    const std::size_t n = session.on_their_way();
    out.note("waiting for " + std::to_string(n) + (n == 1 ? " text" : " texts") +
             " still on the way (at most " + std::to_string(text_wait.count()) +
             " s; Ctrl-C stops waiting)");
    const auto deadline = std::chrono::steady_clock::now() + text_wait;
    while (session.worth_waiting()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.note("stopped waiting after " + std::to_string(text_wait.count()) + " s");
            return;
        }
        if (input.next(std::min(left, tick)).what == input_event::kind::stop) {
            out.note("stopped waiting");
            return;
        }
        session.tick();
    }
}

int run(const options& chosen) {
    console out(chosen.json);
    std::string error;
    const std::optional<std::string> password = read_password(chosen.sign_in_name, error);
    if (!password) {
        out.err(error);
        return 1;
    }

    const environment_lookup environment = [](const char* name) { return std::getenv(name); };
    session_settings settings;
    for (const setting_problem& problem : check_settings(environment)) {
        out.err(problem.message + "; the plugin will not sign in until it is mended or unset");
        settings.bad_settings += (settings.bad_settings.empty() ? "" : ", ") + problem.variable;
    }
    settings.dispatch = dispatch_address(environment);
    choose_plugin_features(chosen.keep_offline_messages);
    const char* outcomes = std::getenv("MSLM_OUTCOME_EVENTS");
    settings.outcomes = outcomes && std::string(outcomes) == "1";

    const std::string path =
        chosen.plugin_path.empty() ? default_plugin_path(error) : chosen.plugin_path;
    if (path.empty()) {
        out.err(error);
        return 1;
    }
    // Before the plugin starts its threads.
    const std::unique_ptr<input_source> input = open_input(out, max_line, error);
    if (!input) {
        out.err(error);
        return 1;
    }
    const std::unique_ptr<plugin_library> library = plugin_library::open(path, error);
    if (!library) {
        input->close_input();
        out.err(error);
        return 1;
    }
    chat_session session(chosen, settings, out);
    if (!session.start(library->entry(), *password, error)) {
        input->close_input();
        out.err(error);
        return 1;
    }
    read_commands(session, out, *input);
    input->close_input();
    wait_for_texts(session, out, *input);
    return session.finish();
}

} // namespace

int main(int argc, char** argv) {
    const program_setup setup;
    const parsed_arguments parsed = parse_arguments(program_arguments(argc, argv));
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
