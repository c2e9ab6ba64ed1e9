#include "line_splitter.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::input_line;
using mslm_chat::line_splitter;

// "text" for a line, "!" for a line dropped as too long.
std::vector<std::string> shown(const std::vector<input_line>& lines) {
    std::vector<std::string> out;
    for (const input_line& line : lines)
        out.push_back(line.too_long ? "!" : line.text);
    return out;
}

// Feeds `input` in pieces of `chunk` bytes, then ends it.
std::vector<std::string> split(const std::string& input, std::size_t chunk, std::size_t limit) {
    line_splitter splitter(limit);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::vector<std::string> got = shown(splitter.feed(input.substr(at, chunk)));
        out.insert(out.end(), got.begin(), got.end());
    }
    const std::vector<std::string> last = shown(splitter.finish());
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

TEST(LineSplitter, SameLinesWhateverTheChunks) {
    struct split_case {
        std::string input;
        std::vector<std::string> lines;
    };
    const split_case cases[] = {
        {"", {}},
        {"/quit", {"/quit"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"12345678\nx\n", {"12345678", "x"}},
        // Longer than 8: dropped whole and reported once; the next line is intact.
        {"123456789\nx\n", {"!", "x"}},
        {"/msg bob@example.com " + std::string(40, 'y') + "\n/quit\n", {"!", "/quit"}},
        {"short\n" + std::string(30, 'z'), {"short", "!"}},
    };
    for (const split_case& c : cases)
        for (std::size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk)
            EXPECT_EQ(split(c.input, chunk, 8), c.lines) << c.input << " in pieces of " << chunk;
}

} // namespace
