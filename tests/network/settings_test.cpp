/*
 * Checks how the network settings are read from environment variables: each test hands a map of
 * names to values to read_network_settings or invalid_settings through a lookup that answers null
 * for any name the map lacks. The tests cover the defaults, how one server variable derives the
 * dispatch host and the four service URLs while the detailed variables still win, the forms each
 * variable accepts, and that an invalid value leaves no host or URL to connect to. A temporary
 * file serves as the existing, readable file that the CA setting requires.
 */
#include "network/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace {

using environment = std::map<std::string, std::string>;

// The lambda captures the map by reference, so the map must outlive every lookup. Every caller
// here passes a map that lives at least until the settings call returns.
mslm::environment_lookup lookup_in(const environment& values) {
    return [&values](const char* name) -> const char* {
        const auto found = values.find(name);
        // An absent name gives nullptr, which is distinct from a present empty value; the
        // empty-value test relies on that difference. The returned pointer stays valid only while
        // the map is unchanged.
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

// A braced temporary map lives until the end of the full expression, which covers every lookup
// that read_network_settings makes.
mslm::network_settings read(const environment& values) { return mslm::read_network_settings(lookup_in(values)); }

// Keeps only the variable names, in the order invalid_settings reports them, so tests can compare
// against a plain list.
std::vector<std::string> invalid_names(const environment& values) {
    std::vector<std::string> names;
    for (const mslm::invalid_setting& bad : mslm::invalid_settings(lookup_in(values)))
        names.push_back(bad.name);
    return names;
}

// With nothing set, every setting takes its default: the CA file is empty, both switches are off
// and nothing is reported invalid.
TEST(Settings, DefaultsWithoutEnvironment) {
    const mslm::network_settings s = read({});
    EXPECT_EQ(s.dispatch_host, "messenger.hotmail.com");
    EXPECT_EQ(s.services.login_url, "https://login.live.com/RST.srf");
    EXPECT_EQ(s.services.contacts_url, "https://contacts.msn.com");
    EXPECT_EQ(s.services.oim_url, "https://ows.messenger.msn.com/OimWS/oim.asmx");
    EXPECT_EQ(s.services.rsi_url, "https://rsi.hotmail.com/rsi/rsi.asmx");
    EXPECT_EQ(s.tls.ca_file, "");
    EXPECT_FALSE(s.outcome_events);
    EXPECT_FALSE(s.fetch_offline_messages);
    EXPECT_TRUE(s.invalid.empty());
}

// A file that exists for the life of the test.
struct temporary_file {
    // The process id in the name keeps test processes that run side by side from sharing one file.
    std::string path =
        (std::filesystem::temp_directory_path() / ("mslm-settings-" + std::to_string(::getpid()) + ".pem"))
            .string();
    // The temporary stream writes one line and closes at the end of the statement, so the file
    // exists before any setting is read.
    temporary_file() { std::ofstream(path) << "-----BEGIN CERTIFICATE-----\n"; }
    // The file is removed when the fixture leaves scope; a failed removal is ignored.
    ~temporary_file() { std::remove(path.c_str()); }
};

// Every variable gets a non-default valid value, so two variables wired to the same field would
// show up as a mismatch.
TEST(Settings, EveryVariableReachesItsSetting) {
    const temporary_file ca;
    const mslm::network_settings s = read({{"MSLM_DISPATCH_HOST", "127.0.0.5"},
                                           {"MSLM_LOGIN_URL", "https://127.0.0.5:1866/RST.srf"},
                                           {"MSLM_CONTACTS_URL", "https://127.0.0.5:1866"},
                                           {"MSLM_OIM_URL", "https://127.0.0.5:1866/OimWS/oim.asmx"},
                                           {"MSLM_RSI_URL", "https://127.0.0.5:1866/rsi/rsi.asmx"},
                                           {"MSLM_CA_FILE", ca.path},
                                           {"MSLM_OUTCOME_EVENTS", "1"},
                                           {"MSLM_OFFLINE_MESSAGES", "fetch"}});
    EXPECT_TRUE(s.invalid.empty());
    EXPECT_EQ(s.dispatch_host, "127.0.0.5");
    EXPECT_EQ(s.services.login_url, "https://127.0.0.5:1866/RST.srf");
    EXPECT_EQ(s.services.contacts_url, "https://127.0.0.5:1866");
    EXPECT_EQ(s.services.oim_url, "https://127.0.0.5:1866/OimWS/oim.asmx");
    EXPECT_EQ(s.services.rsi_url, "https://127.0.0.5:1866/rsi/rsi.asmx");
    EXPECT_EQ(s.tls.ca_file, ca.path);
    EXPECT_TRUE(s.outcome_events);
    EXPECT_TRUE(s.fetch_offline_messages);
}

// An empty value counts as unset: it is neither reported invalid nor allowed to replace a default.
// This includes MSLM_SERVER, which would otherwise derive the hosts.
TEST(Settings, AnEmptyValueKeepsTheDefault) {
    const mslm::network_settings s = read({{"MSLM_SERVER", ""},
                                           {"MSLM_DISPATCH_HOST", ""},
                                           {"MSLM_LOGIN_URL", ""},
                                           {"MSLM_RSI_URL", ""},
                                           {"MSLM_CA_FILE", ""},
                                           {"MSLM_OUTCOME_EVENTS", ""},
                                           {"MSLM_OFFLINE_MESSAGES", ""}});
    EXPECT_TRUE(s.invalid.empty());
    EXPECT_EQ(s.dispatch_host, "messenger.hotmail.com");
    EXPECT_EQ(s.services.login_url, "https://login.live.com/RST.srf");
    EXPECT_EQ(s.services.rsi_url, "https://rsi.hotmail.com/rsi/rsi.asmx");
    EXPECT_EQ(s.tls.ca_file, "");
    EXPECT_FALSE(s.outcome_events);
    EXPECT_FALSE(s.fetch_offline_messages);
}

// One host for everything, the detailed settings still winning over what it derives.
TEST(Settings, OneServerSetsTheDispatchHostAndTheFourServices) {
    const struct {
        environment values;
        const char* dispatch;
        const char* login;
        const char* contacts;
        const char* oim;
        const char* rsi;
    } rows[] = {
        {{{"MSLM_SERVER", "msn.example.net"}},
         "msn.example.net", "https://msn.example.net/RST.srf", "https://msn.example.net",
         "https://msn.example.net/OimWS/oim.asmx", "https://msn.example.net/rsi/rsi.asmx"},
        {{{"MSLM_SERVER", "127.0.0.5:1866"}},
         "127.0.0.5", "https://127.0.0.5:1866/RST.srf", "https://127.0.0.5:1866",
         "https://127.0.0.5:1866/OimWS/oim.asmx", "https://127.0.0.5:1866/rsi/rsi.asmx"},
        {{{"MSLM_SERVER", "msn.example.net:8443"},
          {"MSLM_DISPATCH_HOST", "ns.example.net"},
          {"MSLM_OIM_URL", "https://oim.example.net/store"}},
         "ns.example.net", "https://msn.example.net:8443/RST.srf", "https://msn.example.net:8443",
         "https://oim.example.net/store", "https://msn.example.net:8443/rsi/rsi.asmx"},
        {{{"MSLM_SERVER", "msn.example.net"}, {"MSLM_LOGIN_URL", "https://login.example.net/RST.srf"},
          {"MSLM_CONTACTS_URL", "https://ab.example.net"},
          {"MSLM_RSI_URL", "https://rsi.example.net:444/rsi.asmx"}},
         "msn.example.net", "https://login.example.net/RST.srf", "https://ab.example.net",
         "https://msn.example.net/OimWS/oim.asmx", "https://rsi.example.net:444/rsi.asmx"},
    };
    for (const auto& row : rows) {
        const mslm::network_settings s = read(row.values);
        // Every row sets MSLM_SERVER, so at() cannot throw here; the value labels each failure
        // with its row.
        SCOPED_TRACE(row.values.at("MSLM_SERVER"));
        EXPECT_TRUE(s.invalid.empty());
        EXPECT_EQ(s.dispatch_host, row.dispatch);
        EXPECT_EQ(s.services.login_url, row.login);
        EXPECT_EQ(s.services.contacts_url, row.contacts);
        EXPECT_EQ(s.services.oim_url, row.oim);
        EXPECT_EQ(s.services.rsi_url, row.rsi);
    }
}

// A set value that is not of its form is named, and leaves nothing to connect to: not the value,
// and never a default the user did not name.
TEST(Settings, InvalidValuesAreNamedInOrderAndLeaveNoHost) {
    // Each value except the OIM URL breaks its form: plain http, a dispatch host with a port, a
    // server with a scheme, an RSI URL without a scheme, a missing CA file, and "yes" for both
    // switches. The expected order matches neither the map's alphabetical order nor the order
    // listed here, so it pins the order that invalid_settings itself uses.
    const environment values{{"MSLM_OFFLINE_MESSAGES", "yes"},
                             {"MSLM_OUTCOME_EVENTS", "yes"},
                             {"MSLM_RSI_URL", "rsi.example.net/rsi.asmx"},
                             {"MSLM_LOGIN_URL", "http://127.0.0.5:1866/RST.srf"},
                             {"MSLM_DISPATCH_HOST", "127.0.0.5:1863"},
                             {"MSLM_SERVER", "https://127.0.0.5"},
                             {"MSLM_CA_FILE", "/nonexistent/ca.pem"},
                             {"MSLM_OIM_URL", "https://127.0.0.5:1866/OimWS/oim.asmx"}};
    EXPECT_EQ(invalid_names(values),
              (std::vector<std::string>{"MSLM_SERVER", "MSLM_DISPATCH_HOST", "MSLM_LOGIN_URL", "MSLM_RSI_URL",
                                        "MSLM_CA_FILE", "MSLM_OUTCOME_EVENTS", "MSLM_OFFLINE_MESSAGES"}));
    // Each report also carries a non-empty description of the form that was expected.
    for (const mslm::invalid_setting& bad : mslm::invalid_settings(lookup_in(values)))
        EXPECT_FALSE(bad.expected.empty()) << bad.name;

    // A single invalid variable empties the dispatch host and all four URLs, including the three
    // whose variables were never set, so no default server is used.
    const mslm::network_settings s = read({{"MSLM_LOGIN_URL", "http://127.0.0.5:1866/RST.srf"}});
    ASSERT_EQ(s.invalid.size(), 1u);
    EXPECT_EQ(s.invalid[0].name, "MSLM_LOGIN_URL");
    EXPECT_EQ(s.dispatch_host, "");
    EXPECT_EQ(s.services.login_url, "");
    EXPECT_EQ(s.services.contacts_url, "");
    EXPECT_EQ(s.services.oim_url, "");
    EXPECT_EQ(s.services.rsi_url, "");
}

// A directory and a missing path both fail the CA-file check; only the existing file passes.
TEST(Settings, TheExtraRootsMustBeAReadableFileAndTheSwitchZeroOrOne) {
    const temporary_file ca;
    const std::string directory = std::filesystem::temp_directory_path().string();
    EXPECT_TRUE(invalid_names({{"MSLM_CA_FILE", ca.path}}).empty());
    EXPECT_EQ(invalid_names({{"MSLM_CA_FILE", directory}}), std::vector<std::string>{"MSLM_CA_FILE"});
    EXPECT_EQ(invalid_names({{"MSLM_CA_FILE", ca.path + ".missing"}}), std::vector<std::string>{"MSLM_CA_FILE"});

    EXPECT_FALSE(read({{"MSLM_OUTCOME_EVENTS", "0"}}).outcome_events);
    EXPECT_TRUE(read({{"MSLM_OUTCOME_EVENTS", "1"}}).outcome_events);
    // Only exactly "0" or "1" is accepted: surrounding spaces are not trimmed, and other words for
    // true or out-of-range digits are refused.
    for (const char* value : {"yes", "true", "on", "2", " 1", "1 "})
        EXPECT_EQ(invalid_names({{"MSLM_OUTCOME_EVENTS", value}}), std::vector<std::string>{"MSLM_OUTCOME_EVENTS"})
            << value;
}

// Offline messages are fetched only when asked for by name; "keep" says the default aloud.
TEST(Settings, OfflineMessagesAreFetchedOnlyWithFetch) {
    // "keep" is accepted and leaves fetching off, just as leaving the variable unset does.
    EXPECT_TRUE(read({{"MSLM_OFFLINE_MESSAGES", "fetch"}}).fetch_offline_messages);
    EXPECT_FALSE(read({{"MSLM_OFFLINE_MESSAGES", "keep"}}).fetch_offline_messages);
    EXPECT_TRUE(read({{"MSLM_OFFLINE_MESSAGES", "keep"}}).invalid.empty());
    // The match is case-sensitive and untrimmed, and every rejected value is both reported and
    // leaves fetching off.
    for (const char* value : {"1", "yes", "FETCH", "Fetch", " fetch", "fetch ", "delete"}) {
        EXPECT_EQ(invalid_names({{"MSLM_OFFLINE_MESSAGES", value}}), std::vector<std::string>{"MSLM_OFFLINE_MESSAGES"})
            << value;
        EXPECT_FALSE(read({{"MSLM_OFFLINE_MESSAGES", value}}).fetch_offline_messages) << value;
    }
}

// The outcome events are opt-in: only the value "1" turns them on.
TEST(Settings, OutcomeEventsOnlyForTheValueOne) {
    EXPECT_FALSE(read({}).outcome_events);
    // An empty value reads as unset (off, not invalid), and "11" shows that the value must equal
    // "1" rather than merely start with it.
    const struct {
        const char* value;
        bool on;
    } rows[] = {{"1", true}, {"", false}, {"0", false}, {"yes", false}, {"true", false}, {" 1", false}, {"11", false}};
    for (const auto& row : rows)
        EXPECT_EQ(read({{"MSLM_OUTCOME_EVENTS", row.value}}).outcome_events, row.on) << '"' << row.value << '"';
}

// Each table row is checked on its own, with the value in the failure message.
TEST(Settings, DispatchHostForms) {
    // Letters, digits, dots and inner hyphens make a valid name. A port, a space, a leading hyphen
    // or dot, an empty label between dots, the escaped bytes or a line break make it invalid.
    const struct {
        const char* host;
        bool valid;
    } rows[] = {{"messenger.hotmail.com", true}, {"127.0.0.5", true}, {"localhost", true},
                {"my-server.example", true},
                {"host:1863", false},  // the port is fixed
                {"two words", false}, {"-dash.example", false}, {".dot.example", false}, {"a..b", false},
                {"h\xC3\xA9.example", false}, {"evil.example\r\nVER", false}};
    for (const auto& row : rows) {
        // PrintToString escapes control characters, so the rows with CR and LF print readably in
        // failure messages.
        SCOPED_TRACE(::testing::PrintToString(std::string(row.host)));
        EXPECT_EQ(mslm::is_valid_host_name(row.host), row.valid);
        const mslm::network_settings s = read({{"MSLM_DISPATCH_HOST", row.host}});
        // An invalid host leaves the dispatch host empty instead of keeping the default.
        EXPECT_EQ(s.dispatch_host, row.valid ? row.host : "");
        EXPECT_EQ(s.invalid.empty(), row.valid);
    }
}

// A server is a host with an optional port from 1 to 65535. Port 0, an out-of-range or empty port,
// a second colon, a scheme, a path, an empty host or trailing control characters are all refused.
TEST(Settings, ServerForms) {
    const struct {
        const char* server;
        bool valid;
    } rows[] = {{"msn.example.net", true}, {"127.0.0.5:1866", true}, {"host:65535", true},
                {"host:0", false},         {"host:65536", false},    {"host:", false},
                {"host:1:2", false},       {"https://host", false},  {"host/path", false},
                {":1866", false},          {"host:1866\r\n", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.server)));
        EXPECT_EQ(mslm::is_valid_server(row.server), row.valid);
        EXPECT_EQ(invalid_names({{"MSLM_SERVER", row.server}}).empty(), row.valid);
    }
}

