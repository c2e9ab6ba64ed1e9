/*
 * The plugin object's factories: each checks its pointers (3 when one is null) and hands out a new
 * object at reference count 1, owned by the caller; the lifecycle hooks all succeed.
 */
#include "plugin/cplugin.h"

#include "network/cnetwork.h"
#include "plugin/caccount.h"
#include "plugin/host_string.h"

#include <exception>

namespace mslm {

std::int32_t cplugin::on_load() { return 0; }
std::int32_t cplugin::on_unload() { return 0; }
std::int32_t cplugin::on_start() { return 0; }
std::int32_t cplugin::on_stop() { return 0; }

std::int32_t cplugin::create_account(const char* id, kel::iaccount_msn** out) {
    if (!id || id[0] == '\0' || !out)
        return 3;
    // The id arrives as a C string; the copy gives caccount the host string its constructor needs.
    const host_string copy(id);
    *out = new caccount(copy.c_str());
    return 0;
}

std::int32_t cplugin::create_network(kel::iaccount_msn* account, kel::inetwork_host* host,
                                     kel::inetwork_msn** out) {
    if (!account || !host || !out)
        return 3;
    try {
        *out = new cnetwork(account, host);
    } catch (const std::exception&) {
        return network_not_created;
    }
    return 0;
}

} // namespace mslm
