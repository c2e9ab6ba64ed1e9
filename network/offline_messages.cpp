#include "network/cnetwork.h"

#include <limits>

// Offline messages: chat text for a contact who is offline, stored by the offline-message
// service. One whose store failed (connection lost before the reply, a fault, a refused lock
// key) waits for the next sign-in and is sent again then; after its third failed try it is
// given up.

namespace mslm {
namespace {

constexpr int max_offline_tries = 3;

} // namespace

void cnetwork::send_offline(const std::string& to, const std::string& text, const outcome_ref& outcome) {
    if (to.empty()) {
        report_failed(outcome, true);
        return;
    }
    offline_message message;
    message.oim.toUsername = to;
    message.oim.message = text;
    message.outcome = outcome;
    send_offline(std::move(message));
}

// Each try gets an id of its own, so that its confirmation finds it whichever connection gives
// it; the sender's names are those of the session it goes out in. Without a connection the
// message waits for the next sign-in without a try.
void cnetwork::send_offline(offline_message message) {
    if (!ns_connection) {
        offline_to_resend.push_back(std::move(message));
        return;
    }
    do {
        last_offline_id = last_offline_id == std::numeric_limits<int>::max() ? 1 : last_offline_id + 1;
    } while (offline_in_flight.count(last_offline_id) != 0);
    message.oim.id = last_offline_id;
    message.oim.myUsername = own_sign_in_name;
    message.oim.myFname = own_friendly_name;
    message.oim.full_msg.clear();
    const MSN::Soap::OIM oim = message.oim;
    offline_in_flight.emplace(oim.id, std::move(message));
    // The library may confirm (a failure) before it returns.
    chat_calls->send_oim(*ns_connection, oim);
}

void cnetwork::offline_message_confirmed(int id, bool stored) {
    const auto found = offline_in_flight.find(id);
    if (found == offline_in_flight.end())
        return;
    offline_message message = std::move(found->second);
    offline_in_flight.erase(found);
    if (stored) {
        report_sent(message.outcome, true);
    } else if (++message.failed_tries >= max_offline_tries) {
        report_failed(message.outcome, true);
    } else {
        offline_to_resend.push_back(std::move(message));
    }
}

// At sign-in completion, oldest first; a try that fails at once waits for the sign-in after.
void cnetwork::resend_offline_messages() {
    std::deque<offline_message> waiting;
    waiting.swap(offline_to_resend);
    for (offline_message& message : waiting)
        send_offline(std::move(message));
}

} // namespace mslm
