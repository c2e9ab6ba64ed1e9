#pragma once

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

} // namespace mslm
