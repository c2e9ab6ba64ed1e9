// Idle cost: CPU time and wake-ups (context switches of every thread) per second of signed-in
// network objects left alone, and of one signed-out network object. Memory: resident memory per
// signed-in account with 1,000 contacts, through the plugin and through direct clients.
#include "bench/accounts_file.h"
#include "bench/benches.h"
#include "bench/direct_client.h"
#include "bench/figures.h"
#include "bench/host_account.h"
#include "bench/process_stats.h"
#include "test_server.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include <malloc.h>

namespace bench {
namespace {

using std::chrono::milliseconds;

// Each window sleeps this long, but the rates are divided by the elapsed time actually measured,
// so a sleep that runs over does not inflate them.
constexpr auto window = std::chrono::seconds(10);

// Account i of the 50 server accounts; idle_email(0) serves both the signed-out object and the
// first signed-in account.
std::string idle_email(int i) { return "idle" + std::to_string(i) + "@bench.example"; }
std::string memory_email(int i) { return "memory" + std::to_string(i) + "@bench.example"; }

struct rates {
    double cpu_ms_per_s;
    double switches_per_s;
};

// Samples CPU time and the summed context switches of every thread, sleeps one window, samples
// again and divides both differences by the measured seconds. Example: 0.05 s more CPU and 2,000
// more switches over 10.0 s give 5 ms/s and 200 per second.
rates measure_window() {
    const process_usage before = current_usage();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const process_usage after = current_usage();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {(after.cpu_seconds - before.cpu_seconds) * 1000 / seconds,
            static_cast<double>(after.context_switches - before.context_switches) / seconds};
}

// Signs in accounts [from, to) of `make_email`, ten at a time, and keeps them.
void sign_in_more(std::vector<std::unique_ptr<host_account>>& kept, int from, int to,
                  std::string (*make_email)(int)) {
    // Reallocation of kept moves only the unique_ptrs, not the accounts, so these raw pointers
    // stay valid.
    std::vector<host_account*> started;
    for (int i = from; i < to; ++i) {
        kept.push_back(std::make_unique<host_account>("bench" + std::to_string(i), make_email(i), password));
        started.push_back(kept.back().get());
    }
    // Only the accounts made in this call are passed, so accounts kept from earlier calls are not
    // signed in again.
    sign_in_all(started, 10);
}

} // namespace

// Runs one signed-out window, then grows the signed-in set to 1, 10 and 50 accounts, measuring
// after each step with every earlier account still kept.
int idle_bench() {
    std::vector<bench_account> accounts;
    for (int i = 0; i < 50; ++i)
        accounts.push_back({idle_email(i), 10, {}});
    e2e::test_server server(accounts_json(accounts));
    server.export_settings();

    print_heading("idle cost (10 s windows; wake-ups are context switches of all threads)");
    {
        // The enclosing scope destroys this object before any signed-in window, so it adds nothing
        // to those figures.
        host_account signed_out("bench", idle_email(0), password);
        // The pause keeps the object's start-up out of the measured window.
        std::this_thread::sleep_for(milliseconds(500));
        const rates r = measure_window();
        print_figure("CPU time, 1 signed-out network object", r.cpu_ms_per_s, "ms/s");
        print_figure("wake-ups, 1 signed-out network object", r.switches_per_s, "1/s");
    }
    std::vector<std::unique_ptr<host_account>> kept;
    int signed_in = 0;
    // Counts are cumulative: the passes sign in account 0, then accounts 1 to 9, then 10 to 49.
    for (int count : {1, 10, 50}) {
        sign_in_more(kept, signed_in, count, idle_email);
        signed_in = count;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // let the sign-in traffic settle
        const rates r = measure_window();
        const std::string label = std::to_string(count) + (count == 1 ? " account" : " accounts") + " signed in";
        print_figure("CPU time, " + label, r.cpu_ms_per_s, "ms/s");
        // CPU is reported for the whole process, wake-ups per account: 500 switches/s with 10
        // accounts prints 50.
        print_figure("wake-ups per account, " + label, r.switches_per_s / count, "1/s");
    }
    return 0;
}

// Signs in 11 accounts of 1,000 contacts, first as direct clients and then through the plugin. The
// first account of each kind is signed in before the baseline reading, so only the 10 that follow
// are measured.
int memory_bench() {
    constexpr int measured = 10;
    std::vector<bench_account> accounts;
    // The loop runs to <= measured, which gives 11 accounts: index 0 for the baseline and 1 to 10
    // for the measurement.
    for (int i = 0; i <= measured; ++i)
        accounts.push_back({memory_email(i), 1000, {}});
    e2e::test_server server(accounts_json(accounts));
    server.export_settings();

    // The protocol library alone: direct clients signed in with the same rosters, first.
    std::uint64_t direct_per_account = 0;
    {
        std::vector<std::unique_ptr<direct_client>> clients;
        std::vector<direct_client*> all;
        // The lambda appends to all, so each readiness wait covers every client made so far, not
        // only the new ones.
        const auto sign_in_clients = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                clients.push_back(std::make_unique<direct_client>(memory_email(i), password));
                all.push_back(clients.back().get());
                clients.back()->sign_in();
            }
            const auto ready = [&] {
                for (const direct_client* c : all)
                    if (!c->ready())
                        return false;
                return true;
            };
            if (!run_until(all, ready, milliseconds(120000)))
                throw std::runtime_error("a direct client did not sign in");
        };
        sign_in_clients(0, 1);
        // Trimming hands free heap pages back to the system, so the baseline counts memory in use
        // rather than freed pages.
        malloc_trim(0);
        const std::uint64_t start = resident_bytes();
        sign_in_clients(1, measured + 1);
        malloc_trim(0);
        // Example: 12,000,000 more resident bytes over 10 clients gives 1,200,000 per account.
        direct_per_account = (resident_bytes() - start) / measured;
    }
    // The direct clients were destroyed when the block above ended; trimming returns their freed
    // pages before the plugin's baseline is read.
    malloc_trim(0);

    // The first account pays for what every later one shares (TLS contexts, allocator arenas).
    std::vector<std::unique_ptr<host_account>> kept;
    sign_in_more(kept, 0, 1, memory_email);
    // The one-second pauses let sign-in work that is still running finish before resident memory
    // is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t before = resident_bytes();
    sign_in_more(kept, 1, measured + 1, memory_email);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Freed pages the allocator still holds are included here; the trimmed reading below leaves
    // them out.
    const std::uint64_t after = resident_bytes();
    // What stays once the allocator has handed its free pages back: the part in use.
    malloc_trim(0);
    const std::uint64_t trimmed = resident_bytes();

    print_heading("memory (resident, host contact store included)");
    print_figure("per signed-in account with 1,000 contacts",
                 static_cast<double>(after - before) / measured / 1024, "KiB");
    print_figure("the same after malloc_trim (memory in use)",
                 (static_cast<double>(trimmed) - static_cast<double>(before)) / measured / 1024, "KiB");
    print_figure("direct client of the protocol library, after malloc_trim",
                 static_cast<double>(direct_per_account) / 1024, "KiB");
    // Eleven accounts: the baseline account and the 10 measured ones.
    print_figure("whole process with 11 such accounts", static_cast<double>(after) / (1024 * 1024), "MiB");
    return 0;
}

} // namespace bench
