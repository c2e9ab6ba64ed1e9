#pragma once

#include <cstdint>
#include <string>

namespace mslm_chat {

enum class command_kind { none, status, psm, contacts, msg, nudge, typing, quit, help, reply, group };

struct command {
    command_kind kind = command_kind::none;
    std::int32_t status = 0;  // /status: a host status code
    std::string contact;      // /msg, /nudge, /typing
    std::string text;         // /msg, /psm, /reply, /g
    int group = 0;            // /g: the group's number
};

struct parsed_command {
    command parsed;     // kind none with an empty error: a blank line, nothing to do
    std::string error;  // non-empty: the line is not a valid command; says why
};

// Parses one input line (without its line end; a trailing CR is ignored). Pure. Parts of the
// line quoted in an error are made printable.
parsed_command parse_command(std::string line);

} // namespace mslm_chat
