// The password prompt on Windows: the console, read as UTF-16 with echo off.
#include "password_prompt.h"

#include "text_windows.h"

#include <windows.h>

#include <atomic>

namespace mslm_chat {
namespace {

// The console input whose echo is off while the prompt waits, so that Ctrl-C or Ctrl-Break can
// turn it back on before the program ends.
std::atomic<HANDLE> prompt_input{nullptr};
DWORD saved_mode = 0;

BOOL WINAPI restore_echo(DWORD) {
    if (const HANDLE input = prompt_input.load())
        SetConsoleMode(input, saved_mode);
    return FALSE;  // the next handler (in the end the system's) ends the program
}

void write_console(HANDLE output, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

std::optional<typed_line> read_without_echo(const std::string& prompt, std::size_t limit,
                                            std::string& error) {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE
        || !GetConsoleMode(input, &mode)) {
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        error = "no password: set MSLM_PASSWORD or run mslm-chat from a console";
        return std::nullopt;
    }
    saved_mode = mode;
    prompt_input.store(input);
    SetConsoleCtrlHandler(restore_echo, TRUE);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
    write_console(output, to_utf16(prompt));

    // Read in pieces up to the line end; a line much longer than a password is cut, so that
    // holding down a key cannot fill the memory.
    std::wstring typed;
    bool ended = false;
    for (;;) {
        wchar_t piece[256];
        DWORD count = 0;
        if (!ReadConsoleW(input, piece, 256, &count, nullptr) || count == 0) {
            ended = true;
            break;
        }
        std::wstring_view got(piece, count);
        const std::size_t end = got.find(L'\n');
        if (typed.size() <= limit)
            typed.append(got.substr(0, end));
        if (end != std::wstring_view::npos)
            break;
    }

    SetConsoleMode(input, saved_mode);
    prompt_input.store(nullptr);
    SetConsoleCtrlHandler(restore_echo, FALSE);
    write_console(output, L"\r\n");  // the line end the user typed was not shown
    CloseHandle(input);
    CloseHandle(output);

    typed_line line;
    line.text = to_utf8(typed);
    line.ended = ended;
    if (line.text.size() > limit + 1)
        line.text.resize(limit + 1);
    return line;
}

} // namespace mslm_chat
