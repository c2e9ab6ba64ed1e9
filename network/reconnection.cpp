#include "network/cnetwork.h"

#include "network/reconnection.h"
#include "platform/calendar.h"

#include <boost/thread/thread.hpp>

namespace mslm {

// Plans the next automatic sign-in, unless the host wants to be offline or the server ruled
// another attempt out (refused credentials, the account signed in elsewhere): then the series
// ends here.
void cnetwork::arm_reconnection() {
    if (requested_status == 0 || retry_barred) {
        end_reconnection();
        return;
    }
    reconnect_delay = next_reconnect_delay(reconnect_delay);
    reconnect_time = platform::time64() + reconnect_delay;
}

// Every way the series ends goes through here: a completed sign-in, the host's own status
// request, an attempt that cannot succeed (refused credentials, a rejected or emptied sign-in
// name or password, a setting that is not of its form) and a sign-in from another place. The
// conversations stop counting as restoring with it.
void cnetwork::end_reconnection() {
    reconnect_time = 0;
    reconnect_delay = 0;
    reconnecting = false;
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
