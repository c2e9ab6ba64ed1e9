#include "network/cnetwork.h"

#include <mutex>

namespace mslm {

// The personal message: kept in whatsup, where get_whatsup finds it, and sent to the network at
// once when signed in, and again after every sign-in.
std::int32_t cnetwork::handle_wats(kel::data_t& command) {
    char* text = nullptr;
    command.get_string(&text, "whatsup", "", nullptr);
    const host_string value = host_string::adopt(text);
    {
        std::lock_guard<platform::critical_section> guard(state_lock);
        assign(whatsup.address(), value.c_str(), value.length());
    }
    if (signed_in.load() != 0)
        send_personal_message();
    return 0;
}

void cnetwork::send_personal_message() {
    if (!ns_connection)
        return;
    MSN::personalInfo info;
    {
        std::lock_guard<platform::critical_section> guard(state_lock);
        info.PSM = whatsup.str();
    }
    ns_connection->setPersonalStatus(info);
}

} // namespace mslm
