/*
 * Gets the sign-in password from MSLM_PASSWORD, or else from a terminal prompt with echo off. Both
 * sources are held to the same 1024-byte cap, and each refusal becomes an error sentence.
 */
#include "password.h"

#include "password_prompt.h"

#include <cstdlib>

namespace mslm_chat {
namespace {

constexpr std::size_t max_password = 1024;

std::optional<std::string> ask_terminal(const std::string& sign_in_name, std::string& error) {
    std::optional<typed_line> typed =
        read_without_echo("Password for " + sign_in_name + ": ", max_password, error);
    if (!typed)
        return std::nullopt;
    std::string& line = typed->text;
    // A trailing carriage return from a CRLF line end is dropped before the checks, so pressing
    // only Enter counts as empty.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Input that ended with nothing typed is reported apart from an empty line.
    if (typed->ended && line.empty()) {
        error = "no password given";
        return std::nullopt;
    }
    // An overlong entry reaches this check because the prompt keeps up to 1025 bytes.
    if (line.size() > max_password) {
        error = "the password is too long";
        return std::nullopt;
    }
    if (line.empty()) {
        error = "the password is empty";
        return std::nullopt;
    }
    return std::move(line);
}

} // namespace

std::optional<std::string> read_password(const std::string& sign_in_name, std::string& error) {
    if (const char* value = std::getenv("MSLM_PASSWORD")) {
        std::string password = value;
        if (password.empty()) {
            error = "MSLM_PASSWORD is set but empty";
            return std::nullopt;
        }
        if (password.size() > max_password) {
            error = "MSLM_PASSWORD is too long";
            return std::nullopt;
        }
        return password;
    }
    return ask_terminal(sign_in_name, error);
}

} // namespace mslm_chat
