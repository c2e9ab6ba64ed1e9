/*
 * Parses https URLs, writes POST requests and reads HTTP/1.1 responses in pieces.
 * HttpResponseReader is a stage machine: put() appends bytes to buffer and runs step(), which
 * loops through stages until it needs more bytes, finishes, or records an error in failure. Once
 * failure holds anything but need_more, every later put() or closed() returns it unchanged. The
 * head is parsed in one piece once the blank line arrives, and the body framing is chosen from
 * Transfer-Encoding, then Content-Length, then 204/304, else read until the peer closes, which
 * closed() completes.
 */
#include "soap/http.h"

#include "codec/text.h"

#include <algorithm>
#include <cstdint>

namespace MSN {

// Only 443 is left implicit: port 8443 gives "host:8443".
std::string Url::hostHeader() const { return port == 443 ? host : host + ":" + std::to_string(port); }

// The scheme is compared without case and must be followed by something; out is assigned only on
// success, so a false return leaves it unchanged.
bool parseUrl(std::string_view text, Url& out)
{
    const std::string_view scheme = "https://";
    if (text.size() <= scheme.size() || !equalsNoCase(text.substr(0, scheme.size()), scheme)) return false;
    text.remove_prefix(scheme.size());
    // The authority runs to the first slash; with no slash the path is "/".
    std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    Url url;
    url.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
    // Without a colon the default port 443 stays; with one, the port must parse and lie in
    // 1..65535.
    std::size_t colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::uint64_t port = 0;
        if (!parseDecimal(authority.substr(colon + 1), port, 5) || port == 0 || port > 65535) return false;
        url.port = static_cast<unsigned int>(port);
    }
    if (host.empty()) return false;
    // Host bytes are limited to letters, digits, dot and hyphen, so userinfo with "@" or a
    // bracketed IPv6 address is rejected.
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    // The path goes straight into the request line, so spaces, control bytes (including CR and LF)
    // and DEL are refused.
    for (char c : url.path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    url.host = std::string(host);
    out = url;
    return true;
}

bool resolveLocation(const Url& base, std::string_view location, Url& out)
{
    // A value starting with '/' keeps the base host and port and replaces only the path;
    // "//host/x" also takes this branch. Anything else must be a full https URL.
    if (!location.empty() && location[0] == '/') {
        for (char c : location)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
        out = base;
        out.path = std::string(location);
        return true;
    }
    return parseUrl(location, out);
}

std::string formatPost(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& body)
{
    // Extra headers are written verbatim; Connection: close lets a response without length framing
    // end at the close.
    std::string out = "POST " + url.path + " HTTP/1.1\r\n";
    out += "Host: " + url.hostHeader() + "\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

const char* to_string(HttpError e)
{
    switch (e) {
    case HttpError::none: return "complete";
    case HttpError::need_more: return "need more data";
    case HttpError::bad_status_line: return "bad HTTP status line";
    case HttpError::header_too_large: return "HTTP header too large";
    case HttpError::bad_header: return "bad HTTP header";
    case HttpError::bad_content_length: return "bad HTTP Content-Length";
    case HttpError::unsupported_encoding: return "unsupported HTTP Transfer-Encoding";
    case HttpError::bad_chunk: return "bad HTTP chunk";
    case HttpError::body_too_large: return "HTTP body too large";
    case HttpError::truncated: return "HTTP response truncated";
    }
    return "unknown HTTP error";
}

std::string HttpResponseReader::header(std::string_view name) const
{
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name)) return h.second;
    return {};
}

HttpError HttpResponseReader::put(std::string_view bytes)
{
    // After completion failure is none, so later bytes are ignored and none is returned again.
    if (failure != HttpError::need_more) return failure;
    buffer.append(bytes.data(), bytes.size());
    return step();
}

HttpError HttpResponseReader::closed()
{
    if (failure != HttpError::need_more) return failure;
    // Only a body delimited by the close completes here; closing mid-head, mid-chunk or short of
    // Content-Length gives truncated.
    if (stage == Stage::body_until_close) {
        stage = Stage::complete;
        return failure = HttpError::none;
    }
    return fail(HttpError::truncated);
}

