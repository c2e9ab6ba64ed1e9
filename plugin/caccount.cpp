/*
 * The host's account object: a fixed id and network code, plus a username and password that the
 * host sets and the worker reads, those two only under the account's lock. Calls return 0 on
 * success, 3 for a null output pointer, and 1 when a requested credential is empty.
 */
#include "plugin/caccount.h"

#include "plugin/network_code.h"

#include <mutex>

namespace mslm {
namespace {

std::int32_t copy_out(const host_string& value, char** out) {
    if (!out)
        return 3;
    // An empty credential reports 1 and leaves *out untouched.
    if (value.empty())
        return 1;
    assign(out, value.c_str(), value.length());
    return 0;
}

} // namespace

// id_chars must be a host string: its length is read from the string header, not found by
// scanning.
caccount::caccount(const char* id_chars) : id(id_chars, length_of(id_chars)) {}

// The id is only set by the constructor, so it is read without the lock.
std::int32_t caccount::get_id(char** out) {
    if (!out)
        return 3;
    assign(out, id.c_str(), id.length());
    return 0;
}

std::int32_t caccount::get_network_code(std::uint32_t* out) {
    if (!out)
        return 3;
    *out = network_code;
    return 0;
}

std::int32_t caccount::set_username(const char* text) {
    const std::lock_guard<platform::critical_section> guard(lock);
    assign(username.address(), text, c_length(text));
    return 0;
}

std::int32_t caccount::set_password(const char* text) {
    const std::lock_guard<platform::critical_section> guard(lock);
    assign(password.address(), text, c_length(text));
    return 0;
}

std::int32_t caccount::get_username(char** out) {
    const std::lock_guard<platform::critical_section> guard(lock);
    return copy_out(username, out);
}

std::int32_t caccount::get_password(char** out) {
    const std::lock_guard<platform::critical_section> guard(lock);
    return copy_out(password, out);
}

} // namespace mslm
