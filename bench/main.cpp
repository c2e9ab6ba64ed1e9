// mslm-bench: the benchmarks of the plugin and the protocol library against the local test
// server (see BENCHMARKS.md; scripts/bench runs every group, each in a process of its own).
#include "bench/benches.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

struct group {
    const char* name;
    int (*run)();
};

constexpr group groups[] = {
    {"signin", bench::sign_in_bench}, {"latency", bench::latency_bench}, {"idle", bench::idle_bench},
    {"memory", bench::memory_bench},  {"codec", bench::codec_bench},
};

int usage() {
    std::fprintf(stderr, "usage: mslm-bench signin|latency|idle|memory|codec\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return usage();
    for (const group& g : groups) {
        if (std::strcmp(argv[1], g.name) != 0)
            continue;
        try {
            return g.run();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mslm-bench %s: %s\n", g.name, error.what());
            return 1;
        }
    }
    return usage();
}
