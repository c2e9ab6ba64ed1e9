// An in-process fake peer behind MSN::Callbacks: scripted command servers, HTTPS responders,
// an ordered event log and a socket registry that tests assert on. One thread, never sleeps.
#pragma once

#include "script.h"

#include <msn/msn.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MSN {
class Framer;
}

namespace MSN::testing {

// One HTTP request as the responder sees it.
struct HttpRequest {
    std::string requestLine;  // "POST /path HTTP/1.1"
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string header(const std::string& name) const;
};

// "HTTP/1.1 <status> X\r\nContent-Length: n\r\n\r\n<body>".
std::string httpResponse(int status, const std::string& body, const std::string& extraHeaders = "");
// The content of tests/msn/data/<name>.
std::string dataFile(const std::string& name);

class FakeCallbacks : public MSN::Callbacks {
public:
    struct Socket {
        int id = 0;
        std::string endpoint;  // host:port
        bool ssl = false;
        std::string inbox;     // peer -> client, not yet read
        bool peerClosed = false;
        int read = 0, write = 0;  // current interest
        int registrations = 0, unregistrations = 0, closes = 0;
        std::string received;  // client -> peer, not yet consumed by the peer
        // command peers
        Script script;
        std::size_t step = 0;
        int lastTrid = -1;
        bool scripted = false;
        std::shared_ptr<MSN::Framer> framer;  // parses what the client sent
    };

    using HttpResponder = std::function<std::string(const HttpRequest&)>;

    FakeCallbacks();
    virtual ~FakeCallbacks();

    // The next connection to `endpoint` (host:port) plays `script`.
    void expect(const std::string& endpoint, Script script);
    // TLS connections to `endpoint` are answered by `responder` (one request per connection).
    void serveHttp(const std::string& endpoint, HttpResponder responder);
    // Runs the connections until nothing moves. Bounded; returns the number of deliveries.
    int pump(MSN::NotificationServerConnection& ns, int maxRounds = 1000000);

    // Faults, counted from 1 over the whole run; 0 means none.
    int failConnectAt = 0;  // connectToServer returns null
    int failWriteAt = 0;    // writeDataToSocket writes one byte less
    int failReadAt = 0;     // getDataFromSocket reports the peer closed
    std::size_t readChunk = 8192;  // at most this many bytes per getDataFromSocket
    bool connectPending = false;   // connectToServer reports "in progress"

    int connects = 0, writes = 0, reads = 0;

    // The ordered protocol events ("gotNewConnection ns", "connectionReady ns", ...).
    std::vector<std::string> events;
    // Socket calls in order ("connect host:port", "register 1 0 1", "unregister 1", "close 1").
    std::vector<std::string> socketCalls;
    // Script mismatches and other peer-side surprises; a passing test leaves it empty.
    std::vector<std::string> failures;
    // Every line the library logged (direction prefix "> " for writes, "< " for reads).
    std::vector<std::string> logLines;
    std::vector<std::unique_ptr<Socket>> sockets;

    // Hooks that play the embedder's part, as the plugin does.
    std::function<void(MSN::NotificationServerConnection*)> onNewConnection;  // default: synchronizeContactList("0")
    std::function<void(MSN::NotificationServerConnection*, MSN::ListSyncInfo*)> onBuddyListInfo;  // default: completeConnection
    std::function<void(MSN::Connection*)> onConnectionReady;
    std::function<void(MSN::Connection*)> onClosingConnection;
    std::function<void(MSN::SwitchboardServerConnection*, const void*)> onSwitchboard;
    std::function<void(MSN::SwitchboardServerConnection*, MSN::Passport)> onBuddyJoined;
    std::function<void(MSN::NotificationServerConnection*, const std::vector<MSN::eachOIM>&)> onOIMList;
    std::function<void(MSN::NotificationServerConnection*, bool success, const std::string& id)> onOIM;

    // Every socket that was opened is unregistered and closed exactly once; "" when so.
    std::string socketBalance() const;
    // True when every step of every script has been played.
    bool scriptsFinished() const;
    std::string bytesSentTo(const std::string& endpoint) const;  // all bytes the client wrote there

    std::string name(const MSN::Connection* c) const;

