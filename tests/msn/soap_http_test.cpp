// The HTTP/1.1 response reader (whole, byte by byte, split everywhere) and service URLs.
#include "soap/http.h"

#include <gtest/gtest.h>

namespace {

using MSN::HttpError;
using MSN::HttpResponseReader;

// One table case: the raw response, whether the peer hangs up after it, the result the reader must
// end with, and the status and body that are checked only when that result is none.
struct Row {
    const char* name;
    std::string input;
    bool peerCloses;  // the peer hangs up after the input
    HttpError end;
    int status;
    std::string body;
};

// GoogleTest finds this PrintTo for a Row parameter and uses it in failure output, so a failing
// case shows its name and not the raw bytes of its input.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<Row> rows()
{
    // The rows cover framing by Content-Length, by chunks and by close, and one error per kind. In
    // extra_bytes_ignored, a length of 2 takes "hi" and the reader returns before it reads XYZ.
    return {
        {"content_length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, HttpError::none, 200, "hello"},
        {"extra_bytes_ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiXYZ", false, HttpError::none, 200, "hi"},
        {"header_case_and_spaces", "HTTP/1.1 500 Oops\r\ncontent-length:   3  \r\n\r\nabc", false, HttpError::none, 500, "abc"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n",
         false, HttpError::none, 200, "hello world"},
        {"chunked_with_trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX: y\r\n\r\n",
         false, HttpError::none, 200, "0123456789"},
        {"continue_then_response", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
         HttpError::none, 200, "x"},
        {"until_close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, HttpError::none, 200, "all of it"},
        {"no_content", "HTTP/1.1 204 No Content\r\n\r\n", false, HttpError::none, 204, ""},
        {"truncated_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, HttpError::truncated, 200, "short"},
        {"truncated_head", "HTTP/1.1 200 OK\r\nContent-Le", true, HttpError::truncated, 0, ""},
        {"bad_status_line", "HTTP/2 200 OK\r\n\r\n", false, HttpError::bad_status_line, 0, ""},
        {"bad_status_code", "HTTP/1.1 2x0 OK\r\n\r\n", false, HttpError::bad_status_line, 0, ""},
        {"bad_header", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false, HttpError::bad_header, 200, ""},
        {"bad_length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, HttpError::bad_content_length, 200, ""},
        {"length_too_large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false, HttpError::body_too_large, 200, ""},
        {"gzip_encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, HttpError::unsupported_encoding, 200, ""},
        {"bad_chunk_size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, HttpError::bad_chunk, 200, ""},
        {"chunk_without_crlf", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naXY", false, HttpError::bad_chunk, 200, "a"},
    };
}

// Feeds the chunks in order and stops at the first result other than need_more. closed() is called
// only when every chunk left the reader waiting and the row says the peer hangs up, so it decides
// until-close bodies and truncation. The reader comes back with the result so that its status and
// body can be checked.
std::pair<HttpError, HttpResponseReader> run(const Row& r, const std::vector<std::string>& chunks)
{
    HttpResponseReader reader;
    HttpError e = HttpError::need_more;
    for (const std::string& c : chunks) {
        e = reader.put(c);
        if (e != HttpError::need_more) break;
    }
    if (e == HttpError::need_more && r.peerCloses) e = reader.closed();
    return {e, reader};
}

class HttpTable : public ::testing::TestWithParam<Row> {};

TEST_P(HttpTable, WholeByteByByteAndSplit)
{
    const Row& r = GetParam();
    // The feeds are the whole input as one chunk, one chunk per byte, and every two-way split,
    // including an empty first or last part. An input of n bytes gives n + 3 feeds, and each must
    // end the same way.
    std::vector<std::vector<std::string>> feeds = {{r.input}};
    std::vector<std::string> bytes;
    for (char c : r.input) bytes.emplace_back(1, c);
    feeds.push_back(bytes);
    for (std::size_t i = 0; i <= r.input.size(); ++i) feeds.push_back({r.input.substr(0, i), r.input.substr(i)});
    for (const auto& feed : feeds) {
        auto [e, reader] = run(r, feed);
        EXPECT_EQ(e, r.end) << MSN::to_string(e) << " with " << feed.size() << " chunks";
        // For error rows the table's status and body are not compared, so a reader may hold any
        // partial state after a failure.
        if (r.end == HttpError::none) {
            EXPECT_EQ(reader.status(), r.status);
            EXPECT_EQ(reader.body(), r.body);
        }
    }
}

// The name generator makes each row's name part of the test name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, HttpTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(HttpReader, HeaderLimitHolds)
{
    MSN::HttpLimits limits;
    limits.max_header = 64;
    HttpResponseReader reader(limits);
    // The limit is 64 bytes and the header line runs past 100 bytes with no blank line. The reader
    // must fail while the head is still open and not wait for its end.
    EXPECT_EQ(reader.put("HTTP/1.1 200 OK\r\nX: " + std::string(100, 'a')), HttpError::header_too_large);
}

TEST(HttpReader, BodyLimitHoldsForChunksAndClose)
{
    MSN::HttpLimits limits;
    limits.max_body = 8;
    HttpResponseReader chunked(limits);
    // A chunk size of 9 is already over the body limit of 8, so the size line alone fails before
    // any chunk data arrives.
    EXPECT_EQ(chunked.put("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n"), HttpError::body_too_large);
    HttpResponseReader untilClose(limits);
    // Ten bytes of an until-close body pass the limit of 8, and put() fails without closed() ever
    // being called.
    EXPECT_EQ(untilClose.put("HTTP/1.1 200 OK\r\n\r\n0123456789"), HttpError::body_too_large);
}

// https is accepted in any letter case, the port defaults to 443 and the path to "/", and the Host
// value carries the port only for 8443 here. The refused list covers plain http, an empty host,
// port 0, a port above 65535, a port that is not a number, a space in the path, user info and
// other schemes.
TEST(Url, OnlyHttpsWithOptionalPort)
{
    MSN::Url u;
    ASSERT_TRUE(MSN::parseUrl("https://login.live.com/RST.srf", u));
    EXPECT_EQ(u.host, "login.live.com");
    EXPECT_EQ(u.port, 443u);
    EXPECT_EQ(u.path, "/RST.srf");
    EXPECT_EQ(u.hostHeader(), "login.live.com");
    ASSERT_TRUE(MSN::parseUrl("HTTPS://127.0.0.1:8443", u));
    EXPECT_EQ(u.port, 8443u);
    EXPECT_EQ(u.path, "/");
    EXPECT_EQ(u.hostHeader(), "127.0.0.1:8443");
    for (const char* bad : {"http://login.live.com/", "https://", "https://:443/", "https://h:0/", "https://h:70000/",
                            "https://h:x/", "https://h/a b", "https://user@h/", "ftp://h/"})
        EXPECT_FALSE(MSN::parseUrl(bad, u)) << bad;
}

TEST(Url, LocationResolvesAgainstTheRequest)
{
    MSN::Url base, out;
    ASSERT_TRUE(MSN::parseUrl("https://contacts.example:8443/abservice/abservice.asmx", base));
    // A Location that is only a path keeps the request's host and port, an https URL replaces
    // both, and an http URL is refused.
    ASSERT_TRUE(MSN::resolveLocation(base, "/other", out));
    EXPECT_EQ(out.hostHeader() + out.path, "contacts.example:8443/other");
    ASSERT_TRUE(MSN::resolveLocation(base, "https://by5.example/x", out));
    EXPECT_EQ(out.hostHeader() + out.path, "by5.example/x");
    EXPECT_FALSE(MSN::resolveLocation(base, "http://plain.example/", out));
}

TEST(HttpWriter, PostCarriesHostLengthAndClose)
{
    MSN::Url u;
    ASSERT_TRUE(MSN::parseUrl("https://h.example:444/p", u));
    // The expected order is the request line, Host with its port, the caller's headers,
    // Content-Length of the body (3 for "xyz"), Connection: close, a blank line and then the body.
    EXPECT_EQ(MSN::formatPost(u, {{"SOAPAction", "a"}}, "xyz"),
              "POST /p HTTP/1.1\r\nHost: h.example:444\r\nSOAPAction: a\r\nContent-Length: 3\r\nConnection: close\r\n\r\nxyz");
}

}  // namespace
