#pragma once

#include "host/account.h"
#include "host/contact.h"
#include "host/data.h"
#include "host/network.h"
#include "host/network_host.h"
#include "io/connect_to_server.h"
#include "io/socket_registry.h"
#include "network/error_reasons.h"
#include "network/inbox_calls.h"
#include "network/keep_alive.h"
#include "network/offline_inbox.h"
#include "network/session_ids.h"
#include "network/settings.h"
#include "network/switchboard_calls.h"
#include "platform/critical_section.h"
#include "plugin/crefobj.h"
#include "plugin/host_string.h"

#include <msn/callbacks.h>
#include <msn/notificationserver.h>
#include <msn/switchboardserver.h>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mslm {

// The MSN presence of one account. Host threads call the kel::inetwork_msn operations, which
// queue command records; the worker thread drains the queues at a fixed pace and runs each record
// through the command table. Toward the protocol library the object is the MSN::Callbacks of its
// notification connection and of every connection made under it: it serves their sockets and
// turns their reports into host events and contact-store updates. Everything on that side runs on
// the worker thread.
class cnetwork : public kel::crefobj_t<kel::inetwork_msn>, public MSN::Callbacks {
public:
    // Takes a reference on the account; the host is not counted. Reads the settings from the
    // environment. Starts the worker thread last; throws when the thread cannot be started (then
    // nothing is kept).
    cnetwork(kel::iaccount_msn* account, kel::inetwork_host* host);
    ~cnetwork() override;

    void on_final_release() override;

    std::int32_t get_host(kel::inetwork_host** out) override;
    std::int32_t get_network_code(std::uint32_t* out) override;
    std::int32_t get_signed_in(std::int32_t* out) override;
    std::int32_t set_status(std::int32_t status) override;
    std::int32_t get_status(std::int32_t* out) override;
    std::int32_t set_whatsup(char** text) override;
    std::int32_t get_whatsup(char** out) override;
    std::int32_t send_message(kel::icontact* user, char** msg, std::int32_t tag,
                              std::int32_t session_id) override;
    std::int32_t send_typing(kel::icontact* user, std::uint8_t stat, std::int32_t tag,
                             std::int32_t session_id) override;
    std::int32_t send_buzz(kel::icontact* user, std::int32_t tag, std::int32_t session_id) override;
    std::int32_t set_option(std::int32_t option) override;

    // A handler runs on the worker with queue_lock held; the record is valid during the call.
    using command_handler = std::function<std::int32_t(kel::data_t& command)>;

