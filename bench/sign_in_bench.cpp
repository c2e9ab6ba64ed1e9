// Sign-in time from set_status(1) to "kel/system/login" through the plugin, and from connect to
// connectionReady through the direct client, for rosters of 10, 1,000 and 5,000 contacts.
#include "bench/accounts_file.h"
#include "bench/benches.h"
#include "bench/direct_client.h"
#include "bench/figures.h"
#include "bench/host_account.h"
#include "test_server.h"

#include <stdexcept>

namespace bench {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One server account per size, whose email names its roster size.
constexpr std::size_t roster_sizes[] = {10, 1000, 5000};

std::string email_for(std::size_t contacts) { return "roster" + std::to_string(contacts) + "@bench.example"; }

double ms_since(steady_clock::time_point start, steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double plugin_sign_in(const std::string& email) {
    host_account account("bench", email, password);
    const steady_clock::time_point start = steady_clock::now();
    account.set_status(1);
    if (!account.wait_topic("kel/system/login", 1, milliseconds(120000)))
        throw std::runtime_error("the plugin did not sign in " + email);  // timed: no second attempt
    // Measured to the arrival's own steady timestamp, so the time wait_topic takes to notice the
    // event is not counted.
    return ms_since(start, account.arrivals("kel/system/login").front().steady);
}

double direct_sign_in(const std::string& email) {
    direct_client client(email, password);
    const steady_clock::time_point start = steady_clock::now();
    client.sign_in();
    // Waiting ends early on closed(), and the !ready() check then throws.
    if (!run_until({&client}, [&] { return client.ready() || client.closed(); }, milliseconds(120000)) ||
        !client.ready())
        throw std::runtime_error("the direct client did not sign in " + email);
    // The end time is taken when run_until returns, so its polling delay is included.
    return ms_since(start, steady_clock::now());
}

} // namespace

int sign_in_bench() {
    std::vector<bench_account> accounts;
    for (std::size_t size : roster_sizes)
        accounts.push_back({email_for(size), size, {}});
    e2e::test_server server(accounts_json(accounts));
    server.export_settings();

    // Untimed: the first TLS handshakes and the server's first replies.
    plugin_sign_in(email_for(10));
    direct_sign_in(email_for(10));

    print_heading("sign-in time (median of the runs)");
    for (std::size_t size : roster_sizes) {
        // Odd run counts (3 for 5,000 contacts, 5 otherwise) make the median the middle run.
        const int runs = size >= 5000 ? 3 : 5;
        std::vector<double> plugin, direct;
        for (int i = 0; i < runs; ++i) {
            // Plugin and direct sign-ins alternate within each run.
            plugin.push_back(plugin_sign_in(email_for(size)));
            direct.push_back(direct_sign_in(email_for(size)));
        }
        const std::string roster = std::to_string(size) + " contacts";
        print_figure("plugin, set_status(1) to login, " + roster, median(plugin), "ms");
        print_figure("direct client, connect to ready, " + roster, median(direct), "ms");
        // Ratio of the medians: 300 ms against 200 ms prints 1.5.
        print_figure("ratio plugin / direct, " + roster, median(plugin) / median(direct), "x");
    }
    return 0;
}

} // namespace bench
