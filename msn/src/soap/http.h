// HTTP/1.1 over the service connections: URLs, the request writer and the response reader.
// Pure functions and values; soapconnection moves the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MSN {

struct Url {
    std::string host;
    unsigned int port = 443;
    std::string path = "/";

    // "host" or "host:port" as the Host header wants it (port only when it is not 443).
    std::string hostHeader() const;
};

// Only https URLs: "https://host[:port][/path]". False for anything else.
bool parseUrl(std::string_view text, Url& out);
// A Location value against the URL it answered: absolute https URL or absolute path.
bool resolveLocation(const Url& base, std::string_view location, Url& out);

// A POST with the given extra headers; Host, Content-Length and Connection are added here.
std::string formatPost(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& body);

enum class HttpError {
    none,                  // the response is complete
    need_more,             // not an error: feed more bytes
    bad_status_line,
    header_too_large,
    bad_header,
    bad_content_length,
    unsupported_encoding,  // a Transfer-Encoding other than chunked
    bad_chunk,
    body_too_large,
    truncated,             // the peer closed before the response was complete
};

const char* to_string(HttpError e);

struct HttpLimits {
    std::size_t max_header = 16 * 1024;
    std::size_t max_body = 8 * 1024 * 1024;
};

class HttpResponseReader {
public:
    explicit HttpResponseReader(HttpLimits httpLimits = {}) : limits(httpLimits) {}

    // Takes the next bytes. none once the response is complete (later bytes are ignored),
    // need_more, or the (final) error.
    HttpError put(std::string_view bytes);
    // The peer closed: completes a response delimited by the close, else truncated.
    HttpError closed();

    int status() const { return statusCode; }
    std::string header(std::string_view name) const;  // exact name, any case; "" if absent
    const std::string& body() const { return content; }

private:
    enum class Stage { status_line, headers, body_length, body_until_close, chunk_size, chunk_data, chunk_crlf, trailers, complete };

    HttpError fail(HttpError e) { return failure = e; }
    HttpError parseHead(std::string_view head);
    HttpError step();

    HttpLimits limits;
    Stage stage = Stage::status_line;
    HttpError failure = HttpError::need_more;
    std::string buffer;
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content;
    std::size_t remaining = 0;
};

}  // namespace MSN
