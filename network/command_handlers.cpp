#include "network/cnetwork.h"

namespace mslm {

// These run commands through the protocol library, which joins the network object with the
// sign-in step; until then a command reaches its handler and has no effect.

std::int32_t cnetwork::handle_stus(kel::data_t&) { return 0; }

std::int32_t cnetwork::handle_xmsg(kel::data_t&) { return 0; }

std::int32_t cnetwork::handle_typi(kel::data_t&) { return 0; }

std::int32_t cnetwork::handle_buzz(kel::data_t&) { return 0; }

} // namespace mslm