    // MSN::Callbacks
    void registerSocket(void* sock, int read, int write, bool isSSL) override;
    void unregisterSocket(void* sock) override;
    void closeSocket(void* sock) override;
    void showError(MSN::Connection* conn, std::string msg) override;
    void buddyChangedStatus(MSN::NotificationServerConnection* conn, MSN::Passport buddy, std::string friendlyname,
                            MSN::BuddyStatus state, unsigned int clientID, std::string msnobject) override;
    void buddyOffline(MSN::NotificationServerConnection* conn, MSN::Passport buddy) override;
    void log(int writing, const char* buf) override;
    void gotFriendlyName(MSN::NotificationServerConnection* conn, std::string friendlyname) override;
    void gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data) override;
    void buddyChangedPersonalInfo(MSN::NotificationServerConnection* conn, MSN::Passport fromPassport,
                                  MSN::personalInfo pInfo) override;
    void gotLatestListSerial(MSN::NotificationServerConnection* conn, std::string lastChange) override;
    void gotGTC(MSN::NotificationServerConnection* conn, char c) override;
    void gotBLP(MSN::NotificationServerConnection* conn, char c) override;
    void addedListEntry(MSN::NotificationServerConnection* conn, MSN::ContactList list, MSN::Passport buddy,
                        std::string friendlyname) override;
    void removedListEntry(MSN::NotificationServerConnection* conn, MSN::ContactList list, MSN::Passport buddy) override;
    void addedGroup(MSN::NotificationServerConnection* conn, bool added, std::string groupName,
                    std::string groupId) override;
    void removedGroup(MSN::NotificationServerConnection* conn, bool removed, std::string groupId) override;
    void renamedGroup(MSN::NotificationServerConnection* conn, bool renamed, std::string newGroupName,
                      std::string groupId) override;
    void addedContactToGroup(MSN::NotificationServerConnection* conn, bool added, std::string groupId,
                             std::string contactId) override;
    void removedContactFromGroup(MSN::NotificationServerConnection* conn, bool removed, std::string groupId,
                                 std::string contactId) override;
    void addedContactToAddressBook(MSN::NotificationServerConnection* conn, bool added, std::string passport,
                                   std::string displayName, std::string guid) override;
    void removedContactFromAddressBook(MSN::NotificationServerConnection* conn, bool removed, std::string contactId,
                                       std::string passport) override;
    void enabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool enabled, std::string contactId,
                                     std::string passport) override;
    void disabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool disabled,
                                      std::string contactId) override;
    void gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) override;
    void buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string friendlyname,
                                 int is_initial) override;
    void buddyLeftConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy) override;
    void gotInstantMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string friendlyname,
                           MSN::Message* msg) override;
    void gotMessageSentACK(MSN::SwitchboardServerConnection* conn, int trID) override;
    void gotEmoticonNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string alias,
                                 std::string msnobject) override;
    void failedSendingMessage(MSN::Connection* conn) override;
    void gotNudge(MSN::SwitchboardServerConnection* conn, MSN::Passport username) override;
    void gotVoiceClipNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                                  std::string msnobject) override;
    void gotWinkNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                             std::string msnobject) override;
    void gotInk(MSN::SwitchboardServerConnection* conn, MSN::Passport username, std::string image) override;
    void gotActionMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport username, std::string message) override;
    void buddyTyping(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy, std::string friendlyname) override;
    void gotInitialEmailNotification(MSN::NotificationServerConnection* conn, int msgs_inbox, int unread_inbox,
                                     int msgs_folders, int unread_folders) override;
    void gotNewEmailNotification(MSN::NotificationServerConnection* conn, std::string from,
                                 std::string subject) override;
    void fileTransferProgress(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                              long long unsigned transferred, long long unsigned total) override;
    void fileTransferFailed(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                            MSN::fileTransferError error) override;
    void fileTransferSucceeded(MSN::SwitchboardServerConnection* conn, unsigned int sessionID) override;
    void fileTransferInviteResponse(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                    bool response) override;
    void gotVoiceClipFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID, std::string file) override;
    void gotEmoticonFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID, std::string alias,
                         std::string file) override;
    void gotWinkFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID, std::string file) override;
    void gotNewConnection(MSN::Connection* conn) override;
    void gotOIMList(MSN::NotificationServerConnection* conn, std::vector<MSN::eachOIM> OIMs) override;
    void gotOIM(MSN::NotificationServerConnection* conn, bool success, std::string id, std::string message) override;
    void gotOIMSendConfirmation(MSN::NotificationServerConnection* conn, bool success, int id) override;
    void gotOIMDeleteConfirmation(MSN::NotificationServerConnection* conn, bool success, std::string id) override;
    void gotContactDisplayPicture(MSN::SwitchboardServerConnection* conn, MSN::Passport passport,
                                  std::string filename) override;
    void connectionReady(MSN::Connection* conn) override;
    void closingConnection(MSN::Connection* conn) override;
    void changedStatus(MSN::NotificationServerConnection* conn, MSN::BuddyStatus state) override;
    void* connectToServer(std::string server, int port, bool* connected, bool isSSL = false) override;
    void askFileTransfer(MSN::SwitchboardServerConnection* conn, MSN::fileTransferInvite ft) override;
    int listenOnPort(int port) override;
    std::string getOurIP() override;
    std::string getSecureHTTPProxy() override;
    int getSocketFileDescriptor(void* sock) override;
    size_t getDataFromSocket(void* sock, char* data, size_t size) override;
    size_t writeDataToSocket(void* sock, char* data, size_t size) override;
    void gotInboxUrl(MSN::NotificationServerConnection* conn, MSN::hotmailInfo info) override;

private:
    Socket* find(void* sock);
    void peerReceived(Socket& s);
    void playServerSteps(Socket& s);
    void answerHttp(Socket& s);

    std::map<std::string, std::deque<Script>> expected;
    std::map<std::string, HttpResponder> responders;
    std::map<std::string, std::string> sentTo;
};

}  // namespace MSN::testing
