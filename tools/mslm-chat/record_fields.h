#pragma once

#include "host/data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mslm_chat {

// The keys and values of a host record, in the record's own order.
using field_value = std::variant<std::int64_t, std::string>;
using field_list = std::vector<std::pair<std::string, field_value>>;

// A copy of every key and value of a record made by the host layer; empty for a record of
// another kind (there is no generic way to list the keys of a data_t).
field_list read_fields(kel::data_t& record);

std::optional<std::string> string_field(const field_list& fields, const std::string& key);
std::optional<std::int64_t> int_field(const field_list& fields, const std::string& key);

} // namespace mslm_chat
