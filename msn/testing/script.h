// A peer's script: what the client must send and what the peer answers.
//
// Text form, one step per line ('#' starts a comment line):
//   C: VER {trid} MSNP15 CVR0        the client's next command; {trid} matches its transaction id,
//                                    ? any one token, a final * any further tokens;
//                                    "|payload" also checks the payload
//   S: VER {trid} MSNP15             the peer's answer; {trid} is the last matched id, {len} the
//                                    length of the "|payload" part
//   R: raw\r\nbytes                  raw bytes from the peer
// Escapes in all of them: \r \n \t \\ and \xHH (any byte, e.g. raw UTF-8 in a friendly name).
//   close                            the peer hangs up
#pragma once

#include <string>
#include <vector>

namespace MSN::testing {

struct Step {
    enum class Kind { client, server, raw, close };
    Kind kind;
    std::string text;
};

using Script = std::vector<Step>;

Script parseScript(const std::string& text);
Script loadScript(const std::string& path);
// Expands \r, \n, \t, \\ and \xHH.
std::string unescape(const std::string& s);

}  // namespace MSN::testing
