// Incoming latency: from the server's write of a relayed MSG (its wire record's "sent" entry,
// in microseconds with --precise-time) to the host's subscriber seeing "kel/chat/recv_msg",
// with the receiving worker otherwise idle and with 50 accounts signed in in the process.
// A direct client in a thread of its own sends the messages, one every 20 to 30 ms.
#include "bench/accounts_file.h"
#include "bench/benches.h"
#include "bench/direct_client.h"
#include "bench/figures.h"
#include "bench/host_account.h"
#include "test_server.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using std::chrono::milliseconds;

// Sender and receiver list each other; the sender's direct client sends every probe.
constexpr const char* sender = "sender@bench.example";
constexpr const char* receiver = "receiver@bench.example";
// Probes per measurement; the second measurement numbers its probes from 300, so its texts differ
// from those of the first.
constexpr int messages = 300;
// The receiver counts toward these 50; the other accounts take indices 1 to 49.
constexpr int accounts_signed_in = 50;

std::string other_email(int i) { return "other" + std::to_string(i) + "@bench.example"; }
// The sequence number ends the text after its last space, and latencies() parses it back from
// there.
std::string text_of(int seq) { return "latency probe " + std::to_string(seq); }

// Sends texts first..first+messages-1 into a conversation with the receiver.
void send_probes(int first) {
    direct_client client(sender, password);
    client.sign_in();
    // Waiting also ends on closed(), so a refused sign-in fails at once through the !ready() check
    // instead of waiting out 60 s.
    if (!run_until({&client}, [&] { return client.ready() || client.closed(); }, milliseconds(60000)) ||
        !client.ready())
        throw std::runtime_error("the sender did not sign in");
    client.open_conversation(receiver);
    if (!run_until({&client}, [&] { return client.conversation() != nullptr; }, milliseconds(30000)))
        throw std::runtime_error("the receiver did not join the sender's conversation");
    // Seeding with first makes each measurement's gap sequence repeatable.
    std::mt19937 random(first);
    std::uniform_int_distribution<int> gap_ms(20, 30);
    for (int seq = first; seq < first + messages; ++seq) {
        // The deadline is set before sending, so the time the send takes counts toward the 20 to
        // 30 ms gap.
        const auto next = std::chrono::steady_clock::now() + milliseconds(gap_ms(random));
        // With no conversation the probe is skipped but its number is still used up, so fewer than
        // 300 may arrive.
        if (MSN::SwitchboardServerConnection* conversation = client.conversation())
            conversation->sendMessage(text_of(seq));
        // Truncation toward zero can leave 0 ms; the +1 makes each cycle wait at least 1 ms.
        // Example: 0.4 ms left becomes 0, then 1.
        while (std::chrono::steady_clock::now() < next)
            client.cycle(static_cast<int>(std::chrono::duration_cast<milliseconds>(
                                              next - std::chrono::steady_clock::now()).count()) + 1);
    }
    // The predicate is never true, so this always runs the client for the full 500 ms.
    run_until({&client}, [] { return false; }, milliseconds(500));  // let the last ones go out
}

// Microseconds from each probe's "sent" entry to its arrival at the host.
std::vector<double> latencies(const e2e::test_server& server, const host_account& account, int first) {
    // Probe texts are unique, so the text alone identifies a wire entry.
    std::map<std::string, double> sent_at;  // text -> Unix seconds
    for (const std::string& line :
         server.wire_entries({"\"kind\": \"sent\"", "\"server\": \"sb\"", std::string("\"account\": \"") + receiver})) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        const std::string payload = entry.value("payload", "");
        // The message body follows the first blank line; the +4 skips the CRLF CRLF.
        const std::size_t body = payload.find("\r\n\r\n");
        // An rfind at position 0 checks only for a "MSG " prefix.
        if (entry.value("line", "").rfind("MSG ", 0) == 0 && body != std::string::npos)
            sent_at[payload.substr(body + 4)] = entry.at("time").get<double>();
    }
    std::vector<double> result;
    for (const host_account::arrival& a : account.arrivals("kel/chat/recv_msg")) {
        const auto found = sent_at.find(a.msg);
        if (found == sent_at.end())
            continue;
        // Arrivals build up over both measurements, so probes outside this run's numbers are
        // dropped here.
        const int seq = std::stoi(a.msg.substr(a.msg.rfind(' ') + 1));
        if (seq < first || seq >= first + messages)
            continue;
        const double arrived =
            std::chrono::duration<double>(a.wall.time_since_epoch()).count();
        // Both times are Unix seconds. Example: sent 100.0030, arrived 100.0042 gives 1,200 µs.
        result.push_back((arrived - found->second) * 1e6);
    }
    return result;
}

void measure(const e2e::test_server& server, const host_account& account, int first, const std::string& label) {
    // The arrival count is read first, so the wait below targets this run's 300 on top of earlier
    // arrivals.
    const std::size_t before = account.arrivals("kel/chat/recv_msg").size();
    send_probes(first);
    // The wait's result is ignored; lost probes are caught by the count check that follows.
    account.wait_topic("kel/chat/recv_msg", before + messages, milliseconds(30000));
    const std::vector<double> samples = latencies(server, account, first);
    // At least 150 of the 300 probes must be matched.
    if (samples.size() < messages / 2)
        throw std::runtime_error("too few probes arrived (" + std::to_string(samples.size()) + ")");
    print_figure("median, " + label, median(samples) / 1000, "ms");
    print_figure("99th percentile, " + label, quantile(samples, 0.99) / 1000, "ms");
    print_figure("probes received, " + label, static_cast<double>(samples.size()), "messages");
}

} // namespace

int latency_bench() {
    std::vector<bench_account> accounts = {{sender, 0, {receiver}}, {receiver, 10, {sender}}};
    for (int i = 1; i < accounts_signed_in; ++i)
        accounts.push_back({other_email(i), 10, {}});
    e2e::test_server server(accounts_json(accounts));
    server.export_settings();

    host_account account("bench", receiver, password);
    if (!account.sign_in(milliseconds(120000)))
        throw std::runtime_error("the receiver did not sign in");

    print_heading("incoming latency, server write to kel/chat/recv_msg");
    // With only the receiver signed in in this process.
    measure(server, account, 0, "1 account signed in");

    std::vector<std::unique_ptr<host_account>> others;
    std::vector<host_account*> started;
    for (int i = 1; i < accounts_signed_in; ++i) {
        others.push_back(std::make_unique<host_account>("bench" + std::to_string(i), other_email(i), password));
        started.push_back(others.back().get());
    }
    sign_in_all(started, 10);
    // Starting at 300 keeps these probe texts apart from the first run's.
    measure(server, account, messages, std::to_string(accounts_signed_in) + " accounts signed in");
    return 0;
}

} // namespace bench
