/*
 * Checks check_settings and dispatch_address through an environment lookup backed by a map, so no
 * real environment variable is read. check_settings returns one problem per malformed variable,
 * each with the variable's name and a message; an empty value counts as unset.
 */
#include "settings_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using mslm_chat::check_settings;
using mslm_chat::setting_problem;

using environment = std::map<std::string, std::string>;

// The lambda holds a reference to the map, so the map must outlive every call; here each case's
// values live through the whole loop body. A missing name gives nullptr, as an unset variable
// would.
mslm_chat::environment_lookup lookup_in(const environment& values) {
    return [&values](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

TEST(SettingsCheck, NamesEachMalformedSetting) {
    // The valid case needs a CA file that exists, while a nonexistent path is reported; the file
    // is removed at the end of the test.
    const std::string ca_file =
        (std::filesystem::temp_directory_path() / "mslm-chat-settings-test-ca.pem").string();
    std::ofstream(ca_file) << "-----BEGIN CERTIFICATE-----\n";

    struct settings_case {
        environment values;
        std::vector<std::string> bad;  // the variables named, in order
    };
    // Problems come out in check_settings' own order, not the map's: the map sorts
    // MSLM_OFFLINE_MESSAGES before MSLM_RSI_URL, yet MSLM_RSI_URL is named first. URLs need https,
    // a well-formed host, no whitespace and a port in range (99999 is rejected); MSLM_SERVER takes
    // a host with an optional nonzero port but no scheme; MSLM_DISPATCH_HOST takes no port at all.
    const settings_case cases[] = {
        {{}, {}},
        {{{"MSLM_SERVER", "127.0.0.5"}, {"MSLM_CA_FILE", ca_file}}, {}},
        {{{"MSLM_SERVER", "msn.example.org:8443"}}, {}},
        {{{"MSLM_DISPATCH_HOST", "127.0.0.5"},
          {"MSLM_LOGIN_URL", "https://127.0.0.5:1866/RST.srf"},
          {"MSLM_CONTACTS_URL", "https://127.0.0.5:1866"},
          {"MSLM_OIM_URL", "https://login.example.org/OimWS/oim.asmx"}},
         {}},
        // Empty is the same as unset.
        {{{"MSLM_LOGIN_URL", ""}, {"MSLM_SERVER", ""}}, {}},
        {{{"MSLM_LOGIN_URL", "http://127.0.0.5/RST.srf"}}, {"MSLM_LOGIN_URL"}},
        {{{"MSLM_DISPATCH_HOST", "127.0.0.5:1863"}}, {"MSLM_DISPATCH_HOST"}},
        {{{"MSLM_SERVER", "msn.example.org:0"}, {"MSLM_OIM_URL", "https://a b/x"}},
         {"MSLM_SERVER", "MSLM_OIM_URL"}},
        {{{"MSLM_SERVER", "https://msn.example.org"}}, {"MSLM_SERVER"}},
        {{{"MSLM_CONTACTS_URL", "https://.example.org"}}, {"MSLM_CONTACTS_URL"}},
        {{{"MSLM_LOGIN_URL", "https://example.org:99999/"}}, {"MSLM_LOGIN_URL"}},
        {{{"MSLM_LOGIN_URL", "https://example.org/a\tb"}}, {"MSLM_LOGIN_URL"}},
        {{{"MSLM_CA_FILE", "/nonexistent/ca.pem"}}, {"MSLM_CA_FILE"}},
        {{{"MSLM_OUTCOME_EVENTS", "0"}, {"MSLM_OFFLINE_MESSAGES", "keep"}}, {}},
        {{{"MSLM_OFFLINE_MESSAGES", "yes"}, {"MSLM_RSI_URL", "rsi.example.org/rsi.asmx"}},
         {"MSLM_RSI_URL", "MSLM_OFFLINE_MESSAGES"}},
        {{{"MSLM_OUTCOME_EVENTS", "yes"}, {"MSLM_CA_FILE", "/nonexistent/ca.pem"}},
         {"MSLM_CA_FILE", "MSLM_OUTCOME_EVENTS"}},
    };
    for (const settings_case& c : cases) {
        std::vector<std::string> named;
        for (const setting_problem& p : check_settings(lookup_in(c.values)))
            named.push_back(p.variable);
        EXPECT_EQ(named, c.bad) << ::testing::PrintToString(c.values);
    }
    std::remove(ca_file.c_str());
}

TEST(SettingsCheck, TheMessageShowsTheValueSafely) {
    // The value holds control bytes, and the message must quote it with each such byte written as
    // \xNN, so that printing the message cannot pass them to the terminal.
    const environment values = {{"MSLM_DISPATCH_HOST", "evil\x1b]0;title\x07"}};
    const std::vector<setting_problem> problems = check_settings(lookup_in(values));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message,
              "MSLM_DISPATCH_HOST is not a host name or IPv4 address without a port: "
              "\"evil\\x1B]0;title\\x07\"");
}

// With nothing set, the default service host on port 1863 is used. MSLM_SERVER's host is kept but
// its port is replaced by 1863, and a non-empty MSLM_DISPATCH_HOST overrides the server's host.
TEST(SettingsCheck, DispatchAddress) {
    struct address_case {
        environment values;
        std::string address;
    };
    const address_case cases[] = {
        {{}, "messenger.hotmail.com:1863"},
        {{{"MSLM_SERVER", "127.0.0.5:1866"}}, "127.0.0.5:1863"},
        {{{"MSLM_SERVER", "msn.example.org"}, {"MSLM_DISPATCH_HOST", "127.0.0.9"}},
         "127.0.0.9:1863"},
        {{{"MSLM_DISPATCH_HOST", ""}, {"MSLM_SERVER", "msn.example.org"}},
         "msn.example.org:1863"},
    };
    for (const address_case& c : cases)
        EXPECT_EQ(mslm_chat::dispatch_address(lookup_in(c.values)), c.address);
}

} // namespace
