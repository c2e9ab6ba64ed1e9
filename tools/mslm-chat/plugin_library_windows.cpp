// The plugin library on Windows: a DLL loaded with LoadLibraryW, as a Windows host loads it.
#include "plugin_library.h"

#include "plugin_location.h"
#include "text_windows.h"

#include <windows.h>

#include <algorithm>

namespace mslm_chat {
namespace {

// The system's text for an error code, on one line.
std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? to_utf8(std::wstring_view(text, length)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace

std::unique_ptr<plugin_library> plugin_library::open(const std::string& path,
                                                     std::string& error) {
    // A bare name is a file in the current folder, never looked for along the DLL search path.
    std::wstring file = to_utf16(path);
    std::replace(file.begin(), file.end(), L'/', L'\\');
    if (file.find_first_of(L"\\:") == std::wstring::npos)
        file = L".\\" + file;
    const HMODULE module = LoadLibraryW(file.c_str());
    if (!module) {
        error = "cannot load the plugin " + path + ": " + error_text(GetLastError());
        return nullptr;
    }
    const FARPROC symbol = GetProcAddress(module, "kel_plugin_entry");
    if (!symbol) {
        FreeLibrary(module);
        error = "the library " + path + " has no kel_plugin_entry: it is not a kel plugin";
        return nullptr;
    }
    // Through void(*)(), the type that stands for any function, to the entry's own type.
    return std::unique_ptr<plugin_library>(new plugin_library(
        module, reinterpret_cast<entry_function>(reinterpret_cast<void (*)()>(symbol))));
}

plugin_library::~plugin_library() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::string default_plugin_path(std::string& error) {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (n == 0) {
            error = "cannot find this program's own path: " + error_text(GetLastError()) +
                    "; give --plugin PATH";
            return {};
        }
        if (n < program.size()) {
            program.resize(n);
            break;
        }
        if (program.size() >= 32768) {
            error = "cannot find this program's own path: too long; give --plugin PATH";
            return {};
        }
        program.resize(program.size() * 2);
    }
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    return plugin_beside(to_utf8(folder));
}

} // namespace mslm_chat
