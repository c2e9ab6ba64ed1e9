/*
 * A host string is a string_header (manager, length, capacity) followed by its characters.
 * new_host_string fills one from the process-wide manager and returns a pointer to the characters,
 * and free_host_string and to_std_string step back from that pointer to the header.
 */
#include "host/string_mgr.h"
#include "kel/host_string.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kel {
namespace {

// Buffers come from malloc; the capacity is exactly the count asked for.
class string_manager final : public string_mgr {
public:
    string_header* allocate(std::int32_t count, std::int32_t char_size) override {
        const std::size_t bytes = buffer_bytes(count, char_size);
        auto* header = static_cast<string_header*>(std::malloc(bytes));
        if (!header)
            throw std::bad_alloc();
        header->manager = this;
        header->length = 0;
        // Capacity counts characters including the terminator: new_host_string asks for n + 1.
        header->capacity = count;
        header->chars()[0] = '\0';
        return header;
    }

    void free(string_header* header) override { std::free(header); }

    string_header* reallocate(string_header* header, std::int32_t count,
                              std::int32_t char_size) override {
        const std::size_t bytes = buffer_bytes(count, char_size);
        auto* grown = static_cast<string_header*>(std::realloc(header, bytes));
        if (!grown)
            throw std::bad_alloc();
        grown->capacity = count;
        // Shrinking below the length clamps it: a length of 10 reallocated to a count of 5 becomes
        // length 4, with a terminator at index 4.
        if (grown->length >= count) {
            grown->length = count - 1;
            grown->chars()[count - 1] = '\0';
        }
        return grown;
    }

private:
    static std::size_t buffer_bytes(std::int32_t count, std::int32_t char_size) {
        constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
        // A zero count is refused because the terminator needs a slot, and count times char_size
        // must fit in int32.
        if (count < 1 || char_size < 1 ||
            static_cast<std::size_t>(count) * static_cast<std::size_t>(char_size) > limit)
            throw std::bad_alloc();
        return sizeof(string_header) +
               static_cast<std::size_t>(count) * static_cast<std::size_t>(char_size);
    }
};

} // namespace

string_mgr* get_string_mgr() {
    static string_manager manager;
    return &manager;
}

char* new_host_string(const char* text, std::size_t n) {
    // n + 1 must fit the int32 count, so an n of INT32_MAX or more throws.
    if (n >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::bad_alloc();
    string_header* header = get_string_mgr()->allocate(static_cast<std::int32_t>(n + 1), 1);
    if (n)
        std::memcpy(header->chars(), text, n);
    header->chars()[n] = '\0';
    header->length = static_cast<std::int32_t>(n);
    return header->chars();
}

void free_host_string(char* s) {
    if (!s)
        return;
    string_header* header = string_header::of(s);
    header->manager->free(header);
}

std::string to_std_string(const char* s) {
    if (!s)
        return {};
    // The stored length is used, not strlen, so zero bytes inside the string survive.
    const auto* header = reinterpret_cast<const string_header*>(s) - 1;
    return std::string(s, static_cast<std::size_t>(header->length));
}

} // namespace kel
