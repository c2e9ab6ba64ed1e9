// The notification-server connection: sign-in, contact lists, presence, and the owner of every
// switchboard and service connection made under it.
//
// Sign-in, as the embedder sees it:
//   1. connect(host, port): connectToServer (null: showError + closingConnection, and the object
//      is not touched again, so the embedder may destroy it from closingConnection), then VER,
//      CVR, USR SSO I; a dispatch server's XFR NS moves to the named server (old socket
//      unregistered and closed, no closingConnection).
//   2. getSecureHTTPProxy(), the token request to ServiceSettings::login_url, USR SSO S.
//   3. USR OK, then the profile message: gotNewConnection(this). Call synchronizeContactList here.
//   4. FindMembership and ABFindAll: gotLatestListSerial, BLP, then gotBuddyListInfo(this, info).
//      Call completeConnection from inside it (info stays valid until completeConnection returns
//      or the connection ends, so a later call works too).
//   5. The ADL packets, all at once (the sign-in does not wait for their answers: a server may
//      give none); PRP MFN when the e-mail is verified and the name came from the address book,
//      and its answer; then gotFriendlyName when the user's name is known, and connectionReady
//      (after gotBuddyListInfo has returned). setState may be called from inside connectionReady.
// Any failure: showError, then disconnect(): child switchboards close first (closingConnection
// each), service connections are dropped, then closingConnection(this), then unregisterSocket and
// closeSocket; closeReason() tells why, from closingConnection on. The object is still used after
// closingConnection returns, so it must not be destroyed from inside that call (except for the
// connect failure of step 1).
#pragma once

#include <msn/buddy.h>
#include <msn/connection.h>
#include <msn/passport.h>
#include <msn/settings.h>
#include <msn/soap.h>
#include <msn/util.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace MSN {

class Callbacks;
class Framer;
class Message;
class SwitchboardServerConnection;
struct AddressBookStatus;
struct Command;

// The contact lists as the services returned them. Owns its Buddy objects.
class ListSyncInfo {
public:
    enum SyncProgress { LST_AB = 1, LST_AL = 2, LST_BL = 4, LST_RL = 8, LST_PL = 16, COMPLETE_BLP = 32 };
    enum PrivacySetting { ALLOW = 'A', BLOCK = 'B' };
    enum NewReverseListEntryAction { PROMPT = 'A', DONT_PROMPT = 'N' };

    explicit ListSyncInfo(std::string lastChange_) : lastChange(std::move(lastChange_)) {}
    ~ListSyncInfo();
    ListSyncInfo(const ListSyncInfo&) = delete;
    ListSyncInfo& operator=(const ListSyncInfo&) = delete;

    std::map<std::string, Buddy*> contactList;  // key: lower-case e-mail
    std::string myDisplayName;                  // "" when the server has not told it yet
    std::map<std::string, Group> groups;        // key: group id
    unsigned int progress = 0;
    unsigned int usersRemaining = 0, groupsRemaining = 0;
    std::string lastChange;
    char privacySetting = 'A';
    char reverseListPrompting = 'A';
};

class NotificationServerConnection : public Connection {
public:
    enum NotificationServerState { NS_DISCONNECTED, NS_CONNECTING, NS_CONNECTED, NS_SYNCHRONISING, NS_ONLINE };

    NotificationServerConnection(Passport username, std::string password, Callbacks& cb,
                                 ServiceSettings settings = ServiceSettings());
    // Disconnects (see above) when still connected.
    ~NotificationServerConnection() override;

    void connect(const std::string& hostname, unsigned int port) override;
    // Immediate teardown, no OUT.
    void disconnect() override;
    // Sends OUT, then disconnect().
    void disconnectNS();
    NotificationServerState connectionState() const;

    // CHG; only after connectionReady. The server's answer arrives as changedStatus.
    void setState(BuddyStatus state, unsigned int clientID);
    void synchronizeContactList(std::string lastChange = "0");
    // allContacts: e-mail -> OR of LST_AB, LST_AL, LST_BL (other bits ignored); addresses the
    // Passport rules refuse are left out of the upload. `data` is unused.
    void completeConnection(std::map<std::string, int>& allContacts, void* data);
    // UUX with the personal message and current media.
    void setPersonalStatus(personalInfo pInfo);
    // PNG, once the server has agreed on the protocol version; the answer is QNG.
    void sendPing();
    // Seconds the server allows between pings: the last QNG's value clamped to 5..3600, 60 before
    // any QNG of this connection. The embedder pings after that much silence.
    unsigned int pingInterval() const { return pingSeconds; }

