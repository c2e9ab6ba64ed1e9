#include "network/cnetwork.h"

#include "network/poll_dispatch.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace mslm {

// The worker thread. Interruption (from on_final_release) ends the loop and signs out; any
// other fault of a cycle signs out and the loop goes on, so the account never looks online
// while nothing serves it.
void cnetwork::run() {
    reconnect_time = 0;
    logout_guard = 0;
    poll_dispatch dispatch(*this);
    try {
        for (;;)
            run_cycle(dispatch);
    } catch (const boost::thread_interrupted&) {
    }
    try {
        sign_out();
        destroy_closed_connections();
    } catch (...) {
    }
}

// One cycle: sleep 1 ms, poll the sockets and hand what happened to their connections, watch
// the session's times, then the paced command drains and the conversation passes. Connections
// that signed out from inside the library are destroyed once the library has returned.
void cnetwork::run_cycle(poll_dispatch& dispatch) {
    boost::this_thread::sleep(boost::posix_time::milliseconds(1));
    try {
        io::poll_sockets(sockets, dispatch);
        destroy_closed_connections();
        boost::this_thread::interruption_point();
        watch_session();
        destroy_closed_connections();
        reconnect_if_due();
        drain_status_queue();
        drain_chat_queues();
        pending_pass();
        expiry_pass();
        destroy_closed_connections();
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
        try {
            sign_out();
            destroy_closed_connections();
        } catch (...) {
        }
    }
}

} // namespace mslm
