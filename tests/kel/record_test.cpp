/*
 * Exercises the data record through its data_t interface and through the record view reached by
 * downcast. Values are typed 64-bit integers or host strings, and each read reports whether the
 * key was found. Keys keep the order of their first write, null or empty input is refused, and
 * concurrent writers must lose nothing.
 */
#include "host/data.h"
#include "kel/host_string.h"
#include "kel/record.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a fresh record holding one reference, which the destructor drops.
struct Record : ::testing::Test {
    kel::data_t* data = kel::create_data();
    ~Record() override { data->release(); }
    // A dynamic_cast to a reference throws std::bad_cast if create_data returns another data_t
    // type, which fails the test instead of misreading memory.
    kel::record& fields() { return dynamic_cast<kel::record&>(*data); }
};

TEST_F(Record, IntegersAreSixtyFourBitAndReportWhetherFound) {
    bool found = true;
    // On a missing key the default comes back and found is cleared, even though it started true.
    EXPECT_EQ(data->get_int("n", -7, &found), -7);
    EXPECT_FALSE(found);
    // The value needs more than 32 bits, so a narrower store would fail the read-back.
    EXPECT_TRUE(data->set_int("n", -0x123456789LL, 0));
    EXPECT_EQ(data->get_int("n", 0, &found), -0x123456789LL);
    EXPECT_TRUE(found);
    // found may be null when the caller does not need it.
    EXPECT_EQ(data->get_int("n", 0, nullptr), -0x123456789LL);
}

TEST_F(Record, StringsComeBackAsNewHostStrings) {
    ASSERT_TRUE(data->set_string("name", "Alice", 0));
    char* value = nullptr;
    bool found = false;
    // get_string returns the address of the slot it filled, and the string written there is a new
    // host string that the caller frees with free_host_string.
    EXPECT_EQ(data->get_string(&value, "name", "x", &found), &value);
    EXPECT_TRUE(found);
    EXPECT_EQ(kel::to_std_string(value), "Alice");
    kel::free_host_string(value);

    // A missing key yields a fresh copy of the fallback, which also needs freeing.
    EXPECT_EQ(data->get_string(&value, "missing", "fallback", nullptr), &value);
    EXPECT_EQ(kel::to_std_string(value), "fallback");
    kel::free_host_string(value);
}

TEST_F(Record, AKeyOfTheOtherTypeIsNotFound) {
    data->set_string("s", "1", 0);
    bool found = true;
    // Keys are typed: a string stored under s is not found as an integer, even when it reads as a
    // number.
    EXPECT_EQ(data->get_int("s", 9, &found), 9);
    EXPECT_FALSE(found);
}

TEST_F(Record, KeysKeepTheOrderOfTheirFirstWrite) {
    data->set_int("cmd", 1, 0);
    data->set_string("msg", "hi", 0);
    data->set_int("tag", 2, 0);
    // Overwriting cmd changes its value but not its position.
    data->set_int("cmd", 3, 0);
    EXPECT_EQ(fields().keys(), (std::vector<std::string>{"cmd", "msg", "tag"}));
    EXPECT_EQ(fields().int_value("cmd"), 3);
}

TEST_F(Record, RefusesNullKeysAndValues) {
    EXPECT_FALSE(data->set_int(nullptr, 1, 0));
    EXPECT_FALSE(data->set_string("k", nullptr, 0));
    // An empty key is refused like a null one.
    EXPECT_FALSE(data->set_string("", "v", 0));
    EXPECT_TRUE(fields().keys().empty());
}

TEST_F(Record, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                data->set_int(("k" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i, 0);
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(fields().keys().size(), 800u);
}

} // namespace
