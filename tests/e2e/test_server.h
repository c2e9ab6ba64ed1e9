#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace e2e {

// One run of the local test server (testserver/run) on a loopback address of its own, with its
// state in a temporary folder; stopped and cleaned up on destruction.
class test_server {
public:
    // `accounts_json`: the accounts file's content, or "" for the server's default accounts.
    // `faults`: the --faults argument, or "".
    explicit test_server(const std::string& accounts_json = "", const std::string& faults = "");
    ~test_server();
    test_server(const test_server&) = delete;
    test_server& operator=(const test_server&) = delete;

    // Points the plugin's settings (MSLM_*) at this server; network objects made afterwards use it.
    void export_settings() const;
    // Replaces the active faults at run time; true when the server accepted them.
    bool set_faults(const std::string& spec);
    // Stops the server (SIGTERM) and waits for it; the state folder stays until destruction.
    void stop();
    // Starts it again on the same address and state folder, with these accounts ("" keeps them).
    void restart(const std::string& accounts_json = "");

    // Lines of the wire record (JSON objects) whose text contains every needle.
    std::vector<std::string> wire_entries(const std::vector<std::string>& needles) const;

    const std::string& address() const { return address_; }
    const std::string& state_dir() const { return state_dir_; }

private:
    void start();
    std::string read_line(int timeout_ms);

    std::string address_;
    std::string state_dir_;
    std::string login_url_, contacts_url_, oim_url_, ca_file_, wire_record_;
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
