#include "network/cnetwork.h"

// Conversations: the switchboard reports and the incoming chat events. Until conversations are
// kept, a switchboard's reports have no effect.

namespace mslm {

void cnetwork::gotSwitchboard(MSN::SwitchboardServerConnection*, const void*) {}

void cnetwork::buddyJoinedConversation(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, int) {}

void cnetwork::gotInstantMessage(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, MSN::Message*) {}

void cnetwork::buddyTyping(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}

void cnetwork::gotNudge(MSN::SwitchboardServerConnection*, MSN::Passport) {}

// gotNewConnection for a switchboard.
void cnetwork::switchboard_connected(MSN::SwitchboardServerConnection*) {}

// closingConnection for a switchboard.
void cnetwork::switchboard_closing(MSN::SwitchboardServerConnection*) {}

} // namespace mslm
