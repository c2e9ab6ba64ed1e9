#pragma once

#include <string>
#include <vector>

namespace bench {

// Prints one figure as "name: value unit", aligned, on standard output.
void print_figure(const std::string& name, double value, const std::string& unit);
// Prints a heading line for a group of figures.
void print_heading(const std::string& text);

// The q-quantile (0..1) of the samples by the nearest-rank rule; 0 for none.
double quantile(std::vector<double> samples, double q);
inline double median(std::vector<double> samples) { return quantile(std::move(samples), 0.5); }

} // namespace bench