TEST(Settings, ServiceUrlForms) {
    const struct {
        const char* url;
        bool valid;
    } rows[] = {{"https://login.example.com/RST.srf", true},
                {"https://127.0.0.5:1866", true},
                {"https://host:443/a/b?x=1", true},
                {"https://host", true},
                {"http://login.example.com/RST.srf", false},  // never in clear
                {"HTTPS://host/", false},
                {"https://", false},
                {"https:///path", false},
                {"https://host:0/", false},
                {"https://host:65536/", false},
                {"https://host:12ab/", false},
                {"https://host:/", false},
                {"https://user@host/", false},
                {"https://host/a b", false},
                {"https://host/a\r\nX-Injected: 1", false},
                {"ftp://host/", false}};
    const std::vector<std::string> all_four{"MSLM_LOGIN_URL", "MSLM_CONTACTS_URL", "MSLM_OIM_URL", "MSLM_RSI_URL"};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.url)));
        EXPECT_EQ(mslm::is_valid_https_url(row.url), row.valid);
        const environment values{{"MSLM_LOGIN_URL", row.url},
                                 {"MSLM_CONTACTS_URL", row.url},
                                 {"MSLM_OIM_URL", row.url},
                                 {"MSLM_RSI_URL", row.url}};
        const mslm::network_settings s = read(values);
        EXPECT_EQ(s.services.login_url, row.valid ? row.url : "");
        EXPECT_EQ(s.services.contacts_url, row.valid ? row.url : "");
        EXPECT_EQ(s.services.oim_url, row.valid ? row.url : "");
        EXPECT_EQ(s.services.rsi_url, row.valid ? row.url : "");
        // Setting all four variables to the same invalid URL reports all four, in the order login,
        // contacts, OIM, RSI.
        EXPECT_EQ(invalid_names(values), row.valid ? std::vector<std::string>() : all_four);
    }
}

} // namespace
