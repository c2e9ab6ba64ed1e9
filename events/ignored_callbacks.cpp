/*
 * Empty bodies for the cnetwork members called on notification and switchboard events. None of
 * them reads or changes a member, posts a host event or calls back into a connection, so a call to
 * any of them has no effect, whatever its arguments.
 */
#include "network/cnetwork.h"

// Reports the plugin has no use for: list edits, groups, mail, emoticons, winks, ink, file
// transfer and the library's log. Each only lets its arguments go.

namespace mslm {

// The library's log lines are dropped whatever their level, so none of them reaches the host.
void cnetwork::log(int, const char*) {}
void cnetwork::gotLatestListSerial(MSN::NotificationServerConnection*, std::string) {}
void cnetwork::gotGTC(MSN::NotificationServerConnection*, char) {}
void cnetwork::gotBLP(MSN::NotificationServerConnection*, char) {}
// A server report of an entry added to or removed from a list leaves the contact store as it is.
void cnetwork::addedListEntry(MSN::NotificationServerConnection*, MSN::ContactList, MSN::Passport, std::string) {}
void cnetwork::removedListEntry(MSN::NotificationServerConnection*, MSN::ContactList, MSN::Passport) {}
void cnetwork::addedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::removedGroup(MSN::NotificationServerConnection*, bool, std::string) {}
void cnetwork::renamedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::addedContactToGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::removedContactFromGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::addedContactToAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string,
                                         std::string) {}
void cnetwork::removedContactFromAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::enabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string) {}
void cnetwork::disabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string) {}
// A participant leaving a switchboard changes no node and posts no "kel/system/status" or other
// event.
void cnetwork::buddyLeftConversation(MSN::SwitchboardServerConnection*, MSN::Passport) {}
void cnetwork::gotEmoticonNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, std::string) {}
void cnetwork::gotVoiceClipNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}
void cnetwork::gotWinkNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}
void cnetwork::gotInk(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}
void cnetwork::gotActionMessage(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}
void cnetwork::gotInitialEmailNotification(MSN::NotificationServerConnection*, int, int, int, int) {}
void cnetwork::gotNewEmailNotification(MSN::NotificationServerConnection*, std::string, std::string) {}
void cnetwork::fileTransferProgress(MSN::SwitchboardServerConnection*, unsigned int, long long unsigned,
                                    long long unsigned) {}
void cnetwork::fileTransferFailed(MSN::SwitchboardServerConnection*, unsigned int, MSN::fileTransferError) {}
void cnetwork::fileTransferSucceeded(MSN::SwitchboardServerConnection*, unsigned int) {}
void cnetwork::fileTransferInviteResponse(MSN::SwitchboardServerConnection*, unsigned int, bool) {}
void cnetwork::gotVoiceClipFile(MSN::SwitchboardServerConnection*, unsigned int, std::string) {}
void cnetwork::gotEmoticonFile(MSN::SwitchboardServerConnection*, unsigned int, std::string, std::string) {}
void cnetwork::gotWinkFile(MSN::SwitchboardServerConnection*, unsigned int, std::string) {}
// The contact's node gets no picture from this.
void cnetwork::gotContactDisplayPicture(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) {}
// An incoming file offer is neither accepted nor declined by this member.
void cnetwork::askFileTransfer(MSN::SwitchboardServerConnection*, MSN::fileTransferInvite) {}
void cnetwork::gotInboxUrl(MSN::NotificationServerConnection*, MSN::hotmailInfo) {}

} // namespace mslm
