/*
 * Host-facing entry points: getters copy out current values, and setters and sends build a command
 * record keyed by "cmd" and queue it for the worker. Status goes to queue 0; personal messages,
 * text and typing notices go to queue 1; nudges go to queue 2. These calls return 0 once the
 * record is queued, before it runs. Getters return 3 for a null out pointer. Status, signed-in
 * state and personal message are read under state_lock.
 */
#include "network/cnetwork.h"

#include "network/commands.h"
#include "plugin/network_code.h"

#include <mutex>

namespace mslm {
namespace {

// A contact node travels in a record as the 64-bit integer of its address.
std::int64_t node_value(kel::icontact* user) {
    // Going through uintptr_t keeps the pointer-to-integer conversion well defined; no reference
    // is taken on the node here.
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(user));
}

// A null pointer or null string is sent as "" rather than dereferenced.
const char* chars_of(char** text) { return text && *text ? *text : ""; }

} // namespace

std::int32_t cnetwork::get_host(kel::inetwork_host** out) {
    if (!out)
        return 3;
    *out = host;
    return 0;
}

std::int32_t cnetwork::get_network_code(std::uint32_t* out) {
    if (!out)
        return 3;
    *out = network_code;
    return 0;
}

std::int32_t cnetwork::get_signed_in(std::int32_t* out) {
    if (!out)
        return 3;
    std::lock_guard<platform::critical_section> guard(state_lock);
    *out = signed_in.load();
    return 0;
}

std::int32_t cnetwork::get_status(std::int32_t* out) {
    if (!out)
        return 3;
    std::lock_guard<platform::critical_section> guard(state_lock);
    *out = current_status.load();
    return 0;
}

std::int32_t cnetwork::get_whatsup(char** out) {
    // *out must already hold a host string, which assign replaces with the personal message;
    // otherwise 3.
    if (!out || !*out)
        return 3;
    std::lock_guard<platform::critical_section> guard(state_lock);
    assign(out, whatsup.c_str(), whatsup.length());
    return 0;
}

std::int32_t cnetwork::set_status(std::int32_t status) {
    // owned_ref drops this function's reference on return; post_command adds the queue's own, so
    // the record lives until it is dispatched.
    owned_ref<kel::data_t> command(kel::create_data());
    command->set_int("cmd", cmd_stus, 0);
    command->set_int("status", status, 0);
    post_command(status_queue, command.get());
    return 0;
}

std::int32_t cnetwork::set_whatsup(char** text) {
    owned_ref<kel::data_t> command(kel::create_data());
    command->set_int("cmd", cmd_wats, 0);
    command->set_string("whatsup", chars_of(text), 0);
    post_command(chat_queue, command.get());
    return 0;
}

std::int32_t cnetwork::send_message(kel::icontact* user, char** msg, std::int32_t tag,
                                    std::int32_t session_id) {
    owned_ref<kel::data_t> command(kel::create_data());
    command->set_int("cmd", cmd_xmsg, 0);
    command->set_int("user", node_value(user), 0);
    command->set_string("msg", chars_of(msg), 0);
    command->set_int("tag", tag, 0);
    command->set_int("session_id", session_id, 0);
    post_command(chat_queue, command.get());
    return 0;
}

std::int32_t cnetwork::send_typing(kel::icontact* user, std::uint8_t stat, std::int32_t tag,
                                   std::int32_t session_id) {
    owned_ref<kel::data_t> command(kel::create_data());
    command->set_int("cmd", cmd_typi, 0);
    command->set_int("user", node_value(user), 0);
    command->set_int("stat", stat, 0);
    command->set_int("tag", tag, 0);
    command->set_int("session_id", session_id, 0);
    post_command(chat_queue, command.get());
    return 0;
}

std::int32_t cnetwork::send_buzz(kel::icontact* user, std::int32_t tag, std::int32_t session_id) {
    owned_ref<kel::data_t> command(kel::create_data());
    command->set_int("cmd", cmd_buzz, 0);
    command->set_int("user", node_value(user), 0);
    command->set_int("tag", tag, 0);
    command->set_int("session_id", session_id, 0);
    post_command(buzz_queue, command.get());
    return 0;
}

// No option is supported; 5 is returned for every value.
std::int32_t cnetwork::set_option(std::int32_t) { return 5; }

} // namespace mslm
