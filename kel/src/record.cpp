/*
 * Stores fields as key and value pairs in a vector searched in order under one lock. A key holds
 * an integer or a string, and a write of the other type replaces it, after which the typed getter
 * for the old type reports it missing.
 */
#include "kel/record.h"

#include "kel/host_string.h"

#include <cstring>

namespace kel {

data_t* create_data() { return new record(); }

std::int64_t record::get_int(const char* key, std::int64_t def, bool* found) {
    const std::optional<std::int64_t> v = key ? int_value(key) : std::nullopt;
    if (found)
        *found = v.has_value();
    return v.value_or(def);
}

// The result is a new host string the caller frees with free_host_string, the default included;
// with a null out nothing is made, though found is still set.
char** record::get_string(char** out, const char* key, const char* def, bool* found) {
    const std::optional<std::string> v = key ? string_value(key) : std::nullopt;
    if (found)
        *found = v.has_value();
    if (!out)
        return out;
    if (v)
        *out = new_host_string(v->data(), v->size());
    else
        *out = new_host_string(def ? def : "", def ? std::strlen(def) : 0);
    return out;
}

bool record::set_int(const char* key, std::int64_t value, std::int32_t) {
    return store(key, value);
}

bool record::set_string(const char* key, const char* value, std::int32_t) {
    // A null value is refused rather than stored as empty.
    if (!value)
        return false;
    return store(key, std::string(value));
}

bool record::store(const char* key, field_value v) {
    if (!key || !*key)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    // Overwriting keeps the key's place: writing a, then b, then a again leaves the keys a, b.
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(v);
            return true;
        }
    }
    entries_.emplace_back(key, std::move(v));
    return true;
}

std::vector<std::string> record::keys() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_)
        names.push_back(entry.first);
    return names;
}

std::optional<record::field_value> record::find(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : entries_)
        if (entry.first == key)
            return entry.second;
    return std::nullopt;
}

std::optional<std::int64_t> record::int_value(const std::string& key) const {
    const std::optional<field_value> v = find(key);
    if (v && std::holds_alternative<std::int64_t>(*v))
        return std::get<std::int64_t>(*v);
    return std::nullopt;
}

std::optional<std::string> record::string_value(const std::string& key) const {
    const std::optional<field_value> v = find(key);
    if (v && std::holds_alternative<std::string>(*v))
        return std::get<std::string>(*v);
    return std::nullopt;
}

} // namespace kel
