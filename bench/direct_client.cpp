/*
 * Drives the protocol library directly over the shared socket layer. sign_in creates the
 * notification connection; cycle polls the socket registry and routes events back through the
 * poll_owner hooks to the library's connections. The library opens, reads, writes and closes
 * sockets through the socket callbacks, which can also append every read byte to a per-socket
 * capture. Event callbacks move a small state: ready_ after connectionReady, closed_ when the
 * notification connection closes, and conversation_ and joined_ as a switchboard arrives and the
 * invitee joins. run_until cycles several clients in turn until a condition holds.
 */
#include "bench/direct_client.h"

#include "io/socket_io.h"

#include <cerrno>
#include <cstdlib>

namespace bench {
namespace {

// The dispatch port; client_id is the capability value sent with the online status.
constexpr int dispatch_port = 1863;
constexpr unsigned int client_id = 0xC0000020u;

// An unset or empty variable yields the fallback.
std::string environment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

direct_client::direct_client(const std::string& email, const std::string& password)
    : email_(email), password_(password) {
    // Each service address keeps the library's default unless its variable is set.
    services_.login_url = environment("MSLM_LOGIN_URL", services_.login_url);
    services_.contacts_url = environment("MSLM_CONTACTS_URL", services_.contacts_url);
    services_.oim_url = environment("MSLM_OIM_URL", services_.oim_url);
    dispatch_host_ = environment("MSLM_DISPATCH_HOST", "messenger.hotmail.com");
    tls_.ca_file = environment("MSLM_CA_FILE", "");
}

// The notification connection is destroyed while the registry still holds its sockets; closing all
// afterwards releases what remains.
direct_client::~direct_client() {
    ns_.reset();
    sockets_.close_all();
}

// Flags are cleared so a repeated sign-in reports afresh; replacing ns_ destroys any earlier
// notification connection.
void direct_client::sign_in() {
    ready_ = false;
    closed_ = false;
    ns_ = std::make_unique<MSN::NotificationServerConnection>(MSN::Passport(email_), password_, *this, services_);
    ns_->connect(dispatch_host_, dispatch_port);
}

// With no registered sockets it returns at once without waiting, so run_until loops without
// sleeping until a socket exists.
void direct_client::cycle(int timeout_ms) {
    if (sockets_.poll_set.empty())
        return;
    const platform::poll_fn poll = platform::chosen_poll_function();
    // On a poll error all revents are cleared so dispatch sees no events instead of stale ones.
    if (poll(sockets_.poll_set.data(), sockets_.poll_set.size(), timeout_ms) < 0)
        for (platform::poll_record& record : sockets_.poll_set)
            record.revents = 0;
    io::dispatch_poll_results(sockets_, static_cast<io::poll_owner<MSN::Connection>&>(*this));
    sockets_.close_pending_sockets();
}

// Needs a started sign-in; passing this as the tag lets gotSwitchboard ignore switchboards
// requested elsewhere.
void direct_client::open_conversation(const std::string& email) {
    invitee_ = email;
    joined_ = false;
    ns_->requestSwitchboardConnection(this);
}

MSN::SwitchboardServerConnection* direct_client::conversation() const {
    return joined_ ? conversation_ : nullptr;
}

void direct_client::registerSocket(void* sock, int read, int write, bool isSSL) {
    const platform::socket_t socket = platform::from_handle(sock);
    if (socket != platform::invalid_socket)
        sockets_.register_socket(socket, read != 0, write != 0, isSSL);
}

void direct_client::unregisterSocket(void* sock) {
    const platform::socket_t socket = platform::from_handle(sock);
    if (socket != platform::invalid_socket)
        sockets_.unregister_socket(socket);
}

void direct_client::closeSocket(void* sock) {
    const platform::socket_t socket = platform::from_handle(sock);
    if (socket != platform::invalid_socket)
        sockets_.close_socket(socket);
}

// A new capture starts for each opened socket; capture_of_ points at the latest one, so a reused
// descriptor does not append to an old capture.
void* direct_client::connectToServer(std::string server, int port, bool* connected, bool isSSL) {
    const platform::socket_t socket = io::connect_to_server(sockets_, server, port, connected, isSSL, tls_);
    if (socket == platform::invalid_socket)
        return nullptr;
    if (capturing_) {
        capture_of_[socket] = captures_.size();
        captures_.push_back({isSSL, {}});
    }
    return platform::to_handle(socket);
}

int direct_client::getSocketFileDescriptor(void* sock) { return static_cast<int>(platform::from_handle(sock)); }

size_t direct_client::getDataFromSocket(void* sock, char* data, size_t size) {
    const platform::socket_t socket = platform::from_handle(sock);
    if (socket == platform::invalid_socket)
        return 0;
    const long n = io::get_data(sockets_, socket, data, size);
    // Only positive reads are captured, in arrival order.
    if (capturing_ && n > 0) {
        const auto found = capture_of_.find(socket);
        if (found != capture_of_.end())
            captures_[found->second].bytes.append(data, static_cast<std::size_t>(n));
    }
    return static_cast<size_t>(n);
}

size_t direct_client::writeDataToSocket(void* sock, char* data, size_t size) {
    const platform::socket_t socket = platform::from_handle(sock);
    if (socket == platform::invalid_socket)
        return 0;
    const io::write_result result = io::write_data(sockets_, socket, data, size);
    // A failed write unregisters and closes the socket; the bytes written before the failure are
    // still reported.
    if (result.failed) {
        sockets_.unregister_socket(socket);
        sockets_.close_socket(socket);
    }
    return result.written;
}

// Only the notification connection starts the contact list sync, from version "0".
void direct_client::gotNewConnection(MSN::Connection* conn) {
    if (conn == ns_.get())
        ns_->synchronizeContactList("0");
}

// Keeps only the address book, allow and block bits, dropping contacts with none of them; e.g.
// lists AB|FL|AL gives AB|AL. Null data gives an empty map.
void direct_client::gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data) {
    std::map<std::string, int> list_bits;
    if (data)
        for (const auto& [email, buddy] : data->contactList)
            if (buddy && (buddy->lists & (MSN::LST_AB | MSN::LST_AL | MSN::LST_BL)))
                list_bits[email] = static_cast<int>(buddy->lists & (MSN::LST_AB | MSN::LST_AL | MSN::LST_BL));
    conn->completeConnection(list_bits, data);
}

void direct_client::connectionReady(MSN::Connection* conn) {
    if (conn != ns_.get())
        return;
    // The status goes out before ready_ is set, so ready() implies it was sent.
    ns_->setState(MSN::STATUS_AVAILABLE, client_id);
    ready_ = true;
}

// Losing the notification connection also forgets any conversation.
void direct_client::closingConnection(MSN::Connection* conn) {
    if (conn == ns_.get()) {
        closed_ = true;
        ready_ = false;
        conversation_ = nullptr;
        joined_ = false;
    } else if (conn == conversation_) {
        conversation_ = nullptr;
        joined_ = false;
    }
}

void direct_client::gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag) {
    if (tag != this)
        return;
    conversation_ = conn;
    // conversation() stays null until buddyJoinedConversation marks the join.
    conn->inviteUser(MSN::Passport(invitee_));
}

