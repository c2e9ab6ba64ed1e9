#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* password = "bench123";

// An account of the benchmark server: `contacts` made-up contacts (c<i>@roster.example, not
// accounts) on its forward and allow lists, and the named accounts as friends on both lists.
struct bench_account {
    std::string email;
    std::size_t contacts = 0;
    std::vector<std::string> friends;
};

// The test server's accounts file for these accounts, all with the password above.
std::string accounts_json(const std::vector<bench_account>& accounts);

} // namespace bench