    // MSN::Callbacks, in the interface's order. Sockets (events/socket_callbacks.cpp):
    void registerSocket(void* sock, int read, int write, bool isSSL) override;
    void unregisterSocket(void* sock) override;
    void closeSocket(void* sock) override;
    // Connection and presence (events/connection_events.cpp, events/presence_events.cpp), the
    // contact list (events/contact_import.cpp), conversations (events/chat_events.cpp); the
    // reports the plugin has no use for are in events/ignored_callbacks.cpp.
    void showError(MSN::Connection* conn, std::string msg) override;
    void buddyChangedStatus(MSN::NotificationServerConnection* conn, MSN::Passport buddy,
                            std::string friendlyname, MSN::BuddyStatus state, unsigned int clientID,
                            std::string msnobject) override;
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
    void removedListEntry(MSN::NotificationServerConnection* conn, MSN::ContactList list,
                          MSN::Passport buddy) override;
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
    void removedContactFromAddressBook(MSN::NotificationServerConnection* conn, bool removed,
                                       std::string contactId, std::string passport) override;
    void enabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool enabled,
                                     std::string contactId, std::string passport) override;
    void disabledContactOnAddressBook(MSN::NotificationServerConnection* conn, bool disabled,
                                      std::string contactId) override;
    void gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) override;
    void buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                 std::string friendlyname, int is_initial) override;
    void buddyLeftConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy) override;
    void gotInstantMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                           std::string friendlyname, MSN::Message* msg) override;
    void gotMessageSentACK(MSN::SwitchboardServerConnection* conn, int trID) override;
    void gotEmoticonNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                 std::string alias, std::string msnobject) override;
    void failedSendingMessage(MSN::Connection* conn) override;
    void gotNudge(MSN::SwitchboardServerConnection* conn, MSN::Passport username) override;
    void gotVoiceClipNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                                  std::string msnobject) override;
    void gotWinkNotification(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                             std::string msnobject) override;
    void gotInk(MSN::SwitchboardServerConnection* conn, MSN::Passport username, std::string image) override;
    void gotActionMessage(MSN::SwitchboardServerConnection* conn, MSN::Passport username,
                          std::string message) override;
    void buddyTyping(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                     std::string friendlyname) override;
    void gotInitialEmailNotification(MSN::NotificationServerConnection* conn, int msgs_inbox,
                                     int unread_inbox, int msgs_folders, int unread_folders) override;
    void gotNewEmailNotification(MSN::NotificationServerConnection* conn, std::string from,
                                 std::string subject) override;
    void fileTransferProgress(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                              long long unsigned transferred, long long unsigned total) override;
    void fileTransferFailed(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                            MSN::fileTransferError error) override;
    void fileTransferSucceeded(MSN::SwitchboardServerConnection* conn, unsigned int sessionID) override;
    void fileTransferInviteResponse(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                                    bool response) override;
    void gotVoiceClipFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID,
                          std::string file) override;
    void gotEmoticonFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID, std::string alias,
                         std::string file) override;
    void gotWinkFile(MSN::SwitchboardServerConnection* conn, unsigned int sessionID, std::string file) override;
    void gotNewConnection(MSN::Connection* conn) override;
    void gotOIMList(MSN::NotificationServerConnection* conn, std::vector<MSN::eachOIM> OIMs) override;
    void gotOIM(MSN::NotificationServerConnection* conn, bool success, std::string id,
                std::string message) override;
    void gotOIMSendConfirmation(MSN::NotificationServerConnection* conn, bool success, int id) override;
    void gotOIMDeleteConfirmation(MSN::NotificationServerConnection* conn, bool success,
                                  std::string id) override;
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
    friend struct cnetwork_test_access;
    class poll_dispatch;

    // Command queues.
    void post_command(int queue, kel::data_t* command);
    void drain_status_queue();
    void drain_chat_queues();
    void dispatch_front(int queue);

    // Command handlers.
    std::int32_t handle_stus(kel::data_t& command);
    std::int32_t handle_wats(kel::data_t& command);
    std::int32_t handle_xmsg(kel::data_t& command);
    std::int32_t handle_typi(kel::data_t& command);
    std::int32_t handle_buzz(kel::data_t& command);

    // Own status and personal message.
    void apply_status();
    void send_personal_message();

    // Sign-in and sign-out.
    bool sign_in();
    bool sign_out();
    void register_self_node(const char* sign_in_name);
    // Destroys the notification connections that sign_out took out of ns_connection while the
    // library was still using them; called once the library has returned.
    void destroy_closed_connections();
    // Arms reconnect_time after a lost connection when the host still wants to be online.
    void arm_reconnection();
    // The automatic series is over: nothing is planned, and waiting conversations expire again.
    void end_reconnection();

    // What the host is told of one chat text when outcome events are on: the contact's "uid" and
    // the conversation the host named. The parts of a long text share it; it is reported once.
    struct text_outcome {
        std::int64_t uid = 0;
        std::int32_t tag = 0;
        std::int32_t session_id = 0;
        std::uint32_t unacked = 0;  // parts written to a switchboard and not yet acknowledged
        bool reported = false;
    };
    // Null while outcome events are off.
    using outcome_ref = boost::shared_ptr<text_outcome>;

    // One item waiting for a conversation's switchboard.
    struct MsgInfo {
        enum kind_t : std::int32_t { message = 0, typing = 1, buzz = 2 };
        std::int32_t kind = message;
        std::string text;  // for message
        outcome_ref outcome;
    };
    // One conversation: the host's names for it, its switchboard, what waits for the switchboard
    // and whom to invite into a requested one. Times are calendar seconds.
    struct ServerInfo {
        MSN::SwitchboardServerConnection* switchboard = nullptr;  // not owned; none while waiting
        std::int32_t tag = 0;            // the host's tag; 0 for a conversation the contact opened
        std::int64_t last_request = 0;   // last switchboard request, 0 = none since the contact joined
        std::deque<boost::shared_ptr<MsgInfo>> queue;  // oldest first
        std::string invitee;
        std::int64_t last_active = 0;    // the host's last command for it, or the contact's last message
        int attempts = 0;                // switchboard requests for what waits now
        bool contact_offline = false;    // the invitation was answered "offline" while items waited
    };
    using server_ref = boost::shared_ptr<ServerInfo>;

    // An offline message on its way: the message as the service takes it (its id is ours, one
    // per try), the tries that failed so far and the text's outcome.
    struct offline_message {
        MSN::Soap::OIM oim;
        int failed_tries = 0;
        outcome_ref outcome;
    };

    // Conversations (network/conversations.cpp): records, switchboard requests, queued items and
    // the timed passes of the worker loop.
    server_ref get_server(std::int32_t tag, std::uint32_t session_id);
    bool server_ready(ServerInfo& server);
    bool should_request(ServerInfo& server);
    void request_switchboard(ServerInfo& server);
    // Requests a switchboard when one is due, or sends what waits as offline messages when the
    // contact cannot be reached through one.
    void request_if_due(const server_ref& server, const std::string& invitee);
    bool flush_one(ServerInfo& server);
    // Chat text as one message, or as consecutive ones when it is longer than a message carries.
    void send_text(MSN::SwitchboardServerConnection& switchboard, const std::string& text,
                   const outcome_ref& outcome);
    void mark_pending(const server_ref& server);
    void unmark_pending(const server_ref& server);
    void retry_switchboard(const server_ref& server);
    void send_waiting_offline(const server_ref& server);
    void resume_conversations();
    void pending_pass();
    void expiry_pass();
    // Whether text to the contact goes through a switchboard: it is online, or this session does
    // not know the contacts' presence yet (and no invitation to it was answered "offline").
    bool reachable(kel::icontact& user, const std::string& name);
    // Offline messages (network/offline_messages.cpp): sent, confirmed, kept for the next sign-in.
    void send_offline(const std::string& to, const std::string& text, const outcome_ref& outcome);
    void send_offline(offline_message message);
    void offline_message_confirmed(int id, bool stored);
    void resend_offline_messages();
    // Outcome events (network/chat_outcomes.cpp).
    outcome_ref make_outcome(kel::icontact* user, std::int32_t tag, std::int32_t session_id);
    void report_sent(const outcome_ref& outcome, bool offline);
    void report_failed(const outcome_ref& outcome, bool offline);
    void text_acknowledged(MSN::SwitchboardServerConnection* switchboard, int trid);
    void text_refused(MSN::SwitchboardServerConnection* switchboard);
    void text_lost(MSN::SwitchboardServerConnection* switchboard);
    // At the final release: everything still waiting is given up.
    void abandon_chat();
    // The identity of a switchboard as chat events and commands carry it.
    std::uint32_t session_id_of(MSN::SwitchboardServerConnection* switchboard);
    // The switchboard cases of gotNewConnection and closingConnection (events/chat_events.cpp).
    void switchboard_connected(MSN::SwitchboardServerConnection* switchboard);
    void switchboard_closing(MSN::SwitchboardServerConnection* switchboard);
    // The "uid" of the sender of a chat event or an offline message; false when the sender has no
    // contact node.
    bool sender_uid(const std::string& sender, std::int64_t& uid);

    // Contacts.
    std::int32_t make_unique_id(char** out, const char* sign_in_name);
    kel::icontact* find_contact(const char* sign_in_name);
    std::int32_t read_contact_name(kel::icontact* node, char** out);
    // The contact store with a reference the caller releases, or null.
    kel::icontact_store* contact_store();
    void import_contact(kel::icontact_store& store, const std::string& name, const std::string& friendly_name);

    // Posts an event record with the topic under "event" and the keys `fill` writes.
    void post_event(const char* topic, const std::function<void(kel::data_t& event)>& fill);

    // The worker thread.
    void run();
    void run_cycle(poll_dispatch& dispatch);
    void reconnect_if_due();
    void stop_worker();

    // The worker's watch over the session (network/session_watch.cpp), every cycle: a sign-in
    // that takes too long is given up, a service call that takes too long fails, and a quiet
    // notification connection is pinged and, without an answer, taken as lost.
    void watch_session();
    void expire_service_calls(std::uint32_t now);
    void give_up_sign_in(error_reason reason);
    // "kel/system/error" with the reason, when the outcome events are asked for.
    void report_error(error_reason reason);

    // Offline messages waiting on the server, fetched, shown and deleted when the settings ask
    // for it (events/offline_message_events.cpp).
    void fetch_offline_messages();

    platform::critical_section state_lock;
    kel::inetwork_host* host;
    kel::iaccount_msn* account;
    std::atomic<std::int32_t> signed_in{0};
    std::int32_t requested_status = 0;
    std::atomic<std::int32_t> current_status{0};
    host_string whatsup;
    std::unique_ptr<boost::thread> worker;
    std::uint8_t logout_guard = 0;
    std::int64_t reconnect_time = 0;
    platform::critical_section queue_lock;
    std::array<std::deque<kel::data_t*>, 3> queues;
    std::uint32_t chat_drain_time = 0;
    std::uint32_t status_drain_time = 0;
    std::uint32_t pending_pass_time = 0;
    std::uint32_t expiry_pass_time = 0;
    std::uint8_t ready = 0;
    std::map<std::uint32_t, command_handler> commands;
    // The socket registry: poll_set, ssl_table and closing_sockets. Still-registered sockets are
    // closed and their TLS objects freed when it goes, after every connection below.
    io::socket_registry sockets;
    std::unique_ptr<MSN::NotificationServerConnection> ns_connection;
    std::string own_sign_in_name;
    std::string own_friendly_name;
    std::list<server_ref> servers;
    // Records with queued items still to send, and how many.
    std::map<server_ref, std::uint32_t> pending;
    // Text written to each switchboard and not yet acknowledged, oldest first (outcome events).
    std::map<MSN::SwitchboardServerConnection*, std::deque<std::pair<int, outcome_ref>>> unacked;
    // Offline messages handed to the library by id, until confirmed; failed ones that wait for
    // the next sign-in, oldest first; the last id given.
    std::map<int, offline_message> offline_in_flight;
    std::deque<offline_message> offline_to_resend;
    int last_offline_id = 0;
    // Contacts whose node this object has shown online; the calendar second from which this
    // session knows the contacts' presence (0: the server has not yet answered its first status).
    std::set<std::string> shown_online;
    std::int64_t presence_known_at = 0;
    // Contacts whose invitation this session was answered "offline" while their presence was not
    // known yet.
    std::set<std::string> answered_offline;
    // Set once the final release has reported what it gave up: nothing is reported after it.
    bool outcomes_closed = false;

    // Where the connection goes, read from the environment at construction.
    network_settings settings;
    // Connections taken out of ns_connection during the library's own closing report; the
    // library goes on using such a connection until it returns.
    std::vector<std::unique_ptr<MSN::NotificationServerConnection>> closed_connections;
    // Depth of closingConnection reports for the current notification connection.
    int closing_reports = 0;
    // Reconnection: the delay of the next attempt (seconds), whether the sign-in under way is an
    // automatic attempt, and whether the server ruled another attempt out (refused credentials,
    // the account signed in elsewhere).
    std::int64_t reconnect_delay = 0;
    bool reconnecting = false;
    bool retry_barred = false;
    // The session watch: when the sign-in under way began (tick), how the last failed connect of
    // this sign-in failed, and the keep-alive of the notification connection.
    std::uint32_t sign_in_tick = 0;
    io::connect_failure last_connect_failure = io::connect_failure::none;
    keep_alive pings;
    // The "session_id" of each live switchboard.
    session_ids sessions;
    // The library calls of conversations.
    std::unique_ptr<switchboard_calls> chat_calls = make_library_switchboard_calls();
    // Offline messages waiting on the server: what to fetch next, the library calls for it, and
    // whether the requests are being made (their answers may come from inside a call).
    offline_inbox inbox;
    std::unique_ptr<inbox_calls> offline_calls = make_library_inbox_calls();
    bool inbox_pumping = false;
};

} // namespace mslm
