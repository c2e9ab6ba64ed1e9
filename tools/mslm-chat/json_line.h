#pragma once

#include "record_fields.h"

#include <string>

namespace mslm_chat {

// One JSON object holding every field in order (integers as numbers, strings as strings), with
// no newline. Control characters are escaped; bytes that are not valid UTF-8 become U+FFFD, so
// the line is always valid UTF-8 JSON.
std::string json_line(const field_list& fields);

} // namespace mslm_chat
