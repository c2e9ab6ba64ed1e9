#pragma once

#include "host/network.h"
#include "kel/network_host.h"
#include "kel/record.h"
#include "plugin/cplugin.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace e2e {

// A copy of one posted event: its keys in the order they were set, with their values.
struct event {
    std::vector<std::pair<std::string, std::variant<std::int64_t, std::string>>> fields;

    std::string topic() const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::vector<std::string> keys() const;
};

// One account signed in through the plugin as a host would do it: its own network host (and
// contact store), a plugin object, the account and its network object. The network object
// reads the MSLM_* settings when it is made, so export the server's settings first.
class session {
public:
    session(const std::string& account_id, const std::string& email, const std::string& password);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    kel::inetwork_msn& network() { return *network_; }
    kel::iaccount_msn& account() { return *account_; }
    kel::contact_store& contacts() { return host_.contacts(); }

    // The host's send_message, naming the contact by its node in this account's store; false
    // when the store has no node for it.
    bool send_message(const std::string& to, const std::string& text, std::int32_t tag, std::int32_t session_id = 0);

    // Drops the last reference on the network object (the host's final release).
    void release_network();

    // Events posted so far, in order.
    std::vector<event> events() const;
    std::vector<event> events(const std::string& topic) const;
    // Waits until `done` holds for the events posted so far; false after the timeout.
    bool wait_events(const std::function<bool(const std::vector<event>&)>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until at least `count` events of the topic have been posted.
    bool wait_topic(const std::string& topic, std::size_t count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // The unique id of a contact of this account.
    std::string unique_id(const std::string& email) const { return email + "/" + account_id_ + "/mslm"; }
    // A string or integer field of a contact's node (or the self node for the account's own
    // e-mail address via self_*), absent when the node or the field is.
    std::optional<std::string> node_text(const std::string& email, const std::string& key);
    std::optional<std::int64_t> node_integer(const std::string& email, const std::string& key);
    std::optional<std::int64_t> self_integer(const std::string& key);
    std::optional<std::string> self_text(const std::string& key);

    std::int32_t signed_in();
    std::int32_t status();
    std::string whatsup();

private:
    std::string account_id_;
    kel::network_host host_;
    mslm::cplugin* plugin_ = nullptr;
    kel::iaccount_msn* account_ = nullptr;
    kel::inetwork_msn* network_ = nullptr;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<event> events_;
};

// Polls `done` every 10 ms until it holds; false after the timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace e2e
