/*
 * Builds the SOAP envelopes for listing, fetching and deleting stored offline messages, and reads
 * the replies into an RsiResult. Every request goes through envelope, which puts the two cookie
 * halves from splitPassportCookie into the header. Every reply reader except the empty-body delete
 * case starts with openReply, which settles faults and unusable replies before the reader looks
 * for its own element. A fetched message is MIME text with base64 content, unpacked by
 * decodeStoredMessage with the help of headerValue and headerParameter. A result starts as
 * malformed and becomes ok only at the last step of a successful read.
 */
#include "soap/rsi.h"

#include "codec/maildata.h"
#include "codec/text.h"
#include "codec/utf8.h"
#include "soap/xml.h"

#include <algorithm>

namespace MSN {

namespace {

// Returns early on an empty or all-whitespace input, so find_last_not_of is only used when a
// non-space character exists.
std::string_view trim(std::string_view s)
{
    const char* space = " \t\r\n";
    std::size_t b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// Only the cookie halves are escaped here, so `body` must arrive as finished XML with its own
// values already escaped.
std::string envelope(const PassportCookie& cookie, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Header>"
           "<PassportCookie xmlns=\"" + std::string(kRsiNamespace) + "\">"
           "<t>" + xmlEscape(cookie.t) + "</t>"
           "<p>" + xmlEscape(cookie.p) + "</p>"
           "</PassportCookie>"
           "</soap:Header>"
           "<soap:Body>" + body + "</soap:Body>"
           "</soap:Envelope>";
}

// Text and other non-element nodes never match; soap:Envelope and a bare Envelope both match the
// local name Envelope.
bool localNameIs(const pugi::xml_node& n, std::string_view local)
{
    return n.type() == pugi::node_element && xml::localName(n) == local;
}

// Searches the elements below `root` depth first, not `root` itself; an empty root gives an empty
// node.
pugi::xml_node descendantByLocalName(const pugi::xml_node& root, std::string_view local)
{
    return root.find_node([local](const pugi::xml_node& n) { return localNameIs(n, local); });
}

// The envelope's Body, or the result that ends the reading: a fault (any status) or malformed
// (a status other than 200, or no envelope).
bool openReply(int httpStatus, const std::string& body, pugi::xml_document& doc, pugi::xml_node& soapBody,
               RsiResult& result)
{
    // Text that is not well-formed XML stays malformed whatever the status; the status is kept in
    // the problem text.
    if (!xml::parse(doc, body)) {
        result.problem = "unreadable response (HTTP " + std::to_string(httpStatus) + ")";
        return false;
    }
    pugi::xml_node root = doc.document_element();
    // The root must be named Envelope in any namespace; otherwise soapBody is empty, the Fault
    // lookup on it finds nothing, and the status check below reports the reply.
    soapBody = localNameIs(root, "Envelope") ? xml::childByLocalName(root, "Body") : pugi::xml_node();
    pugi::xml_node fault = xml::childByLocalName(soapBody, "Fault");
    // The Fault is checked before the status, so a fault sent with HTTP 500 is reported as a fault
    // with its text. Only a direct child of Body counts.
    if (fault) {
        result.outcome = RsiResult::Outcome::fault;
        // Falls back from faultstring to faultcode to the word fault, each trimmed, so the problem
        // is never empty.
        result.problem = std::string(trim(xml::text(xml::childByLocalName(fault, "faultstring"))));
        if (result.problem.empty()) result.problem = std::string(trim(xml::text(xml::childByLocalName(fault, "faultcode"))));
        if (result.problem.empty()) result.problem = "fault";
        return false;
    }
    // With no fault, a 200 without Envelope and Body, or any other status, is malformed.
    if (httpStatus != 200 || !soapBody) {
        result.problem = "unexpected response (HTTP " + std::to_string(httpStatus) + ")";
        return false;
    }
    return true;
}

// The value of header `name` in an RFC 822 header block (lines joined by LF or CRLF, folded
// lines continued); "" when absent.
std::string headerValue(std::string_view head, std::string_view name)
{
    // The first header whose name matches in any case wins, and `inside` marks the match. Folded
    // lines are appended after a single space, and the next unfolded line ends the search.
    // Example: a Content-Type line of text/plain; followed by a folded line charset=utf-8 gives
    // text/plain; charset=utf-8.
    std::string value;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        // pos passes the LF before the line is examined; for a last line without LF, pos goes past
        // size and the loop ends.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A folded line seen before any match is skipped rather than read as a header of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (inside) value += " " + std::string(trim(line));
            continue;
        }
        if (inside) break;
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsNoCase(trim(line.substr(0, colon)), name)) {
            value = std::string(trim(line.substr(colon + 1)));
            inside = true;
        }
    }
    return value;
}

