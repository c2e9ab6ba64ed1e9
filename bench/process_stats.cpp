/*
 * Reads the process's own usage from getrusage and /proc: CPU time for the whole process, context
 * switches summed over each live thread's status file, and resident memory from statm. Benchmarks
 * call current_usage before and after a window and take the differences.
 */
#include "bench/process_stats.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace bench {
namespace {

// voluntary_ctxt_switches + nonvoluntary_ctxt_switches of one thread's status file.
std::uint64_t switches_of(const std::filesystem::path& status) {
    std::ifstream in(status);
    std::string key;
    std::uint64_t total = 0;
    // The file is read as whitespace-separated tokens; the count is the token after a matching
    // key.
    while (in >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            std::uint64_t n = 0;
            in >> n;
            total += n;
        }
    }
    return total;
}

} // namespace

process_usage current_usage() {
    process_usage usage;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    // Seconds and microseconds are summed separately: 1 s 600,000 µs user plus 0 s 500,000 µs
    // system gives 2.1.
    usage.cpu_seconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                        static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    std::error_code ignored;
    // If the directory cannot be read, the error is ignored and the count stays 0; threads that
    // have exited since an earlier reading drop out of the sum.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored))
        usage.context_switches += switches_of(task.path() / "status");
    return usage;
}

std::uint64_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    in >> size >> resident;
    // The second field of statm is resident pages: 1,000 pages of 4,096 bytes give 4,096,000
    // bytes.
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace bench
