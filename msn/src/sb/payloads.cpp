#include "sb/payloads.h"

#include <msn/message.h>

#include "codec/text.h"

namespace MSN {

namespace {

constexpr const char* kSeparator = "\r\n\r\n";

// "type/subtype; charset=..." -> "type/subtype", lower case, without surrounding blanks.
std::string mediaType(const std::string& contentType)
{
    std::string t = toLowerAscii(contentType.substr(0, contentType.find(';')));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    return t;
}

// The datacast body is a header block of its own ("ID: 1\r\n..."), possibly without the blank line.
bool isNudge(const std::string& body)
{
    Message::Headers fields(body + "\r\n");
    std::string id = fields["ID"];
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id == "1";
}

}  // namespace

std::string formatTextPayload(const std::string& text)
{
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + text;
}

std::string formatTypingPayload(const std::string& me)
{
    return "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: " + me + "\r\n\r\n\r\n";
}

std::string formatNudgePayload() { return "MIME-Version: 1.0\r\nContent-Type: text/x-msnmsgr-datacast\r\n\r\nID: 1\r\n\r\n"; }

bool parseReceivedPayload(const std::string& payload, ReceivedPayload& out)
{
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