HttpError HttpResponseReader::parseHead(std::string_view head)
{
    // The shortest valid line is "HTTP/1.x NNN" (12 bytes): byte 8 must be a space, the code sits
    // at 9..11, and byte 12, if present, must be a space. "HTTP/1.1 200 OK" passes; "HTTP/1.1
    // 2000" fails on byte 12.
    std::size_t eol = head.find("\r\n");
    std::string_view statusLine = head.substr(0, eol);
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ')
        return fail(HttpError::bad_status_line);
    std::uint64_t code = 0;
    if (!parseDecimal(statusLine.substr(9, 3), code, 3) || code < 100 ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return fail(HttpError::bad_status_line);
    statusCode = static_cast<int>(code);
    // Cleared because a 1xx head is parsed first and the real head then replaces it.
    headers.clear();
    std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 2;
        // Lines without a colon or with an empty name fail; values are trimmed of spaces and tabs,
        // and repeated names are all kept, with header() returning the first.
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return fail(HttpError::bad_header);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return HttpError::need_more;
}

HttpError HttpResponseReader::step()
{
    while (true) {
        switch (stage) {
        case Stage::status_line:
        case Stage::headers: {
            // The size limit is checked both while waiting for the blank line and once it is
            // found, so a head of more than max_header bytes fails either way.
            std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (buffer.size() > limits.max_header) return fail(HttpError::header_too_large);
                return HttpError::need_more;
            }
            if (end + 4 > limits.max_header) return fail(HttpError::header_too_large);
            if (parseHead(std::string_view(buffer).substr(0, end)) != HttpError::need_more) return failure;
            buffer.erase(0, end + 4);
            // The 1xx head has already been erased, so looping again parses the next head from the
            // remaining buffer.
            if (statusCode < 200) continue;  // 100 Continue and the like: the real response follows
            std::string te = header("Transfer-Encoding");
            std::string cl = header("Content-Length");
            // Transfer-Encoding takes precedence over Content-Length, and only the single value
            // chunked is accepted, so "gzip, chunked" fails.
            if (!te.empty()) {
                if (!equalsNoCase(te, "chunked")) return fail(HttpError::unsupported_encoding);
                stage = Stage::chunk_size;
            } else if (!cl.empty()) {
                std::uint64_t len = 0;
                if (!parseDecimal(cl, len, 12)) return fail(HttpError::bad_content_length);
                if (len > limits.max_body) return fail(HttpError::body_too_large);
                remaining = static_cast<std::size_t>(len);
                stage = Stage::body_length;
            } else if (statusCode == 204 || statusCode == 304) {
                stage = Stage::complete;
            } else {
                stage = Stage::body_until_close;
            }
            continue;
        }
        case Stage::body_length: {
            // At most remaining bytes are taken; anything after the body stays in buffer until the
            // complete stage clears it.
            std::size_t n = std::min(remaining, buffer.size());
            content.append(buffer, 0, n);
            buffer.erase(0, n);
            remaining -= n;
            if (remaining > 0) return HttpError::need_more;
            stage = Stage::complete;
            continue;
        }
        case Stage::body_until_close:
            content += buffer;
            buffer.clear();
            // Checked after appending, so the body may exceed max_body only by the last read
            // before failing.
            if (content.size() > limits.max_body) return fail(HttpError::body_too_large);
            return HttpError::need_more;
        case Stage::chunk_size: {
            std::size_t end = buffer.find("\r\n");
            if (end == std::string::npos) {
                // A size line with no CRLF after 1024 bytes is rejected rather than buffered.
                if (buffer.size() > 1024) return fail(HttpError::bad_chunk);
                return HttpError::need_more;
            }
            std::string_view line = std::string_view(buffer).substr(0, end);
            line = line.substr(0, line.find(';'));  // chunk extensions are ignored
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            // At most 8 hex digits: "1a;ext" gives 26, and the largest value is 0xFFFFFFFF.
            if (line.empty() || line.size() > 8) return fail(HttpError::bad_chunk);
            std::size_t size = 0;
            for (char c : line) {
                int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                if (v < 0) return fail(HttpError::bad_chunk);
                size = size * 16 + static_cast<std::size_t>(v);
            }
            buffer.erase(0, end + 2);
            // The zero-size chunk ends the data; trailers come next.
            if (size == 0) {
                stage = Stage::trailers;
                continue;
            }
            // Checked before any chunk data is read, so an oversized chunk fails as soon as its
            // size line arrives.
            if (content.size() + size > limits.max_body) return fail(HttpError::body_too_large);
            remaining = size;
            stage = Stage::chunk_data;
            continue;
        }
        case Stage::chunk_data: {
            std::size_t n = std::min(remaining, buffer.size());
            content.append(buffer, 0, n);
            buffer.erase(0, n);
            remaining -= n;
            if (remaining > 0) return HttpError::need_more;
            stage = Stage::chunk_crlf;
            continue;
        }
        // Each chunk's data must be followed by exactly CRLF.
        case Stage::chunk_crlf:
            if (buffer.size() < 2) return HttpError::need_more;
            if (buffer.compare(0, 2, "\r\n") != 0) return fail(HttpError::bad_chunk);
            buffer.erase(0, 2);
            stage = Stage::chunk_size;
            continue;
        // Trailer lines are discarded; the empty line after them completes the response.
        case Stage::trailers: {
            std::size_t end = buffer.find("\r\n");
            if (end == std::string::npos) {
                if (buffer.size() > limits.max_header) return fail(HttpError::header_too_large);
                return HttpError::need_more;
            }
            buffer.erase(0, end + 2);
            if (end == 0) stage = Stage::complete;
            continue;
        }
        // Leftover bytes are dropped and failure becomes none, so later put() calls return none.
        case Stage::complete:
            buffer.clear();
            return failure = HttpError::none;
        }
    }
}

}  // namespace MSN
