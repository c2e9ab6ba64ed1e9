#include "network/cnetwork.h"

#include "network/status_codes.h"

namespace mslm {

// The host's wish for a presence: signs in, signs out or passes the status on. The wish is kept
// in requested_status before anything else happens.
std::int32_t cnetwork::handle_stus(kel::data_t& command) {
    const auto status = static_cast<std::int32_t>(command.get_int("status", 0, nullptr));
    requested_status = status;
    // A wish from the host replaces any automatic reconnection that was planned.
    end_reconnection();
    if (signed_in.load() == 0) {
        if (status != 0)
            sign_in();
        else
            apply_status();
    } else if (status == 0) {
        sign_out();
    } else {
        apply_status();
    }
    return 0;
}

// Sends requested_status; sign-in completion sends it again. The library keeps a status that
// arrives before the sign-in has completed to itself.
void cnetwork::apply_status() {
    if (!ns_connection)
        return;
    ns_connection->setState(to_msn_status(requested_status), client_id);
}

} // namespace mslm
