#include "network/cnetwork.h"

#include "platform/tick.h"

namespace mslm {
namespace {

// Counts a closing report for the life of the guard.
class report_depth {
public:
    explicit report_depth(int& depth) : depth_(depth) { ++depth_; }
    ~report_depth() { --depth_; }
    report_depth(const report_depth&) = delete;
    report_depth& operator=(const report_depth&) = delete;

private:
    int& depth_;
};

} // namespace

// Sign-in completion: the requested status (and the personal message) go to the network, then
// the host learns that the account is online. The first status command may run 500 ms later,
// the first chat command and the conversation passes 1 s later.
void cnetwork::connectionReady(MSN::Connection* conn) {
    if (!conn || conn != ns_connection.get())
        return;
    apply_status();
    if (!whatsup.empty())
        send_personal_message();
    // A write that failed just now has ended the connection and signed out.
    if (conn != ns_connection.get())
        return;
    end_reconnection();
    pings.start(platform::tick_count());
    signed_in = 1;
    post_event("kel/system/login", [](kel::data_t& event) { event.set_int("code", 0, 0); });
    ready = 1;
    resume_conversations();
    status_drain_time = platform::tick_count() + 500;
    const std::uint32_t now = platform::tick_count();
    chat_drain_time = now + 1000;
    pending_pass_time = now + 1000;
    expiry_pass_time = now + 1000;
}

// A switchboard leaves its conversation; the current notification connection signs out. The
// library goes on using a notification connection after this report, so sign_out only takes it
// out of ns_connection here. The host may hear why a sign-in failed, or that the account signed
// in from another place; after that, or refused credentials, no automatic sign-in follows (the
// two copies of an account would otherwise throw each other out for as long as both run).
void cnetwork::closingConnection(MSN::Connection* conn) {
    if (auto* switchboard = dynamic_cast<MSN::SwitchboardServerConnection*>(conn)) {
        switchboard_closing(switchboard);
        return;
    }
    if (!conn || conn != ns_connection.get())
        return;
    const report_depth depth(closing_reports);
    const MSN::CloseReason why = conn->closeReason();
    if (why == MSN::CloseReason::wrong_password || why == MSN::CloseReason::signed_in_elsewhere)
        retry_barred = true;
    if (signed_in.load() == 0 || why == MSN::CloseReason::signed_in_elsewhere)
        report_error(reason_for(why, last_connect_failure));
    sign_out();
}

// Error texts never reach the host; what follows an error arrives as closingConnection.
void cnetwork::showError(MSN::Connection*, std::string) {}

// The notification connection has been accepted: ask for the full contact lists (no list is
// cached between sign-ins). A switchboard's is its conversation's business.
void cnetwork::gotNewConnection(MSN::Connection* conn) {
    if (auto* switchboard = dynamic_cast<MSN::SwitchboardServerConnection*>(conn)) {
        switchboard_connected(switchboard);
        return;
    }
    if (conn && conn == ns_connection.get())
        ns_connection->synchronizeContactList("0");
}

} // namespace mslm
