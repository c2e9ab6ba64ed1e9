#pragma once

#include <string>
#include <vector>

namespace mslm_chat {

struct options {
    bool json = false;        // --json: events and contacts as JSON lines
    bool offline = false;     // --offline: do not ask for status online at start
    bool timestamps = false;  // --timestamps: readable lines start with the time
    bool keep_offline_messages = false;  // --keep-offline-messages: leave them on the server
    std::string plugin_path;  // --plugin PATH; empty: the library built beside the program
    std::string sign_in_name;
};

struct parsed_arguments {
    enum class outcome { run, help, error };
    outcome result = outcome::error;
    options chosen;
    std::string error;  // for outcome::error
};

// Parses the arguments after the program name.
parsed_arguments parse_arguments(const std::vector<std::string>& args);

// A sign-in name the network accepts: local part, "@", a domain with a dot; printable ASCII
// without spaces, at most 129 characters.
bool is_sign_in_name(const std::string& name);

std::string usage_line();
// The whole --help text; its command part is commands_help().
std::string help_text();
std::string commands_help();

} // namespace mslm_chat
