#pragma once

#include "io/connect_to_server.h"

#include <msn/connection.h>

namespace mslm {

// Why a sign-in failed or a session was ended by the server, as "kel/system/error" names it
// under "reason".
enum class error_reason {
    none,
    password,     // the credentials were refused
    unreachable,  // a server could not be reached (name, connect)
    certificate,  // a TLS server's certificate is not trusted or does not name the host
    timeout,      // the sign-in did not complete within its time
    elsewhere,    // the account signed in from another place
    server,       // the server ended the sign-in (an error, a refusal, a broken reply, a hang-up)
    settings,     // an MSLM_* setting is set but not of its form
};

// "password", "unreachable", ...; "" for none.
const char* to_string(error_reason reason);

// Why a notification connection that closed with `closed` ended, when `connect` is how the last
// failed connect of its sign-in failed (a certificate tells apart from an unreachable host).
// Never none: a sign-in that ends without a cause the library names is the server's doing.
error_reason reason_for(MSN::CloseReason closed, io::connect_failure connect);

} // namespace mslm
