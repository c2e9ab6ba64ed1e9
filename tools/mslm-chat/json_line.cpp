/*
 * Builds an ordered JSON object with one key per field in list order, then dumps it as one compact
 * line.
 */
#include "json_line.h"

#include <nlohmann/json.hpp>

namespace mslm_chat {

std::string json_line(const field_list& fields) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : fields) {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            object[key] = *number;
        else
            object[key] = std::get<std::string>(value);
    }
    // Indent -1 gives a single line; replace turns invalid UTF-8 into U+FFFD instead of throwing.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace mslm_chat
