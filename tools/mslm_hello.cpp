// mslm-hello PLUGIN: loads the plugin library PLUGIN (libmslm.so), registers it with an
// in-process kel host, creates an account and a network object, posts one status command,
// prints each step and releases everything again.
#include "host/plugin.h"
#include "kel/host.h"
#include "kel/host_string.h"
#include "kel/network_host.h"
#include "kel/record.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr std::uint32_t mslm_code = 0x6D736C6D;

using entry_function = std::int32_t (*)(kel::ihost*);

struct library_closer {
    // Used as the deleter of the library handle in main, so dlclose runs when main returns, after
    // run has destroyed the host and everything it kept of the plugin.
    void operator()(void* handle) const { dlclose(handle); }
};

void print_event(kel::data_t& event) {
    // An event that is not a record, or a record without an "event" field, prints as "?".
    auto* fields = dynamic_cast<kel::record*>(&event);
    std::printf("event: %s\n",
                fields ? fields->string_value("event").value_or("?").c_str() : "?");
}

// Everything the host keeps of the plugin; it must be gone before the library is unloaded.
int run(entry_function entry) {
    kel::host host;
    const std::int32_t registered = entry(&host);
    std::printf("kel_plugin_entry: %d\n", registered);
    // Anything but 0 from the entry point counts as a failed registration, and nothing else is
    // tried.
    if (registered != 0)
        return 1;

    kel::iplugin* plugin = host.registry().find(mslm_code);
    if (!plugin) {
        std::fprintf(stderr, "no plugin registered under 0x%08X\n", mslm_code);
        return 1;
    }
    std::printf("registered plugin under 0x%08X (\"mslm\")\n", mslm_code);

    kel::iaccount_msn* account = nullptr;
    // On failure the plugin is released here, because the cleanup at the end of run is never
    // reached.
    std::int32_t rc = plugin->create_account("hello-account", &account);
    std::printf("create_account(\"hello-account\"): %d\n", rc);
    if (rc != 0) {
        plugin->release();
        return 1;
    }
    account->set_username("hello@example.com");
    account->set_password("not-a-real-password");
    // Both getters below write into this one pointer, and it is freed once, after the network
    // part.
    char* text = kel::new_host_string("", 0);
    account->get_username(&text);
    std::printf("account username: %s\n", text);
    account->get_id(&text);
    std::printf("account id: %s\n", text);

    kel::network_host network_host;
    network_host.set_subscriber(print_event);
    kel::inetwork_msn* network = nullptr;
    rc = plugin->create_network(account, &network_host, &network);
    std::printf("create_network: %d\n", rc);
    // Only a created network is queried and released; `rc` then also decides the exit status at
    // the end.
    if (rc == 0) {
        std::uint32_t code = 0;
        network->get_network_code(&code);
        std::int32_t signed_in = -1;
        network->get_signed_in(&signed_in);
        std::printf("network code 0x%08X, signed in %d\n", code, signed_in);
        // The printed number is the return code of set_status, not the resulting status.
        std::printf("set_status(online): %d\n", network->set_status(kel::status_online));
        std::printf("release network: %d\n", network->release());
    }
    kel::free_host_string(text);
    // Objects are released in the reverse order of creation: network, then account, then plugin.
    std::printf("release account: %d\n", account->release());
    plugin->release();
    return rc == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/libmslm.so\n", argv[0]);
        // A wrong argument count exits with 2; load and lookup failures exit with 1.
        return 2;
    }
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than on first
    // use; RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
    std::unique_ptr<void, library_closer> library(dlopen(argv[1], RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<entry_function>(dlsym(library.get(), "kel_plugin_entry"));
    if (!entry) {
        std::fprintf(stderr, "%s has no kel_plugin_entry\n", argv[1]);
        return 1;
    }
    std::printf("loaded %s\n", argv[1]);
    const int status = run(entry);
    std::printf("unloading\n");
    return status;
}
