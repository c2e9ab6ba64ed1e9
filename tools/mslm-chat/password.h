#pragma once

#include <optional>
#include <string>

namespace mslm_chat {

// The account's password: the environment variable MSLM_PASSWORD or, when it is unset, a line
// typed at the terminal (/dev/tty) with echo off. Never empty. Nullopt with `error` set when there
// is none (no terminal to ask, end of input, an empty password).
std::optional<std::string> read_password(const std::string& sign_in_name, std::string& error);

} // namespace mslm_chat
