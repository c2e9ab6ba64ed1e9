#pragma once

#include "host/data.h"
#include "host/export.h"
#include "kel/refcounted.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kel {

// The host's data record. Keys keep the order of their first write. Safe to use from several
// threads at once.
class KEL_EXPORT record final : public refcounted<data_t> {
public:
    using field_value = std::variant<std::int64_t, std::string>;

    std::int64_t get_int(const char* key, std::int64_t def, bool* found) override;
    char** get_string(char** out, const char* key, const char* def, bool* found) override;
    bool set_int(const char* key, std::int64_t value, std::int32_t reserved) override;
    bool set_string(const char* key, const char* value, std::int32_t reserved) override;

    // For host programs and tests.
    std::vector<std::string> keys() const;
    std::optional<field_value> find(const std::string& key) const;
    std::optional<std::int64_t> int_value(const std::string& key) const;
    std::optional<std::string> string_value(const std::string& key) const;

private:
    bool store(const char* key, field_value v);

    mutable std::mutex lock_;
    std::vector<std::pair<std::string, field_value>> entries_;
};

} // namespace kel
