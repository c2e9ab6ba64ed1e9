/*
 * The production inbox_calls forwards each call to the library's notification connection; open is
 * true only in state NS_CONNECTED.
 */
#include "network/inbox_calls.h"

namespace mslm {
namespace {

class library_inbox_calls final : public inbox_calls {
public:
    bool open(MSN::NotificationServerConnection& ns) override {
        return ns.connectionState() == MSN::NotificationServerConnection::NS_CONNECTED;
    }
    void fetch(MSN::NotificationServerConnection& ns, const std::string& id) override { ns.get_oim(id, false); }
    void remove(MSN::NotificationServerConnection& ns, const std::string& id) override { ns.delete_oim(id); }
};

} // namespace

// Each call returns a new, separately owned instance; the class keeps no state.
std::unique_ptr<inbox_calls> make_library_inbox_calls() {
    return std::make_unique<library_inbox_calls>();
}

} // namespace mslm
