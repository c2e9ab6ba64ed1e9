#pragma once

#include "arguments.h"
#include "command_parser.h"
#include "console.h"
#include "contact_directory.h"
#include "plugin_library.h"

#include "kel/host.h"
#include "kel/network_host.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace mslm_chat {

// The host side of one account: the kel host object the plugin registers with, the account and
// network objects it makes, the network host that receives its events, and the conversations.
// Events arrive on the plugin's worker thread; commands come from the input thread.
class chat_session {
public:
    chat_session(options chosen, console& out);
    ~chat_session();
    chat_session(const chat_session&) = delete;
    chat_session& operator=(const chat_session&) = delete;

    // Registers the plugin through its entry function and makes the account and the network.
    bool start(entry_function entry, const std::string& password, std::string& error);
    void execute(const command& c);
    // Signs out if signed in, waiting a bounded time for "kel/system/logout", then releases the
    // network. 0 on a clean end, 1 when the sign-out was not confirmed in time.
    int finish();

private:
    // Each contact's conversation: the tag this program chose for it, and the "session_id" of
    // the switchboard the contact last talked over (0 until it has).
    struct conversation {
        std::int32_t tag = 0;
        std::int32_t session_id = 0;
    };

    void on_event(kel::data_t& event);
    void note_session(const field_list& event);
    conversation conversation_with(const std::string& sign_in_name);

    void request_status(std::int32_t status);
    void set_personal_message(const std::string& text);
    void list_contacts();
    void send_to_contact(const command& c);

    bool release_network();

    options options_;
    console& console_;
    kel::host host_;
    kel::network_host network_host_;
    contact_directory contacts_;
    kel::iplugin* plugin_ = nullptr;
    kel::iaccount_msn* account_ = nullptr;
    kel::inetwork_msn* network_ = nullptr;

    std::mutex lock_;  // guards what follows
    std::condition_variable changed_;
    bool signed_in_ = false;
    bool quitting_ = false;  // finish() has begun: a logout now is the one it asked for
    std::uint64_t logouts_ = 0;
    std::map<std::string, conversation> conversations_;  // by lower-case sign-in name
    std::int32_t next_tag_ = 1;
};

} // namespace mslm_chat
