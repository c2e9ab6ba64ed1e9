/*
 * Turns a byte stream into Commands. feed appends bytes to a buffer whose already handed-out
 * prefix is marked by start. next finds the CRLF and has parseLine tokenize the line, with
 * framingOf locating the transaction id and payload length. It then waits until the whole payload
 * is buffered. The first error is stored in failure and returned by every later next until reset.
 */
#include "codec/framer.h"

#include "codec/text.h"

namespace MSN {

const char* to_string(FrameError e)
{
    switch (e) {
    case FrameError::none: return "none";
    case FrameError::need_more: return "need more data";
    case FrameError::line_too_long: return "line too long";
    case FrameError::bad_line_ending: return "bad line ending";
    case FrameError::empty_line: return "empty line";
    case FrameError::control_character: return "control character in line";
    case FrameError::empty_token: return "empty token";
    case FrameError::bad_verb: return "bad command verb";
    case FrameError::missing_length: return "missing payload length";
    case FrameError::bad_length: return "bad payload length";
    case FrameError::payload_too_large: return "payload too large";
    }
    return "unknown framing error";
}

namespace {

// Three upper-case letters or three digits, not a mix: "MSG" and "911" pass, "M5G" and "msg" fail.
bool isVerb(std::string_view v)
{
    if (v.size() != 3) return false;
    bool letters = true, digits = true;
    for (char c : v) {
        letters = letters && c >= 'A' && c <= 'Z';
        digits = digits && c >= '0' && c <= '9';
    }
    return letters || digits;
}

}  // namespace

FrameError Framer::parseLine(std::string_view line, Command& out, std::size_t& payloadLength) const
{
    if (line.empty()) return FrameError::empty_line;
    // The line comes without its CRLF, so any CR still in it is a stray one.
    for (char c : line) {
        if (c == '\r') return FrameError::bad_line_ending;
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return FrameError::control_character;
    }
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    // Splits on single spaces; a leading, trailing or doubled space leaves an empty token and
    // fails, so tokens[0] always exists below.
    while (true) {
        std::size_t space = line.find(' ', pos);
        std::string_view tok = line.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
        if (tok.empty()) return FrameError::empty_token;
        tokens.emplace_back(tok);
        if (space == std::string_view::npos) break;
        pos = space + 1;
    }
    if (!isVerb(tokens[0])) return FrameError::bad_verb;

    Command cmd;
    cmd.verb = tokens[0];
    // Error replies (three digits) may carry a transaction id but never a payload.
    VerbFraming framing = cmd.isError() ? VerbFraming{true, -1, false} : framingOf(direction, cmd.verb);
    std::size_t first = 1;
    int lengthToken = framing.lengthToken;
    // From the server, "GCF 7 x 123" reads trid 7 and a 123-byte payload at token 2; in "GCF x
    // 123" the second token is no number, so it stays a parameter, there is no trid and the length
    // moves to token 1.
    if (framing.hasTrid && tokens.size() > 1) {
        std::uint64_t trid = 0;
        if (parseDecimal(tokens[1], trid, 9)) {
            cmd.trid = static_cast<int>(trid);
            first = 2;
        } else if (lengthToken > 0) {
            // Servers leave the transaction id out of some commands they send unasked
            // (PRP MFN name): the command has none, and its length token moves up by one.
            --lengthToken;
        }
    }
    payloadLength = 0;
    if (lengthToken >= 0) {
        std::size_t idx = static_cast<std::size_t>(lengthToken);
        // A payload verb whose line ends before its length token cannot be framed.
        if (idx >= tokens.size()) return FrameError::missing_length;
        std::uint64_t len = 0;
        // With lengthOptional, a non-numeric token there, as in "ADL 12 OK", leaves payloadLength
        // at 0 and stays a parameter.
        if (parseDecimal(tokens[idx], len, 9)) {
            if (len > limits.max_payload) return FrameError::payload_too_large;
            payloadLength = static_cast<std::size_t>(len);
        } else if (!framing.lengthOptional) {
            return FrameError::bad_length;
        }
    }
    // The parameters exclude the verb and, when one was read, the transaction id.
    cmd.params.assign(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.end());
    out = std::move(cmd);
    return FrameError::none;
}

void Framer::feed(std::string_view bytes)
{
    // Bytes already handed out are dropped here, not per command, so a read full of short
    // commands is not moved once for each of them.
    if (start > 0 && start * 2 >= buffer.size()) {
        // Compaction waits until the handed-out prefix is at least half the buffer: start 60 of
        // 100 bytes erases, start 40 does not.
        buffer.erase(0, start);
        start = 0;
    }
    buffer.append(bytes.data(), bytes.size());
}

FrameError Framer::next(Command& out)
{
    // Sticky: once failure is set, only reset clears it.
    if (failure != FrameError::none) return failure;
    const std::string_view pending = std::string_view(buffer).substr(start);
    std::size_t lf = pending.find('\n');
    if (lf == std::string_view::npos) {
        // Without an LF, max_line bytes are already too many, since the LF would make the line one
        // byte longer.
        if (pending.size() >= limits.max_line) return failure = FrameError::line_too_long;
        std::size_t cr = pending.find('\r');
        // A CR as the last byte may still be followed by LF, so only a CR with bytes after it
        // fails here.
        if (cr != std::string_view::npos && cr + 1 < pending.size()) return failure = FrameError::bad_line_ending;
        return FrameError::need_more;
    }
    // max_line counts the LF: lf + 1 is the line's length with its CRLF.
    if (lf + 1 > limits.max_line) return failure = FrameError::line_too_long;
    if (lf == 0 || pending[lf - 1] != '\r') return failure = FrameError::bad_line_ending;

    Command cmd;
    std::size_t payloadLength = 0;
    // lf - 1 drops the CR that the check above guarantees is there.
    FrameError e = parseLine(pending.substr(0, lf - 1), cmd, payloadLength);
    if (e != FrameError::none) return failure = e;
    std::size_t total = lf + 1 + payloadLength;
    // An incomplete payload leaves start and failure unchanged, so the same line is parsed again
    // on the next call.
    if (pending.size() < total) return FrameError::need_more;
    cmd.payload = std::string(pending.substr(lf + 1, payloadLength));
    // Only now is the command consumed: start skips the line, its CRLF and the payload.
    start += total;
    out = std::move(cmd);
    return FrameError::none;
}

}  // namespace MSN
