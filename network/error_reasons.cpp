/*
 * Turns failure causes into the names an error event carries under "reason": to_string gives each
 * cause its word, and reason_for picks a cause from how the library says a notification connection
 * closed.
 */
#include "network/error_reasons.h"

namespace mslm {

const char* to_string(error_reason reason) {
    switch (reason) {
    case error_reason::none:
        return "";
    case error_reason::password:
        return "password";
    case error_reason::unreachable:
        return "unreachable";
    case error_reason::certificate:
        return "certificate";
    case error_reason::timeout:
        return "timeout";
    case error_reason::elsewhere:
        return "elsewhere";
    case error_reason::server:
        return "server";
    case error_reason::settings:
        return "settings";
    }
    // A value outside the listed enumerators falls through the switch and also gets "".
    return "";
}

error_reason reason_for(MSN::CloseReason closed, io::connect_failure connect) {
    switch (closed) {
    case MSN::CloseReason::wrong_password:
        return error_reason::password;
    case MSN::CloseReason::signed_in_elsewhere:
        return error_reason::elsewhere;
    case MSN::CloseReason::unreachable:
        // An unreachable close becomes certificate only when the sign-in's last failed connect
        // failed on the certificate.
        return connect == io::connect_failure::certificate ? error_reason::certificate : error_reason::unreachable;
    case MSN::CloseReason::none:
    case MSN::CloseReason::socket:
    case MSN::CloseReason::protocol:
    case MSN::CloseReason::server_closed:
    case MSN::CloseReason::server_error:
        break;
    }
    // None, socket, protocol and server-side closes all land here, so the result is never none.
    return error_reason::server;
}

} // namespace mslm