    // XFR SB; `tag` comes back in gotSwitchboard and in the switchboard's AuthData. Only after
    // connectionReady (before: showError). An error answer (913 while appearing offline) fails
    // this request only: showError, and the connection goes on.
    void requestSwitchboardConnection(const void* tag);
    // Store2 to ServiceSettings::oim_url, one message at a time, answering the service's lock-key
    // challenge; gotOIMSendConfirmation(this, success, oim.id) for each message. Before
    // connectionReady, for a recipient (or a non-empty sender) the Passport rules refuse, and for
    // messages still queued when the connection ends: false. An empty sender is this account.
    void send_oim(Soap::OIM oim);

    // Offline messages waiting on the server are listed by gotOIMList: from the Mail-Data of the
    // sign-in (possibly before connectionReady) and of each later notification, and from the
    // retrieval service when the notification says the list is too large for it. Entries
    // without an id or sender are left out; an empty list is not reported.
    //
    // get_oim: GetMessage at ServiceSettings::rsi_url; gotOIM(this, success, id, text) with the
    // message's UTF-8 text. delete_oim: DeleteMessages; gotOIMDeleteConfirmation(this, success,
    // id). One request at a time, in the order of the calls. success is false for a fault, an
    // unreadable answer, a message that is not text, a call before connectionReady or with an
    // unusable id (reported at once, from inside the call), and each call still waiting when the
    // connection ends (reported before closingConnection).
    void get_oim(const std::string& id, bool markAsRead);
    void delete_oim(const std::string& id);

    // this, a switchboard or a service connection whose socket is `sock`; null otherwise.
    Connection* connectionWithSocket(void* sock);
    NotificationServerConnection* myNotificationServer() override { return this; }

    // Switchboards made under this connection; it owns them and closes them on disconnect.
    const std::vector<SwitchboardServerConnection*>& switchboardConnections() const { return switchboards; }
    void addSwitchboardConnection(SwitchboardServerConnection* sb);
    void removeSwitchboardConnection(SwitchboardServerConnection* sb);

    const Passport& passport() const { return username; }
    // The user's friendly name as the server keeps it: the address book's own entry, else the
    // PRP MFN the server pushed; "" while none is known (never the e-mail address instead).
    const std::string& myFriendlyName() const { return myDisplayName; }
    const ServiceSettings& serviceSettings() const { return settings; }
    // Security token for a site of the sign-in (e.g. "contacts.msn.com"); "" if none.
    std::string securityToken(const std::string& site) const;

    char bplSetting = 'B';  // BLP sent during sign-in: 'B' blocks, 'A' allows users on no list

protected:
    void handleIncomingData(const std::string& bytes) override;
    void fail(const std::string& msg) override;
    void onSocketConnected() override;

private:
    enum class Phase {
        none,
        connecting,
        awaiting_version,
        awaiting_client_version,
        awaiting_policy,
        fetching_tokens,
        awaiting_sign_in,
        awaiting_profile,
        awaiting_sync,
        fetching_memberships,
        fetching_address_book,
        awaiting_privacy,
        awaiting_lists,
        uploading_lists,
        awaiting_friendly_name,
        ready,
    };
    // The only writer of `phase`.
    void enterPhase(Phase next);

    int sendCommand(const std::string& verb, const std::string& params, const std::string& payload = "",
                    bool logPayload = true);
    void dispatchCommand(const Command& cmd);
    void protocolError(const std::string& what);
    void openConnection(const std::string& host, unsigned int port);
    bool startService(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body, Soap::Completion done);
    void retireFinishedServices();

    // sign-in (ns_signin.cpp)
    void handleVER(const Command& cmd);
    void handleCVR(const Command& cmd);
    void handleXFR(const Command& cmd);
    void handleUSR(const Command& cmd);
    void handleMSG(const Command& cmd);
    void requestTokens(const std::string& url, int redirectsLeft);
    void tokensArrived(const Soap::Reply& reply, int redirectsLeft);
    void transferTo(const std::string& hostPort);

