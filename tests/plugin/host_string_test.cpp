/*
 * Checks the host string helpers' assign, append, append_char and construction rules against a
 * string manager that records its calls. Each table row builds a string with a given text and
 * capacity, then applies one operation. It then compares the text, the stored length and the exact
 * reallocation sizes the manager was asked for. Capacities count the terminator, so a string with
 * room for the new length plus one never reallocates.
 */
#include "plugin/host_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A string manager that records every reallocation (the count asked for).
struct recording_manager final : kel::string_mgr {
    std::vector<std::int32_t> reallocations;

    // The count is the full byte count after the header, terminator included.
    kel::string_header* allocate(std::int32_t count, std::int32_t) override {
        auto* h = static_cast<kel::string_header*>(std::malloc(sizeof(kel::string_header) +
                                                                static_cast<std::size_t>(count)));
        h->manager = this;
        h->length = 0;
        h->capacity = count;
        h->chars()[0] = '\0';
        return h;
    }
    void free(kel::string_header* h) override { std::free(h); }
    kel::string_header* reallocate(kel::string_header* h, std::int32_t count,
                                   std::int32_t) override {
        // Recording the count lets each case check both whether the string grew and the size it
        // grew to.
        reallocations.push_back(count);
        h = static_cast<kel::string_header*>(
            std::realloc(h, sizeof(kel::string_header) + static_cast<std::size_t>(count)));
        h->capacity = count;
        return h;
    }

    // A string holding `text` in a buffer of `capacity` slots; a negative capacity marks it
    // read-only (its buffer still has room for the text).
    char* make(const char* text, std::int32_t capacity) {
        const auto length = static_cast<std::int32_t>(std::strlen(text));
        // When the capacity is not above the text length, the buffer still gets length + 1 bytes,
        // but the recorded capacity is the one asked for. make("ro", -1) has a 3-byte buffer with
        // capacity -1.
        kel::string_header* h = allocate(capacity > length ? capacity : length + 1, 1);
        std::memcpy(h->chars(), text, static_cast<std::size_t>(length) + 1);
        h->length = length;
        h->capacity = capacity;
        return h->chars();
    }
};

enum class op { assign, append, append_char };

struct string_case {
    const char* name;
    const char* initial;
    std::int32_t capacity;
    op operation;
    const char* source;
    std::int32_t n;
    const char* expected;
    std::vector<std::int32_t> reallocations;
};

const string_case cases[] = {
    {"assign_n_into_capacity_n_grows", "", 3, op::assign, "abc", 3, "abc", {4}},
    {"assign_n_into_capacity_n_plus_1_fits", "", 4, op::assign, "abc", 3, "abc", {}},
    {"assign_takes_only_n_characters", "", 8, op::assign, "hello", 3, "hel", {}},
    {"assign_terminator_source_empties", "xyz", 8, op::assign, "\0abc", 5, "", {}},
    {"assign_null_source_empties", "xyz", 8, op::assign, nullptr, 3, "", {}},
    {"assign_zero_count_empties", "xyz", 8, op::assign, "abc", 0, "", {}},
    {"assign_empty_into_read_only_keeps_it", "ro", -1, op::assign, "", 0, "ro", {}},
    {"assign_null_into_read_only_keeps_it", "ro", -1, op::assign, nullptr, 4, "ro", {}},
    {"append_n_when_room_is_n_grows", "ab", 5, op::append, "cde", 3, "abcde", {6}},
    {"append_n_when_room_is_n_plus_1_fits", "ab", 6, op::append, "cde", 3, "abcde", {}},
    {"append_null_does_nothing", "ab", 3, op::append, nullptr, 3, "ab", {}},
    {"append_terminator_source_does_nothing", "ab", 3, op::append, "", 3, "ab", {}},
    {"append_zero_count_does_nothing", "ab", 3, op::append, "cd", 0, "ab", {}},
    {"append_char_terminator_does_nothing", "ab", 3, op::append_char, "\0", 1, "ab", {}},
    {"append_char_into_full_string_grows", "ab", 3, op::append_char, "c", 1, "abc", {4}},
    {"append_char_with_room_fits", "ab", 4, op::append_char, "c", 1, "abc", {}},
};

class HostStringRules : public ::testing::TestWithParam<string_case> {};

TEST_P(HostStringRules, Apply) {
    const string_case& c = GetParam();
    recording_manager manager;
    char* s = manager.make(c.initial, c.capacity);
    switch (c.operation) {
    case op::assign: mslm::assign(&s, c.source, c.n); break;
    case op::append: mslm::append(&s, c.source, c.n); break;
    // append_char takes only the first byte of the source, so the "\0" row appends a terminator,
    // which changes nothing.
    case op::append_char: mslm::append_char(&s, c.source[0]); break;
    }
    EXPECT_STREQ(s, c.expected);
    // Checks the header's length field, not just the visible text.
    EXPECT_EQ(mslm::length_of(s), static_cast<std::int32_t>(std::strlen(c.expected)));
    EXPECT_EQ(manager.reallocations, c.reallocations);
    mslm::free_string(s);
}

// Each instance is named after its row, so a failure names the rule it broke.
INSTANTIATE_TEST_SUITE_P(Cases, HostStringRules, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostString, MakeStringOfNullIsEmpty) {
    recording_manager manager;
    char* s = mslm::make_string(nullptr, &manager);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(mslm::length_of(s), 0);
    // Even the empty string gets one byte for its terminator.
    EXPECT_EQ(mslm::capacity_of(s), 1);
    EXPECT_TRUE(manager.reallocations.empty());
    mslm::free_string(s);
}

TEST(HostString, MakeStringCopiesTheSourceThroughTheManager) {
    recording_manager manager;
    char* s = mslm::make_string("a/b", &manager);
    EXPECT_STREQ(s, "a/b");
    EXPECT_EQ(mslm::length_of(s), 3);
    // make_string gets its buffer through reallocate, sized length + 1.
    EXPECT_EQ(manager.reallocations, std::vector<std::int32_t>{4});
    EXPECT_EQ(kel::string_header::of(s)->manager, &manager);
    mslm::free_string(s);
}

TEST(HostString, OwnerCopiesExactlyAndFreesOnDestruction) {
    // The length is passed explicitly, so the embedded terminator and the "z" after it are copied
    // too, and the capacity is 5 + 1.
    const mslm::host_string s("x/y\0z", 5);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(mslm::capacity_of(s.c_str()), 6);
    EXPECT_EQ(s.str(), std::string("x/y\0z", 5));
    const mslm::host_string empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(empty.c_str(), "");
}

} // namespace
