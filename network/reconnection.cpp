#include "network/cnetwork.h"

#include "network/reconnection.h"
#include "platform/calendar.h"

#include <boost/thread/thread.hpp>

namespace mslm {

// Plans the next automatic sign-in, unless the host wants to be offline or the server refused
// the account's credentials (trying them again cannot help).
void cnetwork::arm_reconnection() {
    if (requested_status == 0 || credentials_refused) {
        reconnect_time = 0;
        return;
    }
    reconnect_delay = next_reconnect_delay(reconnect_delay);
    reconnect_time = platform::time64() + reconnect_delay;
}

void cnetwork::reconnect_if_due() {
    if (signed_in.load() != 0 || requested_status == 0 || reconnect_time == 0 ||
        platform::time64() <= reconnect_time)
        return;
    reconnect_time = 0;
    reconnecting = true;
    sign_in();
    boost::this_thread::interruption_point();
}

} // namespace mslm
