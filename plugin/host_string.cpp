/*
 * Host strings are char pointers just past a kel::string_header that holds length, capacity and
 * the owning manager; these functions grow a buffer through that manager and keep a terminator
 * after length characters. host_string owns one such pointer and frees it when destroyed. Counts
 * are 32-bit; a size that would not fit throws std::bad_alloc.
 */
#include "plugin/host_string.h"

#include <cstring>
#include <limits>
#include <new>

namespace mslm {
namespace {

kel::string_header* header_of(char* s) { return kel::string_header::of(s); }

// The buffer size n + extra as a manager count; a count beyond 32 bits cannot be served.
std::int32_t grown_count(std::int64_t n) {
    if (n > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();
    return static_cast<std::int32_t>(n);
}

} // namespace

char* make_string(const char* src, kel::string_mgr* manager) {
    // Starts as a one-byte empty string so that assign has a header to grow; any non-empty src
    // then reallocates.
    kel::string_header* header = manager->allocate(1, 1);
    header->chars()[0] = '\0';
    char* s = header->chars();
    assign(&s, src, c_length(src));
    return s;
}

void assign(char** s, const char* src, std::int32_t n) {
    kel::string_header* header = header_of(*s);
    if (src && src[0] != '\0' && n > 0) {
        // Capacity includes the terminator: n equal to capacity leaves no room for it, so the
        // buffer grows to n + 1.
        if (n >= header->capacity) {
            header = header->manager->reallocate(header, grown_count(std::int64_t{n} + 1), 1);
            *s = header->chars();
        }
        // memmove, because src may point into *s itself.
        std::memmove(*s, src, static_cast<std::size_t>(n));
        header->length = n;
        (*s)[n] = '\0';
        return;
    }
    if (header->capacity >= 0) {
        header->length = 0;
        (*s)[0] = '\0';
    }
}

void append(char** s, const char* src, std::int32_t n) {
    if (!src || src[0] == '\0' || n <= 0)
        return;
    kel::string_header* header = header_of(*s);
    const std::int32_t length = header->length;
    // Grows when length + n + 1 exceeds capacity: length 3, capacity 8 fits n 4 exactly, while n 5
    // grows the buffer to 9.
    if (n >= header->capacity - length) {
        header = header->manager->reallocate(
            header, grown_count(std::int64_t{length} + n + 1), 1);
        *s = header->chars();
    }
    std::memcpy(*s + length, src, static_cast<std::size_t>(n));
    header->length = length + n;
    (*s)[length + n] = '\0';
}

void append_char(char** s, char c) {
    if (c != '\0')
        append(s, &c, 1);
}

void free_string(char* s) {
    if (!s)
        return;
    kel::string_header* header = header_of(s);
    header->manager->free(header);
}

std::int32_t length_of(const char* s) {
    // The header sits directly before the characters.
    return s ? (reinterpret_cast<const kel::string_header*>(s) - 1)->length : 0;
}

std::int32_t capacity_of(const char* s) {
    return s ? (reinterpret_cast<const kel::string_header*>(s) - 1)->capacity : 0;
}

std::int32_t c_length(const char* s) {
    // A C string longer than 32 bits can count throws std::bad_alloc through grown_count.
    return s ? grown_count(static_cast<std::int64_t>(std::strlen(s))) : 0;
}

host_string::host_string() : chars_(make_string(nullptr, kel::get_string_mgr())) {}

host_string::host_string(const char* src) : chars_(make_string(src, kel::get_string_mgr())) {}

host_string::host_string(const char* src, std::int32_t n) {
    const std::int32_t count = n > 0 ? n : 0;
    // Sized exactly count + 1; a negative n yields an empty string.
    kel::string_header* header = kel::get_string_mgr()->allocate(grown_count(std::int64_t{count} + 1), 1);
    if (count)
        std::memcpy(header->chars(), src, static_cast<std::size_t>(count));
    header->chars()[count] = '\0';
    header->length = count;
    chars_ = header->chars();
}

host_string::~host_string() { free_string(chars_); }

// The tag constructor stores the pointer without copying, so the result frees it.
host_string host_string::adopt(char* chars) { return host_string(adopt_tag{}, chars); }

} // namespace mslm
