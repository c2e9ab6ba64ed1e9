/*
 * Pins the layout of the string header that sits directly before a host string's characters. It
 * then checks the string manager's allocate, reallocate and free on that header. Capacity counts
 * the terminating null: a 5-character new_host_string reports capacity 6, and shrinking to
 * capacity 3 keeps 2 characters. string_header::of maps a character pointer back to its header,
 * which is the header reallocate and free take.
 */
#include "host/string_mgr.h"
#include "kel/host_string.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// The manager pointer comes first, then the two 32-bit counts, then the characters.
static_assert(offsetof(kel::string_header, manager) == 0);
static_assert(offsetof(kel::string_header, length) == sizeof(void*));
static_assert(offsetof(kel::string_header, capacity) == sizeof(void*) + 4);
// There is no padding after the counts, so the characters start at sizeof(void*) + 8.
static_assert(sizeof(kel::string_header) == sizeof(void*) + 8);
static_assert(sizeof(kel::string_header::length) == 4 && sizeof(kel::string_header::capacity) == 4);

TEST(StringManager, AllocateGivesAnEmptyStringWithTheCapacityAskedFor) {
    kel::string_mgr* manager = kel::get_string_mgr();
    kel::string_header* header = manager->allocate(5, 1);
    EXPECT_EQ(header->manager, manager);
    EXPECT_EQ(header->length, 0);
    EXPECT_EQ(header->capacity, 5);
    EXPECT_EQ(header->chars()[0], '\0');
    // The characters follow the header with no gap.
    EXPECT_EQ(reinterpret_cast<char*>(header) + sizeof(kel::string_header), header->chars());
    manager->free(header);
}

TEST(StringManager, ReallocateKeepsTheCharacters) {
    kel::string_mgr* manager = kel::get_string_mgr();
    kel::string_header* header = manager->allocate(4, 1);
    std::memcpy(header->chars(), "abc", 4);
    header->length = 3;
    // The header may move, so the old pointer is replaced by the result.
    header = manager->reallocate(header, 4096, 1);
    EXPECT_EQ(header->capacity, 4096);
    EXPECT_EQ(header->length, 3);
    EXPECT_STREQ(header->chars(), "abc");
    manager->free(header);
}

TEST(StringManager, ShrinkingCutsTheLengthToFit) {
    kel::string_mgr* manager = kel::get_string_mgr();
    char* s = kel::new_host_string("abcdef", 6);
    kel::string_header* header = manager->reallocate(kel::string_header::of(s), 3, 1);
    // Capacity 3 holds two characters plus the null, so the length drops from 6 to 2 and the
    // string is cut to match.
    EXPECT_EQ(header->length, 2);
    EXPECT_STREQ(header->chars(), "ab");
    manager->free(header);
}

TEST(StringManager, RefusesCountsItCannotServe) {
    kel::string_mgr* manager = kel::get_string_mgr();
    // Zero and negative counts are refused by throwing std::bad_alloc rather than by returning
    // null.
    EXPECT_THROW(manager->allocate(0, 1), std::bad_alloc);
    EXPECT_THROW(manager->allocate(-1, 1), std::bad_alloc);
    // 0x7FFFFFFF times 2 does not fit a signed 32-bit value, so this request is refused as well.
    EXPECT_THROW(manager->allocate(0x7FFFFFFF, 2), std::bad_alloc);
}

TEST(HostString, NewHostStringCopiesExactlyNCharacters) {
    // The source holds a null at index 3; the copy goes by the count, not by the first null.
    char* s = kel::new_host_string("a/b\0c", 5);
    EXPECT_EQ(kel::string_header::of(s)->length, 5);
    EXPECT_EQ(kel::string_header::of(s)->capacity, 6);
    EXPECT_EQ(kel::to_std_string(s), std::string("a/b\0c", 5));
    kel::free_host_string(s);
    // Freeing null is accepted.
    kel::free_host_string(nullptr);
}

} // namespace
