#include "network/cnetwork.h"

namespace mslm {

// Outgoing conversations: the chat commands and the two timed passes over the conversation
// records. Chat commands reach these once the sign-in has completed; they send nothing yet.

std::int32_t cnetwork::handle_xmsg(kel::data_t&) { return 0; }

std::int32_t cnetwork::handle_typi(kel::data_t&) { return 0; }

std::int32_t cnetwork::handle_buzz(kel::data_t&) { return 0; }

void cnetwork::pending_pass() {}

void cnetwork::expiry_pass() {}

} // namespace mslm
