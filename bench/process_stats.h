#pragma once

#include <cstdint>

namespace bench {

// What this process has used so far, summed over its threads.
struct process_usage {
    double cpu_seconds = 0;          // user and system time
    std::uint64_t context_switches = 0;  // voluntary and involuntary, over every live thread
};
process_usage current_usage();

// Resident memory of this process in bytes (/proc/self/statm).
std::uint64_t resident_bytes();

} // namespace bench
