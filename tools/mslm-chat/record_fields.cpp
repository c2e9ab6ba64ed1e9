/*
 * Copies a host record's fields into a plain list and looks fields up by name and type.
 * read_fields handles only kel::record. string_field and int_field scan the list in order and
 * return the first entry with that key and type.
 */
#include "record_fields.h"

#include "kel/record.h"

namespace mslm_chat {

field_list read_fields(kel::data_t& record) {
    field_list fields;
    auto* ours = dynamic_cast<kel::record*>(&record);
    if (!ours)
        return fields;
    // Keys are never removed from a record, so each listed key is still there.
    for (const std::string& key : ours->keys())
        if (std::optional<kel::record::field_value> value = ours->find(key))
            fields.emplace_back(key, std::move(*value));
    return fields;
}

std::optional<std::string> string_field(const field_list& fields, const std::string& key) {
    for (const auto& [name, value] : fields)
        if (name == key)
            if (const auto* text = std::get_if<std::string>(&value))
                return *text;
    return std::nullopt;
}

std::optional<std::int64_t> int_field(const field_list& fields, const std::string& key) {
    for (const auto& [name, value] : fields)
        if (name == key)
            if (const auto* number = std::get_if<std::int64_t>(&value))
                return *number;
    return std::nullopt;
}

} // namespace mslm_chat