    // lists (ns_lists.cpp)
    void fetchMemberships(const std::string& url, int redirectsLeft);
    void membershipsArrived(const Soap::Reply& reply, const std::string& url, int redirectsLeft);
    void fetchAddressBook(const std::string& url, int redirectsLeft);
    void addressBookArrived(const Soap::Reply& reply, const std::string& url, int redirectsLeft);
    bool fullSyncRequired(const AddressBookStatus& status) const;
    void restartFullSync();
    void handleBLP(const Command& cmd);
    void handleADL(const Command& cmd);
    void handlePRP(const Command& cmd);
    void uploadLists(const std::vector<std::string>& packets);
    void signInComplete();

    // presence (ns_presence.cpp)
    void handleCHG(const Command& cmd);
    void handleILN(const Command& cmd);
    void handleNLN(const Command& cmd);
    void handleFLN(const Command& cmd);
    void handleUBX(const Command& cmd);
    void handleCHL(const Command& cmd);
    void handleQNG(const Command& cmd);
    void handleOUT(const Command& cmd);
    void handleError(const Command& cmd);
    void reportPresence(const std::string& status, const std::string& email,
                        const std::string& friendly, const std::string& clientId, const std::string& msnobj);

    // switchboards (ns_switchboards.cpp)
    friend class SwitchboardServerConnection;
    void handleSwitchboardTransfer(const Command& cmd);
    bool failSwitchboardRequest(const Command& cmd);
    void handleRNG(const Command& cmd);
    void openSwitchboard(const std::string& hostPort, const std::string& sessionID, const std::string& cookie,
                         const void* tag);
    void retireSwitchboard(SwitchboardServerConnection* sb);
    void forgetSwitchboard(SwitchboardServerConnection* sb);
    void dropRetiredSwitchboards();

    // offline messages (ns_oim.cpp)
    void sendNextOim(bool retry);
    void oimArrived(const Soap::Reply& reply, bool retried);
    void finishOim(bool success);
    void abandonOims();

    // offline-message retrieval (ns_oim_inbox.cpp)
    struct InboxCall {
        enum class Kind { list, fetch, remove };
        Kind kind = Kind::list;
        std::string id;
        bool markAsRead = false;
    };
    void handleMailData(const Message& msg);
    bool inboxCallAccepted(const std::string& id);
    void sendNextInboxCall();
    void inboxReplyArrived(const Soap::Reply& reply);
    void abandonInboxCalls();

    Passport username;
    std::string password;
    ServiceSettings settings;
    Phase phase = Phase::none;
    std::unique_ptr<Framer> framer;
    int trID = 1;
    int signInTrID = 0;   // transaction the current sign-in step waits for
    int transfers = 0;    // XFR NS hops of this sign-in
    unsigned int pingSeconds = 60;

    std::string policy, nonce;
    std::map<std::string, std::string> tokens;  // site -> security token
    std::string proofSecret;                    // messengerclear.live.com binary secret (raw)
    bool emailVerified = false;
    std::map<std::string, std::string> profile; // headers of the profile message
    std::string myDisplayName;
    enum class NameSource { none, server, address_book };
    NameSource nameSource = NameSource::none;   // where myDisplayName came from
    std::string machineGuid;                    // sent with UUX, one per connection object

    std::unique_ptr<ListSyncInfo> listInfo;
    std::string contactsBase;  // address-book base URL; a redirect moves it for the session
    bool inBuddyListCallback = false;
    bool reportingClose = false;  // inside closingConnection(this): a nested disconnect only closes
    std::map<std::string, unsigned int> memberships;
    std::set<int> listUploads;  // ADL transaction ids of the sign-in not answered yet

    std::vector<std::unique_ptr<Soap>> services;
    std::vector<SwitchboardServerConnection*> switchboards;
    std::map<int, const void*> switchboardRequests;  // XFR SB transaction id -> caller's tag
    std::vector<SwitchboardServerConnection*> retiredSwitchboards;  // disconnected, deleted later

    std::deque<Soap::OIM> oims;  // front: the one being stored
    bool oimInFlight = false;
    std::string oimLockKey;      // answer to the service's last lock-key challenge
    std::string oimRunId;        // one run per connection object
    unsigned int oimSequence = 1;

    std::deque<InboxCall> inboxCalls;  // front: the one in flight, when inboxInFlight
    bool inboxInFlight = false;
    bool inboxSending = false;         // inside sendNextInboxCall
};

}  // namespace MSN
