/*
 * Loads the plugin with dlopen, looks up its entry point, and closes the handle when the object is
 * destroyed. default_plugin_path finds the program's folder through /proc/self/exe and asks
 * plugin_beside for the library in that folder.
 */
#include "plugin_library.h"

#include "plugin_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mslm_chat {

std::unique_ptr<plugin_library> plugin_library::open(const std::string& path,
                                                     std::string& error) {
    // Prefixing "./" stops dlopen from searching the library paths: "libx.so" becomes "./libx.so",
    // while "lib/x.so" is used as given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "cannot load the plugin " + path + ": " + (reason ? reason : "unknown error");
        return nullptr;
    }
    void* symbol = dlsym(handle, "kel_plugin_entry");
    if (!symbol) {
        dlclose(handle);
        error = "the library " + path + " has no kel_plugin_entry: it is not a kel plugin";
        return nullptr;
    }
    return std::unique_ptr<plugin_library>(
        new plugin_library(handle, reinterpret_cast<entry_function>(symbol)));
}

plugin_library::~plugin_library() { dlclose(handle_); }

std::string default_plugin_path(std::string& error) {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator, and a result that fills the whole buffer may be cut short, so
    // such a result is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        error = std::string("cannot find this program's own path (/proc/self/exe): ") +
                (n < 0 ? std::strerror(errno) : "too long") + "; give --plugin PATH";
        return {};
    }
    const std::string program(buffer.data(), static_cast<std::size_t>(n));
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    return plugin_beside(folder);
}

} // namespace mslm_chat
