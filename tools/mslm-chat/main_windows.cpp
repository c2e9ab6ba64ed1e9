// mslm-chat on Windows: the program's entry and its input loop. Loads mslm.dll with LoadLibraryW,
// signs an account in and turns lines of standard input into commands and the plugin's events
// into lines of standard output, as main.cpp does on POSIX systems. Ctrl-C, Ctrl-Break and closing
// the console window end the program through the same orderly sign-out as the end of input.
#include "arguments.h"
#include "chat_session.h"
#include "command_parser.h"
#include "console.h"
#include "line_splitter.h"
#include "password.h"
#include "plugin_library.h"
#include "text_windows.h"

#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mslm_chat;

constexpr std::size_t max_line = 16 * 1024;

// Lines of standard input, read on a thread of their own, and the console's requests to stop;
// the main thread waits for either.
class input_queue {
public:
    void add(std::vector<input_line> lines) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            for (input_line& line : lines)
                lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    void end() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    void stop() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    // The next line, or nothing once the input has ended or a stop was asked for.
    std::optional<input_line> next() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return stopped_ || !lines_.empty() || ended_; });
        if (stopped_ || lines_.empty())
            return std::nullopt;
        input_line line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<input_line> lines_;
    bool ended_ = false;
    bool stopped_ = false;
};

// Shared with the console's event handler, which runs on a thread the system starts.
std::shared_ptr<input_queue> input = std::make_shared<input_queue>();
HANDLE finished = nullptr;  // set once the program has signed out

BOOL WINAPI on_console_event(DWORD event) {
    input->stop();
    // The system ends the program once this returns from a close, log-off or shut-down: wait
    // (as long as the system lets it) for the sign-out first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finished, INFINITE);
    return TRUE;
}

// Reads standard input into the queue until it ends: a console as UTF-16 text (turned into
// UTF-8), anything else (a pipe, a file) as the bytes it holds.
void read_input(std::shared_ptr<input_queue> queue) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    line_splitter splitter(max_line);
    DWORD mode = 0;
    const bool is_console = GetConsoleMode(in, &mode) != 0;
    for (;;) {
        std::string bytes;
        if (is_console) {
            wchar_t piece[1024];
            DWORD count = 0;
            if (!ReadConsoleW(in, piece, 1024, &count, nullptr) || count == 0 || piece[0] == 0x1A)
                break;  // Ctrl-Z at the start of a line ends the input, as elsewhere on Windows
            bytes = to_utf8(std::wstring_view(piece, count));
        } else {
            char piece[4096];
            DWORD count = 0;
            if (!ReadFile(in, piece, sizeof piece, &count, nullptr) || count == 0)
                break;
            bytes.assign(piece, count);
        }
        queue->add(splitter.feed(bytes));
    }
    queue->add(splitter.finish());
    queue->end();
}

// Runs commands from standard input until /quit, the end of input or a stop request.
void read_commands(chat_session& session, console& out) {
    std::thread reader(read_input, input);
    // The reader may wait in a read that never returns; the end of the program ends it.
    reader.detach();
    while (const std::optional<input_line> line = input->next()) {
        if (line->too_long) {
            out.err("line longer than " + std::to_string(max_line) + " bytes ignored");
            continue;
        }
        const parsed_command parsed = parse_command(line->text);
        if (!parsed.error.empty())
            out.err(parsed.error);
        else if (parsed.parsed.kind == command_kind::quit)
            return;
        else
            session.execute(parsed.parsed);
    }
}

// The console shows this program's UTF-8 output and gives UTF-8 input while it runs.
class utf8_console {
public:
    utf8_console() : input_(GetConsoleCP()), output_(GetConsoleOutputCP()) {
        SetConsoleCP(CP_UTF8);
        SetConsoleOutputCP(CP_UTF8);
    }
    ~utf8_console() {
        if (input_)
            SetConsoleCP(input_);
        if (output_)
            SetConsoleOutputCP(output_);
    }
    utf8_console(const utf8_console&) = delete;
    utf8_console& operator=(const utf8_console&) = delete;

private:
    UINT input_;
    UINT output_;
};

int run(const options& chosen) {
    console out;
    const utf8_console code_pages;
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
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!finished || !SetConsoleCtrlHandler(on_console_event, TRUE)) {
        out.err("cannot watch for Ctrl-C");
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
            read_commands(session, out);
            status = session.finish();
        }
    }
    SetEvent(finished);
    return status;
}

// The arguments as the user gave them, in UTF-8 (main's own are in the system's code page).
std::vector<std::string> arguments() {
    std::vector<std::string> found;
    int count = 0;
    wchar_t** const listed = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!listed)
        return found;
    for (int i = 1; i < count; ++i)
        found.push_back(to_utf8(listed[i]));
    LocalFree(listed);
    return found;
}

} // namespace

int main() {
    const parsed_arguments parsed = parse_arguments(arguments());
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
