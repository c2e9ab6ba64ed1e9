/*
 * Splits arriving bytes at '\n', carrying an unfinished line in partial_ between calls; once a
 * line would pass max_line_, it is reported once as too long and skipped up to its newline.
 */
#include "line_splitter.h"

namespace mslm_chat {

std::vector<input_line> line_splitter::feed(std::string_view bytes) {
    std::vector<input_line> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // With max_line 4, feeding "ab" then "cde\n" gives 2+3>4: one too_long entry, and "cde" is
        // discarded.
        if (!dropping_ && partial_.size() + piece.size() > max_line_) {
            dropping_ = true;
            partial_.clear();
            lines.push_back({std::string(), true});
        }
        if (!dropping_)
            partial_.append(piece);
        if (end == std::string_view::npos)
            break;
        if (!dropping_)
            lines.push_back({std::move(partial_), false});
        partial_.clear();
        dropping_ = false;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<input_line> line_splitter::finish() {
    std::vector<input_line> lines;
    if (!dropping_ && !partial_.empty())
        lines.push_back({std::move(partial_), false});
    partial_.clear();
    dropping_ = false;
    return lines;
}

} // namespace mslm_chat
