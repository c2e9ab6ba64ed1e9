// The poll function the worker loop chooses on Windows: WSAPoll, found in ws2_32.dll, unless the
// test switch MSLM_TEST_SELECT_POLL=1 asks for select_poll.
#include "platform/socket_api.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One table row: the switch value set before the choice is made, and whether select_poll must win.
// Both "unset" and "0" expect WSAPoll, so among these rows select_poll is chosen just for the
// value "1".
struct choice_row {
    const char* name;
    const char* switch_value;  // null: unset
    bool select_poll_chosen;
};

class PollChoice : public ::testing::TestWithParam<choice_row> {
protected:
    void TearDown() override {
        _putenv_s("MSLM_TEST_SELECT_POLL", "");  // an empty value removes it
        platform::poll_function.store(saved_);
    }

    // This member is initialized before each test body runs. It empties the process-wide choice so
    // that chosen_poll_function has to choose again rather than return a stored function. TearDown
    // puts the saved function back.
    platform::poll_fn saved_ = platform::poll_function.exchange(nullptr);
};

TEST_P(PollChoice, Row) {
    const choice_row& row = GetParam();
    _putenv_s("MSLM_TEST_SELECT_POLL", row.switch_value ? row.switch_value : "");

    const platform::poll_fn chosen = platform::chosen_poll_function();

    // The expected WSAPoll address is looked up on its own from the loaded ws2_32.dll. The cast
    // passes through a plain function pointer type to turn the FARPROC into a poll_fn.
    const FARPROC wsapoll = GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), "WSAPoll");
    ASSERT_NE(wsapoll, nullptr);
    const auto expected = row.select_poll_chosen
        ? &platform::select_poll
        : reinterpret_cast<platform::poll_fn>(reinterpret_cast<void (*)()>(wsapoll));
    EXPECT_EQ(chosen, expected);
    // The choice must also be stored, so that later calls reuse it without choosing again.
    EXPECT_EQ(platform::poll_function.load(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PollChoice,
    ::testing::Values(choice_row{"unset", nullptr, false},
                      choice_row{"forced", "1", true},
                      choice_row{"other_value", "0", false}),
    [](const ::testing::TestParamInfo<choice_row>& row) { return std::string(row.param.name); });

} // namespace
