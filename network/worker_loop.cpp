#include "network/cnetwork.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace mslm {

// The worker thread: one cycle per millisecond runs the paced command drains. Interruption
// (from on_final_release) ends the loop; any other exception ends it silently.
void cnetwork::run() {
    try {
        for (;;) {
            boost::this_thread::sleep(boost::posix_time::milliseconds(1));
            boost::this_thread::interruption_point();
            drain_status_queue();
            drain_chat_queues();
        }
    } catch (const boost::thread_interrupted&) {
    } catch (...) {
    }
}

} // namespace mslm
