// Line editing with libedit through its readline interface, in callback mode: the program's
// wait loop calls read() whenever the terminal has input, and libedit never blocks.
#include "line_editor.h"

#include <editline/readline.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mslm_chat {
namespace {

constexpr int history_size = 500;
const char prompt[] = "> ";

// The readline interface keeps one line editor per process, and hands a finished line to a
// plain function: this is where it lands until read() takes it.
std::optional<input_event> finished;
std::size_t line_limit = 0;

extern "C" void on_line(char* line) {
    if (!line) {
        finished = input_event{input_event::kind::end, {}};
        return;
    }
    std::string text(line);
    std::free(line);
    if (text.size() > line_limit) {
        finished = input_event{input_event::kind::too_long, {}};
        return;
    }
    if (text.find_first_not_of(" \t") != std::string::npos)
        add_history(text.c_str());
    finished = input_event{input_event::kind::line, std::move(text)};
}

class editline_editor final : public line_editor {
public:
    explicit editline_editor(std::size_t max_line) {
        line_limit = max_line;
        // The program takes its signals from a descriptor; libedit must not catch them.
        rl_catch_signals = 0;
        rl_catch_sigwinch = 0;
        std::setlocale(LC_CTYPE, "");  // edit UTF-8 text as characters
        stifle_history(history_size);
        rl_callback_handler_install(prompt, on_line);
    }

    ~editline_editor() override {
        clear_line();
        rl_callback_handler_remove();
    }

    editline_editor(const editline_editor&) = delete;
    editline_editor& operator=(const editline_editor&) = delete;

    std::optional<input_event> read() override {
        rl_callback_read_char();
        std::optional<input_event> line;
        line.swap(finished);
        if (line) {
            // After a finished line libedit reads the next one buffered, in one blocking call;
            // installed anew it reads a character at a time again and shows the prompt.
            rl_callback_handler_remove();
            if (line->what != input_event::kind::end)
                rl_callback_handler_install(prompt, on_line);
        }
        return line;
    }

    void show(const std::vector<console::held_line>& lines) override {
        if (lines.empty())
            return;
        clear_line();
        for (const console::held_line& line : lines)
            write_line(line.first, line.second);
        rl_forced_update_display();
    }

    void resize() override { rl_resize_terminal(); }

private:
    // Takes the prompt and the line being typed off the screen; the editor draws them again.
    static void clear_line() {
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
    }
};

} // namespace

std::unique_ptr<line_editor> open_line_editor(std::size_t max_line) {
    const char* terminal = std::getenv("TERM");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !terminal ||
        std::strcmp(terminal, "dumb") == 0)
        return nullptr;
    return std::make_unique<editline_editor>(max_line);
}

} // namespace mslm_chat
