/*
 * Prints aligned benchmark figures and takes nearest-rank quantiles of timing samples.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

void print_figure(const std::string& name, double value, const std::string& unit) {
    // Fewer decimals for larger values: 123.4 prints 0, 5.678 prints 2 and 0.0123 prints 3.
    const int digits = value >= 100 ? 0 : value >= 10 ? 1 : value >= 1 ? 2 : 3;
    std::printf("  %-58s %12.*f %s\n", (name + ":").c_str(), digits, value, unit.c_str());
    std::fflush(stdout);
}

void print_heading(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

double quantile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // 10 samples with q = 0.5 give rank 5, so samples[4]; q = 0 gives rank 0 and the smallest
    // sample.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)];
}

} // namespace bench
