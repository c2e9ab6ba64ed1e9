#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include <sys/types.h>

namespace e2e {

// What the test server speaks: the 2008 service, or what today's revival server sends.
enum class dialect { strict, revival };

// "strict" or "revival": the server's --dialect value, also fit for a test's name.
std::string name_of(dialect d);

// For INSTANTIATE_TEST_SUITE_P: a suite run once against each dialect, named after it:
//   INSTANTIATE_TEST_SUITE_P(Dialects, SignIn, e2e::every_dialect, e2e::dialect_name);
inline const auto every_dialect = ::testing::Values(dialect::strict, dialect::revival);
std::string dialect_name(const ::testing::TestParamInfo<dialect>& info);
// How GoogleTest shows a dialect in a test's description.
void PrintTo(dialect d, std::ostream* out);

// One run of the local test server (testserver/run) on a loopback address of its own, with its
// state in a temporary folder; stopped and cleaned up on destruction.
class test_server {
public:
    // `accounts_json`: the accounts file's content, or "" for the server's default accounts.
    // `fault_plan`: the --faults argument, or "".
    explicit test_server(const std::string& accounts_json = "", const std::string& fault_plan = "",
                         dialect spoken = dialect::strict);
    explicit test_server(dialect spoken) : test_server("", "", spoken) {}
    ~test_server();
    test_server(const test_server&) = delete;
    test_server& operator=(const test_server&) = delete;

    // Points the plugin's settings (MSLM_*) at this server; network objects made afterwards use it.
    void export_settings() const;
    // Replaces the active fault plan at run time; true when the server accepted it.
    bool set_faults(const std::string& plan);
    // Stops the server (SIGTERM) and waits for it; the state folder stays until destruction.
    void stop();
    // Starts it again on the same address and state folder, with these accounts ("" keeps them).
    void restart(const std::string& accounts_json = "");

    // Lines of the wire record (JSON objects) whose text contains every needle.
    std::vector<std::string> wire_entries(const std::vector<std::string>& needles) const;

    const std::string& address() const { return address_; }
    const std::string& state_dir() const { return state_dir_; }
    dialect spoken() const { return dialect_; }

private:
    void start();
    std::string read_line(int timeout_ms);

    dialect dialect_;
    std::string address_;
    std::string state_dir_;
    std::string login_url_, contacts_url_, oim_url_, rsi_url_, ca_file_, wire_record_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int to_server_ = -1;    // the server's standard input
    int from_server_ = -1;  // its standard output
    std::string pending_;   // bytes read past the last line
};

// An address in 127.0.0.0/8 other than 127.0.0.1, picked at random.
std::string random_loopback_address();

// The value of a string member of a one-line JSON object, "" when absent.
std::string json_string(const std::string& json, const std::string& key);

} // namespace e2e
