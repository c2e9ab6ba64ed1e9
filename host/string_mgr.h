#pragma once

#include "host/export.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kel {

class string_mgr;

// The header in front of a host string's characters. On a 32-bit build it is three 32-bit
// words; on a 64-bit build the manager pointer takes 64 bits and the two counts stay 32-bit.
// A negative capacity marks a string that must not be written.
struct string_header {
    string_mgr* manager;
    std::int32_t length;    // characters before the terminator
    std::int32_t capacity;  // character slots, the terminator's included

    char* chars() { return reinterpret_cast<char*>(this + 1); }
    static string_header* of(char* chars) { return reinterpret_cast<string_header*>(chars) - 1; }
};

// The host reads and writes this header itself: manager, length and capacity in that order, with
// nothing between them and the characters right behind the last word.
static_assert(std::is_standard_layout_v<string_header>);
static_assert(offsetof(string_header, length) == sizeof(string_mgr*));
static_assert(offsetof(string_header, capacity) == offsetof(string_header, length) + 4);
static_assert(sizeof(string_header) == offsetof(string_header, capacity) + 4);
static_assert(sizeof(void*) != 4 || sizeof(string_header) == 12,
              "on the 32-bit product the header is three 32-bit words");

class string_mgr {
public:
    // A header with length 0, capacity at least `count` and this manager recorded.
    virtual string_header* allocate(std::int32_t count, std::int32_t char_size) = 0;
    virtual void free(string_header* header) = 0;
    // Grows or shrinks the buffer to `count` characters, keeping the characters.
    virtual string_header* reallocate(string_header* header, std::int32_t count,
                                      std::int32_t char_size) = 0;

protected:
    ~string_mgr() = default;
};

KEL_EXPORT string_mgr* get_string_mgr();

} // namespace kel
