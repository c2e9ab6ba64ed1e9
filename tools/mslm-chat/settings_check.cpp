/*
 * Turns the network layer's list of malformed settings into printable sentences. Also works out
 * the dispatch host that is shown in sign-in messages.
 */
#include "settings_check.h"

#include "terminal_text.h"

namespace mslm_chat {

std::vector<setting_problem> check_settings(const environment_lookup& lookup) {
    std::vector<setting_problem> problems;
    for (const mslm::invalid_setting& setting : mslm::invalid_settings(lookup)) {
        const char* value = lookup(setting.name.c_str());
        problems.push_back({setting.name, setting.name + " is not " + setting.expected + ": \"" +
                                              printable(value ? value : "") + "\""});
    }
    return problems;
}

std::string dispatch_address(const environment_lookup& lookup) {
    std::string host = "messenger.hotmail.com";
    if (const char* server = lookup("MSLM_SERVER"); server && *server)
        host = std::string(server).substr(0, std::string(server).find(':'));
    if (const char* dispatch = lookup("MSLM_DISPATCH_HOST"); dispatch && *dispatch)
        host = dispatch;
    return printable(host) + ":1863";
}

} // namespace mslm_chat
