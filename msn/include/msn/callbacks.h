// The embedder's side of the library: every socket operation and every protocol event.
//
// The library performs no I/O of its own. It asks for sockets through connectToServer, watches
// them through registerSocket/unregisterSocket, reads and writes through getDataFromSocket and
// writeDataToSocket, and reports what happens on its connections through the event operations.
// All operations are called on the thread that drives the library (the one that calls
// dataArrivedOnSocket, connect, setState ...). Connection pointers stay owned by the library.
#pragma once

#include <msn/buddy.h>
#include <msn/passport.h>
#include <msn/util.h>

#include <cstddef>
#include <string>
#include <vector>

namespace MSN {

// Only pointers to these types cross the interface, so declarations are enough and an embedder's
// header need not include the connection classes.
class Connection;
class ListSyncInfo;
class Message;
class NotificationServerConnection;
class SwitchboardServerConnection;

// An embedder derives from this class and supplies every pure operation. Each Connection keeps a
// reference to the object, so it must outlive every connection built on it.
class Callbacks {
public:
    // Called with read 0 and write 1 right after a socket is opened, so the first event reported
    // marks the end of a pending connect; once connected, the library registers the same handle
    // again for reading, and that later call gives the interest set that applies.
    virtual void registerSocket(void* sock, int read, int write, bool isSSL) = 0;
    // Paired with closeSocket, once per handle, when the connection forgets its socket; after
    // this, connectionWithSocket no longer finds an owner for the handle.
    virtual void unregisterSocket(void* sock) = 0;
    // After this call the library never uses the handle again.
    virtual void closeSocket(void* sock) = 0;
    // Receives both the library's own texts, such as the peer-closed message, and the "Error code:
    // N (text)" form that Connection::showError builds from a number; conn may be any kind of
    // connection.
    virtual void showError(MSN::Connection* conn, std::string msg) = 0;
    // state may hold a code outside the named values; buddyStatusToString throws std::out_of_range
    // for such a value, so a handler that converts it must expect that.
    virtual void buddyChangedStatus(MSN::NotificationServerConnection* conn, MSN::Passport buddy,
                                    std::string friendlyname, MSN::BuddyStatus state,
                                    unsigned int clientID, std::string msnobject) = 0;
    // Reported apart from buddyChangedStatus because offline has no BuddyStatus value:
    // buddyStatusFromString rejects FLN.
    virtual void buddyOffline(MSN::NotificationServerConnection* conn, MSN::Passport buddy) = 0;
    virtual void log(int writing, const char* buf) = 0;
    virtual void gotFriendlyName(MSN::NotificationServerConnection* conn, std::string friendlyname) = 0;
    virtual void gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data) = 0;
    virtual void buddyChangedPersonalInfo(MSN::NotificationServerConnection* conn,
                                          MSN::Passport fromPassport, MSN::personalInfo pInfo) = 0;
    virtual void gotLatestListSerial(MSN::NotificationServerConnection* conn, std::string lastChange) = 0;
    virtual void gotGTC(MSN::NotificationServerConnection* conn, char c) = 0;
    virtual void gotBLP(MSN::NotificationServerConnection* conn, char c) = 0;
    virtual void addedListEntry(MSN::NotificationServerConnection* conn, MSN::ContactList list,
                                MSN::Passport buddy, std::string friendlyname) = 0;
    virtual void removedListEntry(MSN::NotificationServerConnection* conn, MSN::ContactList list,
                                  MSN::Passport buddy) = 0;
    virtual void addedGroup(MSN::NotificationServerConnection* conn, bool added, std::string groupName,
                            std::string groupId) = 0;
    virtual void removedGroup(MSN::NotificationServerConnection* conn, bool removed, std::string groupId) = 0;
    virtual void renamedGroup(MSN::NotificationServerConnection* conn, bool renamed,
                              std::string newGroupName, std::string groupId) = 0;
    virtual void addedContactToGroup(MSN::NotificationServerConnection* conn, bool added,
                                     std::string groupId, std::string contactId) = 0;
    virtual void removedContactFromGroup(MSN::NotificationServerConnection* conn, bool removed,
                                         std::string groupId, std::string contactId) = 0;
    virtual void addedContactToAddressBook(MSN::NotificationServerConnection* conn, bool added,
                                           std::string passport, std::string displayName,
                                           std::string guid) = 0;
    virtual void removedContactFromAddressBook(MSN::NotificationServerConnection* conn, bool removed,
                                               std::string contactId, std::string passport) = 0;
    virtual void enabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool enabled,
                                             std::string contactId, std::string passport) = 0;
    virtual void disabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool disabled,
                                              std::string contactId) = 0;
    virtual void gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) = 0;
    virtual void buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                         std::string friendlyname, int is_initial) = 0;
    virtual void buddyLeftConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy) = 0;
    virtual void gotInstantMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                   std::string friendlyname, MSN::Message* msg) = 0;
    virtual void gotMessageSentACK(MSN::SwitchboardServerConnection* conn, int trID) = 0;
    virtual void gotEmoticonNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                         std::string alias, std::string msnobject) = 0;
    virtual void failedSendingMessage(MSN::Connection* conn) = 0;
    virtual void gotNudge(MSN::SwitchboardServerConnection* conn, MSN::Passport username) = 0;
    virtual void gotVoiceClipNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                                          std::string msnobject) = 0;
    virtual void gotWinkNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                                     std::string msnobject) = 0;
    virtual void gotInk(MSN::SwitchboardServerConnection* conn, MSN::Passport username, std::string image) = 0;
    virtual void gotActionMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                                  std::string message) = 0;
    virtual void buddyTyping(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                             std::string friendlyname) = 0;
    virtual void gotInitialEmailNotification(MSN::NotificationServerConnection* conn, int msgs_inbox,
                                             int unread_inbox, int msgs_folders, int unread_folders) = 0;
    virtual void gotNewEmailNotification(MSN::NotificationServerConnection* conn, std::string from,
                                         std::string subject) = 0;
    virtual void fileTransferProgress(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                      long long unsigned transferred, long long unsigned total) = 0;
    virtual void fileTransferFailed(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                    MSN::fileTransferError error) = 0;
    virtual void fileTransferSucceeded(MSN::SwitchboardServerConnection* conn, unsigned int sessionID) = 0;
    virtual void fileTransferInviteResponse(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                            bool response) = 0;
    virtual void gotVoiceClipFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                  std::string file) = 0;
    virtual void gotEmoticonFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                 std::string alias, std::string file) = 0;
    virtual void gotWinkFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                             std::string file) = 0;
    virtual void gotNewConnection(MSN::Connection* conn) = 0;
    virtual void gotOIMList(MSN::NotificationServerConnection* conn, std::vector<MSN::eachOIM> OIMs) = 0;
    virtual void gotOIM(MSN::NotificationServerConnection* conn, bool success, std::string id,
                        std::string message) = 0;
    virtual void gotOIMSendConfirmation(MSN::NotificationServerConnection* conn, bool success, int id) = 0;
    virtual void gotOIMDeleteConfirmation(MSN::NotificationServerConnection* conn, bool success,
                                          std::string id) = 0;
    virtual void gotContactDisplayPicture(MSN::SwitchboardServerConnection* conn, MSN::Passport passport,
                                          std::string filename) = 0;
    virtual void connectionReady(MSN::Connection* conn) = 0;
    // The close reason is already set when this runs, so conn->closeReason() tells why the
    // connection ended, or reads none for an ending the embedder asked for; the library owns the
    // object and may retire it, so the pointer should not be kept.
    virtual void closingConnection(MSN::Connection* conn) = 0;
    // state has the same possible out-of-range values as in buddyChangedStatus.
    virtual void changedStatus(MSN::NotificationServerConnection* conn, MSN::BuddyStatus state) = 0;
    // A null result ends the attempt with CloseReason::unreachable and nothing is registered; when
    // *connected comes back true, the library runs connect completion at once instead of waiting
    // for a writable event.
    virtual void* connectToServer(std::string server, int port, bool* connected, bool isSSL = false) = 0;
    virtual void askFileTransfer(MSN::SwitchboardServerConnection* conn, MSN::fileTransferInvite ft) = 0;
    virtual int listenOnPort(int port) = 0;
    virtual std::string getOurIP() = 0;
    virtual std::string getSecureHTTPProxy() = 0;
    virtual int getSocketFileDescriptor(void* sock) = 0;
    // Returns the count read, 0 when the peer has closed (the connection then fails with
    // CloseReason::socket), or (size_t)-1 when nothing more is waiting; a count below size also
    // ends the read loop in dataArrivedOnSocket.
    virtual size_t getDataFromSocket(void* sock, char* data, size_t size) = 0;
    // Must write all size bytes: any shorter count ends the connection. Bytes written before the
    // socket connected are queued by the library and sent after completion.
    virtual size_t writeDataToSocket(void* sock, char* data, size_t size) = 0;
    // The only event with a default body: an embedder that does not override it drops the
    // notification.
    virtual void gotInboxUrl(MSN::NotificationServerConnection* /*conn*/, MSN::hotmailInfo /*info*/) {}

protected:
    // Not virtual, so the interface keeps exactly its 64 operations; protected, so nobody deletes an
    // embedder through this interface.
    ~Callbacks() = default;
};

}  // namespace MSN
