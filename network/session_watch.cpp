#include "network/cnetwork.h"

#include "platform/tick.h"

#include <cerrno>
#include <vector>

namespace mslm {
namespace {

// A sign-in that has not completed by then is given up (ms).
constexpr std::uint32_t sign_in_limit_ms = 60000;
// A service call (token, address book, offline messages) that has not been answered by then
// fails (ms).
constexpr std::uint32_t service_call_limit_ms = 30000;

} // namespace

// Runs every cycle, after the sockets have been served. Time is the tick count, so a clock set
// back or forth changes nothing.
void cnetwork::watch_session() {
    if (!ns_connection)
        return;
    const std::uint32_t now = platform::tick_count();
    if (signed_in.load() == 0) {
        if (now - sign_in_tick >= sign_in_limit_ms)
            give_up_sign_in(error_reason::timeout);
        return;
    }
    expire_service_calls(now);
    if (!ns_connection)
        return;
    // The library knows how long the server allows between pings (its last QNG, 60 s before).
    switch (pings.due(now, ns_connection->pingInterval())) {
    case keep_alive::action::none:
        break;
    case keep_alive::action::ping:
        ns_connection->sendPing();
        break;
    case keep_alive::action::lost:
        // As a connection that failed: the library ends it, and its closing report signs out
        // and plans the automatic sign-in.
        ns_connection->errorOnSocket(ETIMEDOUT);
        break;
    }
}

// A service connection whose socket has been open for longer than its limit is told that its
// socket timed out: its call fails as if the connection had broken, and its caller hears of it
// (an offline message is reported as not stored). The sign-in's own calls are bounded by the
// sign-in's limit instead.
void cnetwork::expire_service_calls(std::uint32_t now) {
    std::vector<platform::socket_t> overdue;
    for (const auto& [socket, registered] : sockets.registered_at)
        if (now - registered >= service_call_limit_ms)
            overdue.push_back(socket);
    for (const platform::socket_t socket : overdue) {
        if (!ns_connection)
            return;
        MSN::Connection* const owner = ns_connection->connectionWithSocket(platform::to_handle(socket));
        if (auto* call = dynamic_cast<MSN::Soap*>(owner))
            call->errorOnSocket(ETIMEDOUT);
    }
}

// Ends a sign-in that went wrong without the library noticing: the host hears why (when it asked
// to) and "kel/system/logout", and an automatic attempt plans the next one.
void cnetwork::give_up_sign_in(error_reason reason) {
    report_error(reason);
    sign_out();
}

void cnetwork::report_error(error_reason reason) {
    if (!settings.outcome_events || reason == error_reason::none)
        return;
    post_event("kel/system/error", [reason](kel::data_t& event) { event.set_string("reason", to_string(reason), 0); });
}

} // namespace mslm
