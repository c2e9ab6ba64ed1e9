/*
 * Builds the test server's accounts file as one JSON object keyed by email, each entry with the
 * shared password and identical forward and allow lists.
 */
#include "bench/accounts_file.h"

#include <nlohmann/json.hpp>

namespace bench {

std::string accounts_json(const std::vector<bench_account>& accounts) {
    nlohmann::json file = nlohmann::json::object();
    for (const bench_account& account : accounts) {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < account.contacts; ++i)
            list.push_back("c" + std::to_string(i) + "@roster.example");
        for (const std::string& other : account.friends)
            list.push_back(other);
        // A repeated email replaces the earlier entry; generated contacts come before friends,
        // e.g. contacts 2 and friend x gives c0, c1, x.
        file[account.email] = {{"password", password}, {"name", account.email}, {"forward", list}, {"allow", list}};
    }
    return file.dump();
}

} // namespace bench
