#include "network/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

mslm::network_settings read(const std::map<std::string, std::string>& environment) {
    return mslm::read_network_settings([&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(Settings, DefaultsWithoutEnvironment) {
    const mslm::network_settings s = read({});
    EXPECT_EQ(s.dispatch_host, "messenger.hotmail.com");
    EXPECT_EQ(s.services.login_url, "https://login.live.com/RST.srf");
    EXPECT_EQ(s.services.contacts_url, "https://contacts.msn.com");
    EXPECT_EQ(s.services.oim_url, "https://ows.messenger.msn.com/OimWS/oim.asmx");
    EXPECT_EQ(s.tls.ca_file, "");
}

TEST(Settings, EveryVariableReachesItsSetting) {
    const mslm::network_settings s = read({{"MSLM_DISPATCH_HOST", "127.0.0.5"},
                                           {"MSLM_LOGIN_URL", "https://127.0.0.5:1866/RST.srf"},
                                           {"MSLM_CONTACTS_URL", "https://127.0.0.5:1866"},
                                           {"MSLM_OIM_URL", "https://127.0.0.5:1866/OimWS/oim.asmx"},
                                           {"MSLM_CA_FILE", "/tmp/state/ca.pem"}});
    EXPECT_EQ(s.dispatch_host, "127.0.0.5");
    EXPECT_EQ(s.services.login_url, "https://127.0.0.5:1866/RST.srf");
    EXPECT_EQ(s.services.contacts_url, "https://127.0.0.5:1866");
    EXPECT_EQ(s.services.oim_url, "https://127.0.0.5:1866/OimWS/oim.asmx");
    EXPECT_EQ(s.tls.ca_file, "/tmp/state/ca.pem");
}

TEST(Settings, AnEmptyValueKeepsTheDefault) {
    const mslm::network_settings s = read({{"MSLM_DISPATCH_HOST", ""}, {"MSLM_LOGIN_URL", ""}, {"MSLM_CA_FILE", ""}});
    EXPECT_EQ(s.dispatch_host, "messenger.hotmail.com");
    EXPECT_EQ(s.services.login_url, "https://login.live.com/RST.srf");
    EXPECT_EQ(s.tls.ca_file, "");
}

// The outcome events are opt-in: only the value "1" turns them on.
TEST(Settings, OutcomeEventsOnlyForTheValueOne) {
    EXPECT_FALSE(read({}).outcome_events);
    const struct {
        const char* value;
        bool on;
    } rows[] = {{"1", true}, {"", false}, {"0", false}, {"yes", false}, {"true", false}, {" 1", false}, {"11", false}};
    for (const auto& row : rows)
        EXPECT_EQ(read({{"MSLM_OUTCOME_EVENTS", row.value}}).outcome_events, row.on) << '"' << row.value << '"';
}

struct HostRow {
    const char* host;
    bool valid;
};

class DispatchHosts : public ::testing::TestWithParam<HostRow> {};

TEST_P(DispatchHosts, Row) {
    const HostRow row = GetParam();
    EXPECT_EQ(mslm::is_valid_host_name(row.host), row.valid) << row.host;
    const mslm::network_settings s = read({{"MSLM_DISPATCH_HOST", row.host}});
    EXPECT_EQ(s.dispatch_host, row.valid ? row.host : "messenger.hotmail.com");
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchHosts,
                         ::testing::Values(HostRow{"messenger.hotmail.com", true}, HostRow{"127.0.0.5", true},
                                           HostRow{"localhost", true}, HostRow{"my-server.example", true},
                                           HostRow{"host:1863", false},        // the port is fixed
                                           HostRow{"two words", false}, HostRow{"-dash.example", false},
                                           HostRow{".dot.example", false}, HostRow{"a..b", false},
                                           HostRow{"h\xC3\xA9.example", false},
                                           HostRow{"evil.example\r\nVER", false}));

struct UrlRow {
    const char* url;
    bool valid;
};

class ServiceUrls : public ::testing::TestWithParam<UrlRow> {};

TEST_P(ServiceUrls, Row) {
    const UrlRow row = GetParam();
    EXPECT_EQ(mslm::is_valid_https_url(row.url), row.valid) << row.url;
    const mslm::network_settings s =
        read({{"MSLM_LOGIN_URL", row.url}, {"MSLM_CONTACTS_URL", row.url}, {"MSLM_OIM_URL", row.url}});
    EXPECT_EQ(s.services.login_url, row.valid ? row.url : "https://login.live.com/RST.srf");
    EXPECT_EQ(s.services.contacts_url, row.valid ? row.url : "https://contacts.msn.com");
    EXPECT_EQ(s.services.oim_url, row.valid ? row.url : "https://ows.messenger.msn.com/OimWS/oim.asmx");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceUrls,
    ::testing::Values(UrlRow{"https://login.example.com/RST.srf", true}, UrlRow{"https://127.0.0.5:1866", true},
                      UrlRow{"https://host:443/a/b?x=1", true}, UrlRow{"https://host", true},
                      UrlRow{"http://login.example.com/RST.srf", false},   // never in clear
                      UrlRow{"HTTPS://host/", false}, UrlRow{"https://", false}, UrlRow{"https:///path", false},
                      UrlRow{"https://host:0/", false}, UrlRow{"https://host:65536/", false},
                      UrlRow{"https://host:12ab/", false}, UrlRow{"https://host:/", false},
                      UrlRow{"https://user@host/", false}, UrlRow{"https://host/a b", false},
                      UrlRow{"https://host/a\r\nX-Injected: 1", false}, UrlRow{"ftp://host/", false}));

} // namespace
