/*
 * Runs the test server as a child process for each test. The constructor builds the argument list,
 * and start forks and execs the server with pipes on its standard input and output. start then
 * waits for a "ready" line whose fields give the service URLs, the CA file and the wire record
 * path. export_settings puts these values into MSLM_* variables for network objects made
 * afterwards. set_faults sends a command over the same pipe and expects "ok" back, and
 * wire_entries scans the wire record file. restart stops the child and starts it again with the
 * same arguments, and the destructor also removes the state directory.
 */
#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
std::string random_loopback_address() {
    std::random_device device;
    std::uniform_int_distribution<int> part(1, 254);
    return "127." + std::to_string(part(device)) + "." + std::to_string(part(device)) + "." +
           std::to_string(part(device));
}

namespace {

// mkdtemp replaces the XXXXXX in place, so `pattern` becomes the name of the directory it created.
std::string make_state_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mslm-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

std::string name_of(dialect d) { return d == dialect::revival ? "revival" : "strict"; }

std::string dialect_name(const ::testing::TestParamInfo<dialect>& info) { return name_of(info.param); }

void PrintTo(dialect d, std::ostream* out) { *out << name_of(d); }

// Finds the value by plain text search for "key": " with exactly one space after the colon, and
// stops at the next quote. For example, {"ca_file": "/tmp/ca.pem"} with the key ca_file gives
// /tmp/ca.pem. A missing key or an unterminated value gives "".
std::string json_string(const std::string& json, const std::string& key) {
    const std::string start = "\"" + key + "\": \"";
    const std::size_t at = json.find(start);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + start.size();
    const std::size_t to = json.find('"', from);
    return to == std::string::npos ? "" : json.substr(from, to - from);
}

test_server::test_server(const std::string& accounts_json, const std::string& fault_plan, dialect spoken)
    : dialect_(spoken), address_(random_loopback_address()), state_dir_(make_state_dir()) {
    args_ = {MSLM_TESTSERVER_RUN, "--address", address_, "--state", state_dir_, "--dialect", name_of(spoken)};
    if (!accounts_json.empty()) {
        const std::string path = state_dir_ + "/accounts.json";
        // The file is written before start, so the server reads it at launch from inside the state
        // directory.
        std::ofstream(path) << accounts_json;
        args_.insert(args_.end(), {"--accounts", path});
    }
    if (!fault_plan.empty())
        args_.insert(args_.end(), {"--faults", fault_plan});
    start();
}

// The address and the state directory are kept. New accounts text overwrites the same file, and
// --accounts is added only when absent, since its path never changes.
void test_server::restart(const std::string& accounts_json) {
    stop();
    if (!accounts_json.empty()) {
        const std::string path = state_dir_ + "/accounts.json";
        std::ofstream(path) << accounts_json;
        if (std::find(args_.begin(), args_.end(), "--accounts") == args_.end())
            args_.insert(args_.end(), {"--accounts", path});
    }
    start();
}

void test_server::start() {
    // execv needs char* pointers into strings that stay alive until it runs, hence the local copy.
    std::vector<std::string> args = args_;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in_pipe[2];
    int out_pipe[2];
    // O_CLOEXEC keeps every pipe end out of the exec'd server; dup2 clears that flag on
    // descriptors 0 and 1, so only those reach it.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Taken before fork so that the child can tell whether its parent died before PR_SET_PDEATHSIG
    // took effect.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies (a timeout, a crash) takes its server with it instead of
        // leaving it on its address.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails.
        _exit(127);
    }
    // The parent closes the child's ends, so a read sees end of file once the server exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_server_ = in_pipe[1];
    from_server_ = out_pipe[0];
    // Cleared so that text left from an earlier process is not read as this one's.
    pending_.clear();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");

    // Waits up to 30 s. A timeout or end of file gives "", which fails the "ready " prefix check
    // and stops the child.
    const std::string ready = read_line(30000);
    if (ready.rfind("ready ", 0) != 0) {
        stop();
        throw std::runtime_error("the test server did not start: " + ready);
    }
    login_url_ = json_string(ready, "login_url");
    contacts_url_ = json_string(ready, "contacts_url");
    oim_url_ = json_string(ready, "oim_url");
    rsi_url_ = json_string(ready, "rsi_url");
    ca_file_ = json_string(ready, "ca_file");
    wire_record_ = json_string(ready, "wire_record");
}

test_server::~test_server() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(state_dir_, ignored);
}

void test_server::export_settings() const {
    setenv("MSLM_DISPATCH_HOST", address_.c_str(), 1);
    setenv("MSLM_LOGIN_URL", login_url_.c_str(), 1);
    setenv("MSLM_CONTACTS_URL", contacts_url_.c_str(), 1);
    setenv("MSLM_OIM_URL", oim_url_.c_str(), 1);
    setenv("MSLM_RSI_URL", rsi_url_.c_str(), 1);
    setenv("MSLM_CA_FILE", ca_file_.c_str(), 1);
}

bool test_server::set_faults(const std::string& plan) {
    const std::string line = "faults " + plan + "\n";
    if (write(to_server_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    return read_line(10000) == "ok";
}

void test_server::stop() {
    // pid_ is -1 after a stop, so repeated calls (restart, then the destructor) do nothing.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Gives the child up to 10 s, in 10 ms steps, to exit on SIGTERM before sending SIGKILL.
    // Either way the child is reaped.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    close(to_server_);
    close(from_server_);
    to_server_ = from_server_ = -1;
}

// Returns one line without its newline, taken from `pending_` or from new reads on the pipe.
// Timeout, end of file and read errors all give "", the same as an empty line.
std::string test_server::read_line(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd record{from_server_, POLLIN, 0};
        // A poll timeout or an interrupted poll loops back, where the deadline is checked again.
        if (poll(&record, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(from_server_, buffer, sizeof buffer);
        if (n <= 0)
            return "";
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reopens the record on each call, so lines the server appended since the last call are seen. A
// line matches only if it contains every needle; an empty needle list matches every line.
std::vector<std::string> test_server::wire_entries(const std::vector<std::string>& needles) const {
    std::vector<std::string> found;
    std::ifstream record(wire_record_);
    std::string line;
    while (std::getline(record, line)) {
        bool all = true;
        for (const std::string& needle : needles)
            all = all && line.find(needle) != std::string::npos;
        if (all)
            found.push_back(line);
    }
    return found;
}

} // namespace e2e
