#include "network/cnetwork.h"

#include "host/guid.h"
#include "platform/tick.h"
#include "plugin/network_code.h"

namespace mslm {
namespace {

// Sets a byte for the life of the guard and clears it on every way out.
class flag_guard {
public:
    explicit flag_guard(std::uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~flag_guard() { flag_ = 0; }
    flag_guard(const flag_guard&) = delete;
    flag_guard& operator=(const flag_guard&) = delete;

private:
    std::uint8_t& flag_;
};

} // namespace

// Creates the notification connection, registers the self node and connects to the dispatch
// server; the library carries the sign-in on as the worker feeds it socket events. True when a
// connection exists at the end (a failed connect has already signed out again).
//
// A setting that is set but not of its form stops the sign-in before anything is read or
// opened: the host hears "kel/system/logout", and no default host ever sees the password. An
// attempt that cannot succeed (that, or credentials that are empty or rejected as a sign-in
// name) ends the automatic series.
bool cnetwork::sign_in() {
    if (ns_connection)
        return true;
    if (!settings.invalid.empty()) {
        end_reconnection();
        report_error(error_reason::settings);
        post_event("kel/system/logout", nullptr);
        return false;
    }
    host_string name;
    host_string password;
    if (account->get_username(name.address()) != 0 || account->get_password(password.address()) != 0) {
        end_reconnection();
        return false;
    }
    own_sign_in_name = name.str();
    retry_barred = false;
    last_connect_failure = io::connect_failure::none;
    // The passport check throws MSN::InvalidPassport for a name it rejects, before anything is
    // made or touched.
    try {
        ns_connection = std::make_unique<MSN::NotificationServerConnection>(
            MSN::Passport(name.str()), password.str(), *this, settings.services);
    } catch (const MSN::InvalidPassport&) {
        end_reconnection();
        throw;
    }
    sign_in_tick = platform::tick_count();
    register_self_node(name.c_str());
    ns_connection->connect(settings.dispatch_host, dispatch_port);
    return ns_connection != nullptr;
}

// The self node: found by the account's unique id, or created and added with "network" and
// "unique_id"; then "name", "status" 0, "account" and "id" on every sign-in.
void cnetwork::register_self_node(const char* sign_in_name) {
    const owned_ref<kel::icontact_store> store(contact_store());
    if (!store)
        return;
    host_string unique_id;
    make_unique_id(unique_id.address(), sign_in_name);
    kel::icontact* found = nullptr;
    if (store->find(unique_id.address(), &found) == 1) {
        found = nullptr;
        if (store->create(&found) != 0 || !found)
            return;
        found->data()->set_int("network", network_code, 0);
        found->data()->set_string("unique_id", unique_id.c_str(), 0);
        store->add(found);
    }
    if (!found)
        return;
    const owned_ref<kel::icontact> node(found);
    kel::data_t* data = node->data();
    data->set_string("name", sign_in_name, 0);
    data->set_int("status", 0, 0);
    data->set_string("account", sign_in_name, 0);
    data->set_string("id", sign_in_name, 0);
    store->set_self(node.get());
}

// Tells the host that the account is offline and ends the notification connection with every
// switchboard made under it. Inside the library's own closing report the connection is only
// taken out of ns_connection: the library still uses it, so the worker destroys it once the
// library has returned.
bool cnetwork::sign_out() {
    ready = 0;
    if (logout_guard)
        return true;
    const flag_guard guard(logout_guard);
    if (ns_connection) {
        const bool was_signed_in = signed_in.load() != 0;
        current_status = 0;
        signed_in = 0;
        if (was_signed_in || reconnecting)
            arm_reconnection();
        post_event("kel/system/logout", nullptr);
        std::unique_ptr<MSN::NotificationServerConnection> connection = std::move(ns_connection);
        if (closing_reports > 0)
            closed_connections.push_back(std::move(connection));
        else
            connection.reset();
    }
    return true;
}

void cnetwork::destroy_closed_connections() {
    while (!closed_connections.empty()) {
        std::unique_ptr<MSN::NotificationServerConnection> connection = std::move(closed_connections.back());
        closed_connections.pop_back();
        connection.reset();
    }
}

kel::icontact_store* cnetwork::contact_store() {
    void* found = nullptr;
    if (host->query(kel::iid_contact_store, &found) != 0)
        return nullptr;
    return static_cast<kel::icontact_store*>(found);
}

} // namespace mslm