// The parameter `name` of a header value such as "text/plain; charset=UTF-8", lower case.
std::string headerParameter(std::string_view value, std::string_view name)
{
    // Parameters are the items after the first semicolon, each ending at the next one. The first
    // item whose name matches in any case wins; surrounding quotes are removed and the value
    // lowered. Example: text/plain; Charset="UTF-8" gives utf-8, and no match gives an empty
    // string.
    std::size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        std::size_t next = value.find(';', pos + 1);
        std::string_view item = trim(value.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && equalsNoCase(trim(item.substr(0, eq)), name)) {
            std::string_view v = trim(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return toLowerAscii(v);
        }
        pos = next;
    }
    return {};
}

}  // namespace

PassportCookie splitPassportCookie(std::string_view ticket)
{
    // Each &-separated pair starting t= or p= fills that half, and a later pair overwrites an
    // earlier one; other pairs are ignored. Example: t=abc&p=def gives t abc and p def.
    PassportCookie cookie;
    bool named = false;
    std::size_t pos = 0;
    // After a trailing &, pos equals the size, which gives one empty pair that matches nothing
    // before the break.
    while (pos <= ticket.size()) {
        std::size_t amp = ticket.find('&', pos);
        std::string_view pair = ticket.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (pair.rfind("t=", 0) == 0) {
            cookie.t = std::string(pair.substr(2));
            named = true;
        } else if (pair.rfind("p=", 0) == 0) {
            cookie.p = std::string(pair.substr(2));
            named = true;
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    if (!named) cookie.t = std::string(ticket);  // a bare ticket goes whole
    return cookie;
}

std::string formatGetMetadata(const PassportCookie& cookie)
{
    return envelope(cookie, "<GetMetadata xmlns=\"" + std::string(kRsiNamespace) + "\"/>");
}

std::string formatGetMessage(const PassportCookie& cookie, const std::string& id, bool markAsRead)
{
    // The id is escaped because it becomes element text; markAsRead is written as the literal true
    // or false.
    return envelope(cookie, "<GetMessage xmlns=\"" + std::string(kRsiNamespace) + "\">"
                            "<messageId>" + xmlEscape(id) + "</messageId>"
                            "<alsoMarkAsRead>" + (markAsRead ? "true" : "false") + "</alsoMarkAsRead>"
                            "</GetMessage>");
}

std::string formatDeleteMessages(const PassportCookie& cookie, const std::string& id)
{
    // The single id is wrapped in a messageIds list.
    return envelope(cookie, "<DeleteMessages xmlns=\"" + std::string(kRsiNamespace) + "\">"
                            "<messageIds><messageId>" + xmlEscape(id) + "</messageId></messageIds>"
                            "</DeleteMessages>");
}

RsiResult parseGetMetadataResponse(int httpStatus, const std::string& body)
{
    RsiResult result;
    pugi::xml_document doc;
    pugi::xml_node soapBody;
    if (!openReply(httpStatus, body, doc, soapBody, result)) return result;
    // MD may lie at any depth below Body, whatever elements stand between.
    pugi::xml_node md = descendantByLocalName(soapBody, "MD");
    if (!md) {
        result.problem = "no listing in the response";
        return result;
    }
    // An MD with any element child is read as structured entries; only an MD holding text alone
    // goes to parseMailData.
    if (md.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
        result.messages = readMailDataEntries(md);
    } else {
        // Some services send the listing as escaped text rather than as elements.
        MailData listing = parseMailData(xml::text(md));
        // Any kind other than listed leaves the outcome malformed with no messages.
        if (listing.kind != MailData::Kind::listed) {
            result.problem = "unreadable listing";
            return result;
        }
        result.messages = std::move(listing.messages);
    }
    result.outcome = RsiResult::Outcome::ok;
    return result;
}

RsiResult parseGetMessageResponse(int httpStatus, const std::string& body)
{
    RsiResult result;
    pugi::xml_document doc;
    pugi::xml_node soapBody;
    if (!openReply(httpStatus, body, doc, soapBody, result)) return result;
    pugi::xml_node message = descendantByLocalName(soapBody, "GetMessageResult");
    if (!message) {
        result.problem = "no message in the response";
        return result;
    }
    if (!decodeStoredMessage(xml::text(message), result.text)) {
        // Keeps text empty on failure, whatever decodeStoredMessage left in it.
        result.text.clear();
        result.problem = "the message is not base64 UTF-8 text";
        return result;
    }
    result.outcome = RsiResult::Outcome::ok;
    return result;
}

RsiResult parseDeleteMessagesResponse(int httpStatus, const std::string& body)
{
    RsiResult result;
    // A 200 with an empty or whitespace-only body counts as deleted without parsing; openReply
    // would call such a body unreadable.
    if (httpStatus == 200 && trim(body).empty()) {
        result.outcome = RsiResult::Outcome::ok;
        return result;
    }
    pugi::xml_document doc;
    pugi::xml_node soapBody;
    // Otherwise a 200 envelope with a Body and no Fault counts as deleted; what the Body holds is
    // not examined.
    if (openReply(httpStatus, body, doc, soapBody, result)) result.outcome = RsiResult::Outcome::ok;
    return result;
}

bool decodeStoredMessage(std::string_view mime, std::string& text)
{
    text.clear();
    // Input over kMaxStoredMessageBytes is refused before any copy or decode.
    if (mime.size() > kMaxStoredMessageBytes) return false;
    std::size_t crlf = mime.find("\r\n\r\n"), lf = mime.find("\n\n");
    // npos is the largest size_t, so min picks whichever blank-line form comes first and stays
    // npos only when neither occurs. The separator's 4 or 2 characters are then skipped.
    std::size_t split = std::min(crlf, lf);
    if (split == std::string_view::npos) return false;
    std::string_view head = mime.substr(0, split);
    std::string_view encoded = mime.substr(split + (split == crlf ? 4 : 2));

    std::string transfer = toLowerAscii(headerValue(head, "Content-Transfer-Encoding"));
    // A missing Content-Transfer-Encoding is taken as base64 and a missing Content-Type as text;
    // any other encoding, or a type not starting with text/, fails.
    if (!transfer.empty() && transfer != "base64") return false;
    std::string type = headerValue(head, "Content-Type");
    if (!type.empty() && toLowerAscii(type).rfind("text/", 0) != 0) return false;
    std::string charset = headerParameter(type, "charset");

    // Whitespace and line ends are dropped so that lines of any length join into one base64
    // string.
    std::string compact;
    for (char c : encoded)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact += c;
    // A length of 4n+1 can never be base64 and fails. Lengths of 4n+2 and 4n+3 are padded: for
    // example, 6 characters get two = signs to make 8.
    if (compact.size() % 4 == 1) return false;
    while (compact.size() % 4 != 0) compact += '=';
    std::string bytes;
    if (!base64Decode(compact, bytes)) return false;
    // Only these two charset names are converted from Latin-1; any other charset, or none,
    // requires the decoded bytes to be valid UTF-8.
    if (charset == "iso-8859-1" || charset == "latin1") {
        text = latin1ToUtf8(bytes);
        return true;
    }
    if (!isUtf8(bytes)) return false;
    text = std::move(bytes);
    return true;
}

}  // namespace MSN
