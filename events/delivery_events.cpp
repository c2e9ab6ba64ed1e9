#include "network/cnetwork.h"

// What became of text handed to the library: a switchboard's acknowledgement or refusal of a
// message, and the offline-message service's answer to a stored message.

namespace mslm {

void cnetwork::gotMessageSentACK(MSN::SwitchboardServerConnection* conn, int trID) {
    if (conn)
        text_acknowledged(conn, trID);
}

void cnetwork::failedSendingMessage(MSN::Connection* conn) {
    if (auto* switchboard = dynamic_cast<MSN::SwitchboardServerConnection*>(conn))
        text_refused(switchboard);
}

// Also for a connection that has signed out already: it reports every message it still held.
void cnetwork::gotOIMSendConfirmation(MSN::NotificationServerConnection*, bool success, int id) {
    offline_message_confirmed(id, success);
}

} // namespace mslm
