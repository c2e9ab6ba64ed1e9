// Bytes to commands. Owns the framing rules: CRLF lines, single-space tokens, and the counted
// payloads of the verbs in the command table. Every malformed input has its own error, and the
// first one is final: the framer stays in that error.
#pragma once

#include "codec/command.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace MSN {

enum class FrameError {
    none,                // a command was produced
    need_more,           // not an error: feed more bytes
    line_too_long,       // no CRLF within max_line bytes
    bad_line_ending,     // a bare LF, or a CR not followed by LF
    empty_line,          // CRLF alone
    control_character,   // a byte below 0x20 (other than the CRLF) or 0x7F in the line
    empty_token,         // leading, trailing or doubled space
    bad_verb,            // not three upper-case letters or three digits
    missing_length,      // a payload verb without its length token
    bad_length,          // the length token is not a number
    payload_too_large,   // the length is over max_payload
};

const char* to_string(FrameError e);

struct FrameLimits {
    std::size_t max_line = 8192;      // bytes, CRLF included
    std::size_t max_payload = 65536;  // bytes
};

class Framer {
public:
    explicit Framer(Direction dir, FrameLimits frameLimits = {}) : direction(dir), limits(frameLimits) {}

    void feed(std::string_view bytes);
    // The next whole command, need_more, or the (final) error.
    FrameError next(Command& out);
    std::size_t buffered() const { return buffer.size() - start; }
    void reset() { buffer.clear(); start = 0; failure = FrameError::none; }

private:
    FrameError parseLine(std::string_view line, Command& out, std::size_t& payloadLength) const;

    Direction direction;
    FrameLimits limits;
    std::string buffer;
    std::size_t start = 0;  // bytes at the front of buffer already handed out
    FrameError failure = FrameError::none;
};

}  // namespace MSN
