#pragma once

#include "arguments.h"
#include "command_parser.h"
#include "console.h"
#include "contact_directory.h"
#include "conversation_book.h"
#include "offline_batch.h"
#include "outbox.h"
#include "plugin_library.h"
#include "sign_in_state.h"

#include "kel/host.h"
#include "kel/network_host.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mslm_chat {

// What the program learnt about the environment before the session starts.
struct session_settings {
    std::string dispatch;      // "host:1863", where a sign-in starts
    std::string bad_settings;  // names of malformed plugin settings, or empty
    bool outcomes = false;     // the plugin says whether each text went out
};

// The host side of one account: the kel host object the plugin registers with, the account and
// network objects it makes, the network host that receives its events, the conversations and
// the texts still on their way. Events arrive on the plugin's worker thread; commands come from
// the main thread, which is also the only one that calls into the plugin.
class chat_session {
public:
    chat_session(options chosen, session_settings settings, console& out);
    ~chat_session();
    chat_session(const chat_session&) = delete;
    chat_session& operator=(const chat_session&) = delete;

    // Registers the plugin through its entry function and makes the account and the network.
    bool start(entry_function entry, const std::string& password, std::string& error);
    void execute(const command& c);
    // Work that waits for the main thread: commands held until the contact list came in, and
    // offline messages to show in time order once no more arrive.
    void tick();

    // Texts handed to the plugin (or held for the contact list) without an outcome yet.
    std::size_t on_their_way();
    // Some of them can still go out: the plugin reports outcomes, and the account is signed in
    // or a sign-in is under way or planned.
    bool worth_waiting();
    // Signs out if signed in, waiting a bounded time for "kel/system/logout", releases the
    // network and names every text that was not sent. 0 when every text went out and the
    // sign-out was confirmed, else 1.
    int finish();

private:
    void on_event(kel::data_t& event);
    // The readable line for an event; called with lock_ held.
    std::vector<std::string> describe(const field_list& event, const std::string& topic);
    std::string group_label(const conversation_book::group& g) const;
    void say(const std::string& line);

    void request_status(std::int32_t status);
    void set_personal_message(const std::string& text);
    void list_contacts();
    void send_to_contact(const command& c);
    void send_to_group(const conversation_book::group& g, const std::string& text);
    void reply(const std::string& text);
    void replay_held();
    void send_text(const node_ref& node, const contact_view& contact,
                   conversation_book::target where, const std::string& text,
                   const std::string& shown_as);

    bool release_network();

    options options_;
    session_settings settings_;
    console& console_;
    kel::host host_;
    kel::network_host network_host_;
    contact_directory contacts_;
    kel::iplugin* plugin_ = nullptr;
    kel::iaccount_msn* account_ = nullptr;
    kel::inetwork_msn* network_ = nullptr;

    std::mutex lock_;  // guards what follows
    std::condition_variable changed_;
    sign_in_state sign_in_;
    bool roster_seen_ = false;
    std::uint64_t logouts_ = 0;
    conversation_book conversations_;
    outbox outbox_;
    offline_batch offline_;  // readable lines of offline messages not shown yet
    std::vector<command> held_;  // commands to contacts not known before the list came in
    std::size_t texts_ = 0;           // texts handed to the plugin or held
    std::size_t not_sent_ = 0;        // texts the plugin gave up
};

} // namespace mslm_chat
