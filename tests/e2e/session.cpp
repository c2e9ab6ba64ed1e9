/*
 * Wraps one plugin account for the end-to-end tests. The constructor makes the plugin, the account
 * and its network object, and it registers a subscriber on the host. That subscriber copies each
 * posted record into an event list guarded by `lock_` and wakes waiters through `changed_`. Tests
 * read the list with `events`, block on it with `wait_events` or `wait_topic`, and read contact
 * nodes found by the unique id built from an e-mail address. The destructor drops the network
 * object before the account and the plugin.
 */
#include "session.h"

#include "kel/host_string.h"
#include "plugin/host_string.h"

#include <thread>

namespace e2e {
namespace {

using value = std::variant<std::int64_t, std::string>;

// Takes over the caller's reference on the node: it reads one field, then releases the node. A
// null node, meaning no such contact, gives nothing.
std::optional<value> field(kel::contact_node* node, const std::string& key) {
    if (!node)
        return std::nullopt;
    std::optional<value> found = node->fields().find(key);
    node->release();
    return found;
}

std::optional<std::string> as_text(const std::optional<value>& v) {
    if (v && std::holds_alternative<std::string>(*v))
        return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<std::int64_t> as_integer(const std::optional<value>& v) {
    if (v && std::holds_alternative<std::int64_t>(*v))
        return std::get<std::int64_t>(*v);
    return std::nullopt;
}

} // namespace

// An event with no "event" text field has the topic "", so it matches no topic that a test asks
// for.
std::string event::topic() const { return text("event").value_or(""); }

// Only the first field with the key counts. A key whose value is a string gives nothing here, the
// same as an absent key.
std::optional<std::int64_t> event::integer(const std::string& key) const {
    for (const auto& [name, v] : fields)
        if (name == key)
            return as_integer(v);
    return std::nullopt;
}

// Likewise, a key whose value is an integer gives nothing here.
std::optional<std::string> event::text(const std::string& key) const {
    for (const auto& [name, v] : fields)
        if (name == key)
            return as_text(v);
    return std::nullopt;
}

std::vector<std::string> event::keys() const {
    std::vector<std::string> names;
    for (const auto& entry : fields)
        names.push_back(entry.first);
    return names;
}

session::session(const std::string& account_id, const std::string& email, const std::string& password)
    : account_id_(account_id), plugin_(new mslm::cplugin()) {
    // The posted data must be a kel::record, or the dynamic_cast on the reference throws
    // std::bad_cast. Every key and value is copied out so the event outlives the call. The copy is
    // appended under `lock_`, and waiters are notified after the lock is dropped.
    host_.set_subscriber([this](kel::data_t& posted) {
        auto& fields = dynamic_cast<kel::record&>(posted);
        event copy;
        for (const std::string& key : fields.keys())
            copy.fields.emplace_back(key, *fields.find(key));
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(std::move(copy));
        }
        changed_.notify_all();
    });
    // The account gets its credentials before create_network, and create_network is handed `host_`
    // so that the network's events reach the subscriber above.
    plugin_->create_account(account_id.c_str(), &account_);
    account_->set_username(email.c_str());
    account_->set_password(password.c_str());
    plugin_->create_network(account_, &host_, &network_);
}

// The network object is released first, while the account it was made from still exists.
session::~session() {
    release_network();
    if (account_)
        account_->release();
    plugin_->release();
}

bool session::send_message(const std::string& to, const std::string& text, std::int32_t tag,
                           std::int32_t session_id) {
    // `to` is an e-mail address; the store is searched by this account's unique id for it.
    kel::contact_node* node = contacts().find_by_unique_id(unique_id(to));
    if (!node)
        return false;
    // The text is put into a host string made here, and send_message receives its address. The
    // string is freed after the call returns.
    char* chars = kel::new_host_string(text.data(), text.size());
    network().send_message(node, &chars, tag, session_id);
    kel::free_host_string(chars);
    node->release();
    return true;
}

void session::release_network() {
    if (network_)
        network_->release();
    // Nulled so that a later call, including the one in the destructor, does nothing.
    network_ = nullptr;
}

std::vector<event> session::events() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, so callers read it without holding the lock.
    return events_;
}

std::vector<event> session::events(const std::string& topic) const {
    std::vector<event> selected;
    for (const event& e : events())
        if (e.topic() == topic)
            selected.push_back(e);
    return selected;
}

bool session::wait_events(const std::function<bool(const std::vector<event>&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate runs under the lock before the first wait and after each wake-up. wait_for
    // returns its last result, so true means `done` held, even when it held only at the deadline.
    return changed_.wait_for(guard, timeout, [&] { return done(events_); });
}

bool session::wait_topic(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_events(
        [&](const std::vector<event>& all) {
            std::size_t n = 0;
            for (const event& e : all)
                n += e.topic() == topic ? 1 : 0;
            return n >= count;
        },
        timeout);
}

std::optional<std::string> session::node_text(const std::string& email, const std::string& key) {
    return as_text(field(contacts().find_by_unique_id(unique_id(email)), key));
}

std::optional<std::int64_t> session::node_integer(const std::string& email, const std::string& key) {
    return as_integer(field(contacts().find_by_unique_id(unique_id(email)), key));
}

std::optional<std::int64_t> session::self_integer(const std::string& key) {
    return as_integer(field(contacts().self(), key));
}

std::optional<std::string> session::self_text(const std::string& key) {
    return as_text(field(contacts().self(), key));
}

std::int32_t session::signed_in() {
    // Starts at -1, which is what comes back if get_signed_in leaves the value unwritten.
    std::int32_t value = -1;
    network_->get_signed_in(&value);
    return value;
}

std::int32_t session::status() {
    std::int32_t value = -1;
    network_->get_status(&value);
    return value;
}

std::string session::whatsup() {
    mslm::host_string text;
    network_->get_whatsup(text.address());
    return text.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // `done` is checked before the deadline, so a condition that already holds returns true even
    // with a zero timeout. Polling every 10 ms can overshoot the timeout by about one sleep plus
    // one call of `done`.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace e2e
