#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mslm_chat {

// What was typed at a prompt: the line without its line end (at most `limit` + 1 bytes are kept,
// so that a longer one shows as too long), and whether the input ended before a line end.
struct typed_line {
    std::string text;
    bool ended = false;
};

// Writes `prompt` to the terminal (the console on Windows) and reads one line there with echo
// off; Ctrl-C during the prompt turns echo back on before the program ends. Nullopt with `error`
// set when there is no terminal to ask.
std::optional<typed_line> read_without_echo(const std::string& prompt, std::size_t limit,
                                            std::string& error);

} // namespace mslm_chat
