#pragma once

#include "io/connect_to_server.h"
#include "io/poll_cycle.h"
#include "io/socket_registry.h"

#include <msn/msn.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The smallest embedder of the protocol library: the plugin's socket layer (io/) and nothing
// else. No command queues, no host, no pacing and no sleep: it polls when told to, signs in,
// answers the contact lists and, on request, opens one conversation and sends text into it.
// The service addresses come from the MSLM_* environment variables, as for the plugin.
// Used by one thread at a time.
class direct_client final : public MSN::Callbacks, private io::poll_owner<MSN::Connection> {
public:
    direct_client(const std::string& email, const std::string& password);
    ~direct_client();
    direct_client(const direct_client&) = delete;
    direct_client& operator=(const direct_client&) = delete;

    // Starts the sign-in at the dispatch server.
    void sign_in();
    // One cycle: waits up to timeout_ms for socket events, hands them to the library and closes
    // what it asked to close.
    void cycle(int timeout_ms);

    // connectionReady has come and the status has been sent.
    bool ready() const { return ready_; }
    // The notification connection has ended (or never started).
    bool closed() const { return closed_; }

    // Asks for a switchboard and invites `email` into it.
    void open_conversation(const std::string& email);
    // The conversation's switchboard once the contact has joined, else null.
    MSN::SwitchboardServerConnection* conversation() const;

    // When on, every byte read from a socket is kept, one string per socket in order of opening.
    struct capture {
        bool tls = false;
        std::string bytes;
    };
    void set_capture(bool on) { capturing_ = on; }
    const std::vector<capture>& captures() const { return captures_; }

    // MSN::Callbacks: the socket layer.
    void registerSocket(void* sock, int read, int write, bool isSSL) override;
    void unregisterSocket(void* sock) override;
    void closeSocket(void* sock) override;
    void* connectToServer(std::string server, int port, bool* connected, bool isSSL) override;
    int listenOnPort(int) override { return -1; }
    std::string getOurIP() override { return "127.0.0.1"; }
    std::string getSecureHTTPProxy() override { return ""; }
    int getSocketFileDescriptor(void* sock) override;
    size_t getDataFromSocket(void* sock, char* data, size_t size) override;
    size_t writeDataToSocket(void* sock, char* data, size_t size) override;

    // MSN::Callbacks: the events a sign-in and a conversation need.
    void gotNewConnection(MSN::Connection* conn) override;
    void gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data) override;
    void connectionReady(MSN::Connection* conn) override;
    void closingConnection(MSN::Connection* conn) override;
    void gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) override;
    void buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                 std::string friendlyname, int is_initial) override;

    // MSN::Callbacks: everything else is ignored.
    void showError(MSN::Connection*, std::string) override {}
    void buddyChangedStatus(MSN::NotificationServerConnection*, MSN::Passport, std::string, MSN::BuddyStatus,
                            unsigned int, std::string) override {}
    void buddyOffline(MSN::NotificationServerConnection*, MSN::Passport) override {}
    void log(int, const char*) override {}
    void gotFriendlyName(MSN::NotificationServerConnection*, std::string) override {}
    void buddyChangedPersonalInfo(MSN::NotificationServerConnection*, MSN::Passport, MSN::personalInfo) override {}
    void gotLatestListSerial(MSN::NotificationServerConnection*, std::string) override {}
    void gotGTC(MSN::NotificationServerConnection*, char) override {}
    void gotBLP(MSN::NotificationServerConnection*, char) override {}
    void addedListEntry(MSN::NotificationServerConnection*, MSN::ContactList, MSN::Passport, std::string) override {}
    void removedListEntry(MSN::NotificationServerConnection*, MSN::ContactList, MSN::Passport) override {}
    void addedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void removedGroup(MSN::NotificationServerConnection*, bool, std::string) override {}
    void renamedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void addedContactToGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void removedContactFromGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void addedContactToAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string,
                                   std::string) override {}
    void removedContactFromAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void enabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void disabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string) override {}
    void buddyLeftConversation(MSN::SwitchboardServerConnection*, MSN::Passport) override {}
    void gotInstantMessage(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, MSN::Message*) override {}
    void gotMessageSentACK(MSN::SwitchboardServerConnection*, int) override {}
    void gotEmoticonNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, std::string) override {}
    void failedSendingMessage(MSN::Connection*) override {}
    void gotNudge(MSN::SwitchboardServerConnection*, MSN::Passport) override {}
    void gotVoiceClipNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void gotWinkNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void gotInk(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void gotActionMessage(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void buddyTyping(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void gotInitialEmailNotification(MSN::NotificationServerConnection*, int, int, int, int) override {}
    void gotNewEmailNotification(MSN::NotificationServerConnection*, std::string, std::string) override {}
    void fileTransferProgress(MSN::SwitchboardServerConnection*, unsigned int, long long unsigned,
                              long long unsigned) override {}
    void fileTransferFailed(MSN::SwitchboardServerConnection*, unsigned int, MSN::fileTransferError) override {}
    void fileTransferSucceeded(MSN::SwitchboardServerConnection*, unsigned int) override {}
    void fileTransferInviteResponse(MSN::SwitchboardServerConnection*, unsigned int, bool) override {}
    void gotVoiceClipFile(MSN::SwitchboardServerConnection*, unsigned int, std::string) override {}
    void gotEmoticonFile(MSN::SwitchboardServerConnection*, unsigned int, std::string, std::string) override {}
    void gotWinkFile(MSN::SwitchboardServerConnection*, unsigned int, std::string) override {}
    void gotOIMList(MSN::NotificationServerConnection*, std::vector<MSN::eachOIM>) override {}
    void gotOIM(MSN::NotificationServerConnection*, bool, std::string, std::string) override {}
    void gotOIMSendConfirmation(MSN::NotificationServerConnection*, bool, int) override {}
    void gotOIMDeleteConfirmation(MSN::NotificationServerConnection*, bool, std::string) override {}
    void gotContactDisplayPicture(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) override {}
    void changedStatus(MSN::NotificationServerConnection*, MSN::BuddyStatus) override {}
    void askFileTransfer(MSN::SwitchboardServerConnection*, MSN::fileTransferInvite) override {}

private:
    // io::poll_owner
    MSN::Connection* connection_with_socket(platform::socket_t socket) override;
    bool is_notification_connection(const MSN::Connection& connection) const override;
    void data_arrived(MSN::Connection& connection) override { connection.dataArrivedOnSocket(); }
    void socket_writable(MSN::Connection& connection) override { connection.socketIsWritable(); }
    void destroy(MSN::Connection& connection) override;
    void notification_connection_lost(MSN::Connection& connection) override;

    std::string email_, password_;
    MSN::ServiceSettings services_;
    std::string dispatch_host_;
    io::tls_settings tls_;
    io::socket_registry sockets_;
    std::unique_ptr<MSN::NotificationServerConnection> ns_;
    bool ready_ = false;
    bool closed_ = false;
    std::string invitee_;
    MSN::SwitchboardServerConnection* conversation_ = nullptr;
    bool joined_ = false;
    bool capturing_ = false;
    std::vector<capture> captures_;
    std::map<platform::socket_t, std::size_t> capture_of_;  // the latest capture of each socket
};

// Cycles the clients in turn until `done` holds; false after the timeout.
bool run_until(const std::vector<direct_client*>& clients, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);

} // namespace bench