void direct_client::buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport, std::string,
                                            int) {
    if (conn == conversation_)
        joined_ = true;
}

// Asks the notification connection which of its connections owns the socket; null before sign-in.
MSN::Connection* direct_client::connection_with_socket(platform::socket_t socket) {
    return ns_ ? ns_->connectionWithSocket(platform::to_handle(socket)) : nullptr;
}

bool direct_client::is_notification_connection(const MSN::Connection& connection) const {
    return &connection == ns_.get();
}

// Switchboards are deleted here; any other connection is told of a reset instead.
void direct_client::destroy(MSN::Connection& connection) {
    if (auto* switchboard = dynamic_cast<MSN::SwitchboardServerConnection*>(&connection))
        delete switchboard;
    else
        connection.errorOnSocket(ECONNRESET);
}

void direct_client::notification_connection_lost(MSN::Connection& connection) {
    connection.errorOnSocket(ECONNRESET);
}

bool run_until(const std::vector<direct_client*>& clients, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Several clients wait 1 ms each per cycle so none starves the others; a single client waits
    // up to 50 ms.
    const int wait_ms = clients.size() > 1 ? 1 : 50;
    // done is checked before the deadline, so a condition already true returns true even with a
    // zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        for (direct_client* client : clients)
            client->cycle(wait_ms);
    }
    return true;
}

} // namespace bench
