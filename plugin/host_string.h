#pragma once

#include "host/string_mgr.h"

#include <cstdint>
#include <string>

namespace mslm {

// Operations on host strings, held by the address of their character pointer. A buffer grows
// through the manager recorded in the string's own header.

// A new host string holding the C string `src` (empty for null), from `manager`.
char* make_string(const char* src, kel::string_mgr* manager);
// Replaces the contents with n characters of src. A null or empty source (or n <= 0) empties
// the string, unless its capacity is negative, which marks a string that must not be written.
void assign(char** s, const char* src, std::int32_t n);
// Appends n characters of src; nothing for a null or empty source.
void append(char** s, const char* src, std::int32_t n);
// Appends one character; the terminator appends nothing.
void append_char(char** s, char c);
// Frees a host string through the manager in its header; null is ignored.
void free_string(char* s);

std::int32_t length_of(const char* s);
std::int32_t capacity_of(const char* s);
// The length of a C string as a host string count (0 for null).
std::int32_t c_length(const char* s);

// One host string with one owner, freed on destruction.
class host_string {
public:
    // An empty string from the host's manager.
    host_string();
    // A copy of the C string `src`.
    explicit host_string(const char* src);
    // A copy of n characters, in a buffer with room for exactly those and the terminator.
    host_string(const char* src, std::int32_t n);
    ~host_string();
    host_string(const host_string&) = delete;
    host_string& operator=(const host_string&) = delete;

    // Takes ownership of a host string made elsewhere (null is allowed).
    static host_string adopt(char* chars);

    char** address() { return &chars_; }
    const char* c_str() const { return chars_; }
    std::int32_t length() const { return length_of(chars_); }
    bool empty() const { return length() == 0; }
    std::string str() const { return std::string(chars_ ? chars_ : "", static_cast<std::size_t>(length())); }

private:
    struct adopt_tag {};
    host_string(adopt_tag, char* chars) : chars_(chars) {}

    char* chars_;
};

} // namespace mslm
