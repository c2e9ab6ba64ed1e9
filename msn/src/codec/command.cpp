/*
 * Holds the framing table that tells, for each direction, which verbs carry a transaction id and
 * where their payload length sits, together with Command's accessors and the serializer that turns
 * a Command back into wire bytes.
 */
#include "codec/command.h"

#include <cstring>

namespace MSN {

namespace {

// How one verb is framed when the server sends it and when the client sends it.
struct VerbRow {
    const char* verb;
    VerbFraming server;
    VerbFraming client;
};

// Verbs missing here: a transaction id when the second token is a number, no payload.
const VerbRow kVerbs[] = {
    // verb    from server             from client
    {"MSG", {false, 3, false}, {true, 3, false}},
    {"UBX", {false, 3, false}, {true, 2, false}},
    {"UBN", {false, 3, false}, {true, 3, false}},
    {"GCF", {true, 2, false}, {true, -1, false}},
    {"ADL", {true, 2, true}, {true, 2, false}},
    {"RML", {true, 2, true}, {true, 2, false}},
    {"FQY", {true, 2, true}, {true, 2, false}},
    {"UUX", {true, 2, false}, {true, 2, false}},
    {"NOT", {false, 1, false}, {false, 1, false}},
    {"IPG", {false, 1, false}, {false, 1, false}},
    {"QRY", {true, -1, false}, {true, 3, false}},
    {"NLN", {false, -1, false}, {false, -1, false}},
    {"FLN", {false, -1, false}, {false, -1, false}},
    {"RNG", {false, -1, false}, {false, -1, false}},
    {"QNG", {false, -1, false}, {false, -1, false}},
    {"BYE", {false, -1, false}, {false, -1, false}},
    {"JOI", {false, -1, false}, {false, -1, false}},
    {"OUT", {false, -1, false}, {false, -1, false}},
    {"PNG", {false, -1, false}, {false, -1, false}},
};

}  // namespace

// Linear scan of kVerbs. MSG from the server, "MSG sender name 123", has no transaction id and its
// length at index 3; from the client, "MSG 5 N 123", id 5 comes first. Unlisted verbs such as "CHG
// 5 NLN" get a possible transaction id and no payload.
VerbFraming framingOf(Direction dir, const std::string& verb)
{
    for (const VerbRow& row : kVerbs)
        if (verb == row.verb) return dir == Direction::from_server ? row.server : row.client;
    return {true, -1, false};
}

int Command::errorCode() const
{
    // Non-error verbs give 0; once the framer has accepted it, an error verb is exactly three
    // digits, so "911" yields 911.
    if (!isError()) return 0;
    int code = 0;
    for (char c : verb) code = code * 10 + (c - '0');
    return code;
}

const std::string& Command::param(std::size_t i) const
{
    // A static empty string, so the returned reference stays valid when i is past the end.
    static const std::string empty;
    return i < params.size() ? params[i] : empty;
}

std::string formatCommand(const Command& cmd)
{
    std::string line = cmd.verb;
    // A trid of -1 writes none: verb "PNG" with no params becomes "PNG\r\n".
    if (cmd.trid >= 0) line += ' ' + std::to_string(cmd.trid);
    for (const std::string& p : cmd.params) line += ' ' + p;
    line += "\r\n";
    // Appended as is: nothing here checks that its byte count matches the length token in params.
    line += cmd.payload;
    return line;
}

}  // namespace MSN
