// One protocol command: verb, optional transaction id, parameters and a counted payload.
#pragma once

#include <string>
#include <vector>

namespace MSN {

struct Command {
    std::string verb;                 // three letters, or a three-digit error code
    int trid = -1;                    // -1: the command carries none
    std::vector<std::string> params;  // the tokens after the verb and the transaction id
    std::string payload;              // the counted bytes after the line, if any

    bool isError() const { return !verb.empty() && verb[0] >= '0' && verb[0] <= '9'; }
    int errorCode() const;            // the numeric verb; 0 when not an error
    const std::string& param(std::size_t i) const;  // "" past the end
};

// Which side sent the bytes: the tables of transaction ids and payload lengths differ.
enum class Direction { from_server, from_client };

// How a verb is framed in one direction.
struct VerbFraming {
    bool hasTrid;         // the token after the verb is a transaction id when it is a number
    int lengthToken;      // index (verb = 0) of the payload length; -1: no payload
    bool lengthOptional;  // a non-numeric token there means "no payload" (ADL n OK)
};

// The one table of payload-carrying verbs and transaction ids, for both directions.
VerbFraming framingOf(Direction dir, const std::string& verb);

// The wire form: the line with CRLF, then the payload. The payload length token, when the verb
// carries one, must already be among the parameters.
std::string formatCommand(const Command& cmd);

}  // namespace MSN
