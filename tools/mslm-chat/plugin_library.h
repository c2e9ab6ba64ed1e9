#pragma once

#include "host/plugin.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mslm_chat {

using entry_function = std::int32_t (*)(kel::ihost*);

// The plugin's shared library, loaded as a host application loads it (dlopen, or LoadLibraryW on
// Windows), and unloaded when this object goes. Everything made by the plugin must be released
// before that.
class plugin_library {
public:
    // Loads PATH (a name without a slash is taken as a file in the current folder, not searched
    // for) and finds kel_plugin_entry. Null with `error` set on failure.
    static std::unique_ptr<plugin_library> open(const std::string& path, std::string& error);
    ~plugin_library();
    plugin_library(const plugin_library&) = delete;
    plugin_library& operator=(const plugin_library&) = delete;

    entry_function entry() const { return entry_; }

private:
    plugin_library(void* handle, entry_function found) : handle_(handle), entry_(found) {}

    void* handle_;
    entry_function entry_;
};

// The plugin library installed or built with this program, found from the program's own path
// (/proc/self/exe, or the module's file name on Windows; then plugin_beside), so that it works
// from any working directory. Empty with `error` set when the program's path cannot be read.
std::string default_plugin_path(std::string& error);

} // namespace mslm_chat
