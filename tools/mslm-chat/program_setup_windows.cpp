/*
 * Reads the arguments again from the wide command line and converts them to UTF-8. Switches both
 * console code pages to UTF-8 and restores the saved ones on destruction.
 */
#include "program_setup.h"

#include "text_windows.h"

#include <windows.h>
#include <shellapi.h>

namespace mslm_chat {

std::vector<std::string> program_arguments(int, char**) {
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

program_setup::program_setup() : saved_input_(GetConsoleCP()), saved_output_(GetConsoleOutputCP()) {
    SetConsoleCP(CP_UTF8);
    SetConsoleOutputCP(CP_UTF8);
}

program_setup::~program_setup() {
    // GetConsoleCP returns 0 when it fails, for example without a console, so nothing is restored
    // in that case.
    if (saved_input_)
        SetConsoleCP(saved_input_);
    if (saved_output_)
        SetConsoleOutputCP(saved_output_);
}

} // namespace mslm_chat
