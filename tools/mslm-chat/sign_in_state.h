#pragma once

#include <cstdint>
#include <string>

namespace mslm_chat {

// What the program knows about the account's sign-in, from the statuses it asked for and the
// plugin's events, and the words that tell a person what happened. The plugin signs in again by
// itself after a connection is lost, after 5 s, then 10, 20, ... up to 5 minutes between failed
// attempts; a refused password, a sign-in from another place or the program's own status request
// ends that series.
class sign_in_state {
public:
    enum class phase { signed_out, signing_in, signed_in, signing_out, restoring };

    // `dispatch` names the server a sign-in starts at ("127.0.0.5:1863"); `bad_settings` names
    // settings found malformed at start ("MSLM_LOGIN_URL"), or is empty.
    sign_in_state(std::string own_name, std::string dispatch, std::string bad_settings);

    // The program asked the plugin for `status` (0: offline).
    void asked(std::int32_t status);
    // "kel/system/error": the reason of the logout that follows.
    void error(const std::string& reason);
    void login();
    // "kel/system/logout": the new phase, and the line that says what happened.
    std::string logout();

    phase current() const { return phase_; }
    // Text handed to the plugin can still go out: signed in, or a sign-in is under way or planned.
    bool under_way() const;
    // The wait before the plugin's next automatic attempt (while restoring).
    std::int64_t next_attempt() const { return delay_; }

    // The reason words of "kel/system/error" ("wrong password for alice@example.com").
    std::string reason_text(const std::string& reason) const;

private:
    std::string own_name_;
    std::string dispatch_;
    std::string bad_settings_;
    phase phase_ = phase::signed_out;
    std::string reason_;  // of the coming logout
    std::int64_t delay_ = 0;
};

} // namespace mslm_chat
