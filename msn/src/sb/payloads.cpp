/*
 * Builds the MSG payloads a switchboard sends and classifies the ones it receives. Outgoing text
 * is always forced to valid UTF-8. A caller's own Message body is forced to valid UTF-8 only when
 * its Content-Type declares charset=UTF-8. parseReceivedPayload splits the payload at the first
 * blank line and picks a Kind from the lowered media type. A datacast counts as a nudge only when
 * its body carries ID 1.
 */
#include "sb/payloads.h"

#include <msn/message.h>

#include "codec/text.h"

#include <msn/util.h>

namespace MSN {

namespace {

constexpr const char* kSeparator = "\r\n\r\n";

// "type/subtype; charset=..." -> "type/subtype", lower case, without surrounding blanks.
std::string mediaType(const std::string& contentType)
{
    // For example, "Text/Plain ; charset=UTF-8" becomes "text/plain". Only trailing blanks are
    // removed; leading ones stay.
    std::string t = toLowerAscii(contentType.substr(0, contentType.find(';')));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    return t;
}

// A charset=UTF-8 parameter (any case, quoted or not) among the content type's parameters.
bool declaresUtf8(const std::string& contentType)
{
    // Walks the parameters between semicolons, and the first one named charset decides the result.
    // For example, "text/plain; Charset = \"UTF-8\"" yields name "Charset" and value "UTF-8", so
    // the result is true.
    std::size_t pos = contentType.find(';');
    while (pos != std::string::npos) {
        std::size_t next = contentType.find(';', pos + 1);
        std::string param = contentType.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        std::size_t eq = param.find('=');
        if (eq != std::string::npos) {
            std::string name = param.substr(0, eq), value = param.substr(eq + 1);
            auto trim = [](std::string& t, const char* chars) {
                t.erase(0, t.find_first_not_of(chars));
                t.erase(t.find_last_not_of(chars) + 1);
            };
            trim(name, " \t");
            trim(value, " \t\"");
            if (equalsNoCase(name, "charset")) return equalsNoCase(value, "utf-8");
        }
        pos = next;
    }
    return false;
}

// The datacast body is a header block of its own ("ID: 1\r\n..."), possibly without the blank line.
bool isNudge(const std::string& body)
{
    // The appended CRLF lets a body without its final blank line still parse as headers. Trailing
    // blanks after the ID are ignored, so "ID: 1 " is a nudge but "ID: 10" is not.
    Message::Headers fields(body + "\r\n");
    std::string id = fields["ID"];
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id == "1";
}

}  // namespace

std::string formatTextPayload(const std::string& text)
{
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + toValidUtf8(text);
}

std::string formatMessagePayload(const Message& msg)
{
    std::string payload = msg.asString();
    if (!declaresUtf8(msg["Content-Type"])) return payload;
    std::string body = msg.getBody();
    // The payload length minus the body length marks where the header bytes end; those bytes are
    // kept exactly as asString produced them, and only the body is replaced.
    return payload.substr(0, payload.size() - body.size()) + toValidUtf8(body);
}

std::string formatTypingPayload(const std::string& me)
{
    // The header block ends with a blank line, and the body is one CRLF.
    return "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: " + me + "\r\n\r\n\r\n";
}

std::string formatNudgePayload() { return "MIME-Version: 1.0\r\nContent-Type: text/x-msnmsgr-datacast\r\n\r\nID: 1\r\n\r\n"; }

bool parseReceivedPayload(const std::string& payload, ReceivedPayload& out)
{
    // The header keeps its blank line (split + 4). When there is no blank line, the function
    // returns false before `out` is touched.
    std::size_t split = payload.find(kSeparator);
    if (split == std::string::npos) return false;
    out.header = payload.substr(0, split + 4);
    out.body = payload.substr(split + 4);
    std::string type = mediaType(Message::Headers(out.header)["Content-Type"]);
    if (type == "text/plain")
        out.kind = ReceivedPayload::Kind::text;
    else if (type == "text/x-msmsgscontrol")
        out.kind = ReceivedPayload::Kind::typing;
    else if (type == "text/x-msnmsgr-datacast" && isNudge(out.body))
        out.kind = ReceivedPayload::Kind::nudge;
    else
        out.kind = ReceivedPayload::Kind::other;
    return true;
}

}  // namespace MSN
