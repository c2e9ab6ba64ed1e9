#pragma once

#include "network/cnetwork.h"
#include "network/poll_dispatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mslm {

// Reaches into a network object for tests: its queues, drains and pacing fields.
struct cnetwork_test_access {
    static cnetwork& of(kel::inetwork_msn* network) { return static_cast<cnetwork&>(*network); }

    static void stop_worker(cnetwork& n) { n.stop_worker(); }
    static void drain_status(cnetwork& n) { n.drain_status_queue(); }
    static void drain_chat(cnetwork& n) { n.drain_chat_queues(); }
    static void post(cnetwork& n, int queue, kel::data_t* command) { n.post_command(queue, command); }

    static void set_handler(cnetwork& n, std::uint32_t code, cnetwork::command_handler h) {
        std::lock_guard<platform::critical_section> guard(n.queue_lock);
        n.commands[code] = std::move(h);
    }
    // The records waiting in a queue, front first, without references.
    static std::vector<kel::data_t*> queued(cnetwork& n, int queue) {
        std::lock_guard<platform::critical_section> guard(n.queue_lock);
        const auto& q = n.queues[static_cast<std::size_t>(queue)];
        return {q.begin(), q.end()};
    }

    static void set_ready(cnetwork& n, std::uint8_t ready) { n.ready = ready; }
    static void set_current_status(cnetwork& n, std::int32_t status) { n.current_status = status; }
    static void set_signed_in(cnetwork& n, std::int32_t value) { n.signed_in = value; }
    static std::uint32_t chat_drain_time(cnetwork& n) { return n.chat_drain_time; }
    static std::uint32_t status_drain_time(cnetwork& n) { return n.status_drain_time; }
    static void set_status_drain_time(cnetwork& n, std::uint32_t t) { n.status_drain_time = t; }
    static void set_chat_drain_time(cnetwork& n, std::uint32_t t) { n.chat_drain_time = t; }

    static std::int32_t make_unique_id(cnetwork& n, char** out, const char* name) {
        return n.make_unique_id(out, name);
    }
    static kel::icontact* find_contact(cnetwork& n, const char* name) { return n.find_contact(name); }
    static std::int32_t read_contact_name(cnetwork& n, kel::icontact* node, char** out) {
        return n.read_contact_name(node, out);
    }
    static void post_event(cnetwork& n, const char* topic,
                           const std::function<void(kel::data_t&)>& fill) {
        n.post_event(topic, fill);
    }

    // Conversations: the library calls behind their seam, a notification connection to request
    // switchboards on, a command run through the table, the timed passes and the records.
    static void set_switchboard_calls(cnetwork& n, std::unique_ptr<switchboard_calls> calls) {
        n.chat_calls = std::move(calls);
    }
    static void set_inbox_calls(cnetwork& n, std::unique_ptr<inbox_calls> calls) {
        n.offline_calls = std::move(calls);
    }
    static void set_ns_connection(cnetwork& n, std::unique_ptr<MSN::NotificationServerConnection> ns) {
        n.ns_connection = std::move(ns);
    }
    static void set_own_names(cnetwork& n, const std::string& sign_in_name, const std::string& friendly_name) {
        n.own_sign_in_name = sign_in_name;
        n.own_friendly_name = friendly_name;
    }
    // The front record of a queue, taken off and run as a drain runs it.
    static void dispatch_front(cnetwork& n, int queue) {
        std::lock_guard<platform::critical_section> guard(n.queue_lock);
        n.dispatch_front(queue);
    }
    static void set_outcome_events(cnetwork& n, bool on) { n.settings.outcome_events = on; }
    static void pending_pass(cnetwork& n) { n.pending_pass(); }
    static void resume_conversations(cnetwork& n) { n.resume_conversations(); }
    static void set_reconnect_time(cnetwork& n, std::int64_t t) { n.reconnect_time = t; }
    static void expiry_pass(cnetwork& n) { n.expiry_pass(); }
    static std::size_t conversations(cnetwork& n) { return n.servers.size(); }
    static std::uint32_t session_id_of(cnetwork& n, MSN::SwitchboardServerConnection* switchboard) {
        return n.session_id_of(switchboard);
    }
    // The switchboard of the conversation with the tag, or null; on the worker thread only.
    static MSN::SwitchboardServerConnection* switchboard_of(cnetwork& n, std::int32_t tag) {
        for (const auto& server : n.servers)
            if (server->tag == tag)
                return server->switchboard;
        return nullptr;
    }

    // The session, with the worker stopped and the test playing it: one whole cycle of the
    // worker, the settings, and the automatic series.
    static void run_cycle(cnetwork& n) {
        cnetwork::poll_dispatch dispatch(n);
        n.run_cycle(dispatch);
    }
    static void set_settings(cnetwork& n, const network_settings& settings) { n.settings = settings; }
    static void set_requested_status(cnetwork& n, std::int32_t status) { n.requested_status = status; }
    static bool has_connection(cnetwork& n) { return n.ns_connection != nullptr; }
    // Reconnection armed or running: waiting conversations are kept alive meanwhile.
    static bool restoring(cnetwork& n) { return n.reconnect_time != 0 || n.reconnecting; }
};

} // namespace mslm
