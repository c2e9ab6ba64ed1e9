/*
 * Tracks the sign-in through phases driven by the plugin's requests and events, and turns each
 * logout into a sentence for the user. asked records a requested status, error stores the latest
 * reason, and login marks success. logout consumes the reason and moves the phase. While
 * reconnecting, it also doubles the retry delay up to a cap.
 */
#include "sign_in_state.h"

#include "terminal_text.h"

namespace mslm_chat {
namespace {

constexpr std::int64_t first_delay = 5;
constexpr std::int64_t last_delay = 300;

// Reasons after which the plugin does not sign in again by itself.
bool ends_the_series(const std::string& reason) {
    // Any other reason, including an empty or unknown one, leads from signed_in to restoring
    // rather than to signed_out.
    return reason == "password" || reason == "elsewhere" || reason == "settings";
}

} // namespace

sign_in_state::sign_in_state(std::string own_name, std::string dispatch, std::string bad_settings)
    : own_name_(std::move(own_name)), dispatch_(std::move(dispatch)),
      bad_settings_(std::move(bad_settings)) {}

void sign_in_state::asked(std::int32_t status) {
    delay_ = 0;
    // Status 0 asks to sign out: a session being opened or already open becomes signing_out, and
    // anything else goes straight to signed_out. Any other status starts signing in unless the
    // session is already signed in.
    if (status == 0)
        phase_ = phase_ == phase::signed_in || phase_ == phase::signing_in ? phase::signing_out
                                                                            : phase::signed_out;
    else if (phase_ != phase::signed_in)
        phase_ = phase::signing_in;
}

void sign_in_state::error(const std::string& reason) { reason_ = reason; }

void sign_in_state::login() {
    phase_ = phase::signed_in;
    reason_.clear();
    delay_ = 0;
}

std::string sign_in_state::logout() {
    // The reason is taken and cleared first, so it describes only this logout and cannot carry
    // over into the next one.
    const std::string reason = reason_;
    reason_.clear();
    const std::string because = reason.empty() ? "" : reason_text(reason);
    switch (phase_) {
    case phase::signing_in:
        phase_ = phase::signed_out;
        if (because.empty())
            return "could not sign in, or the connection was lost before sign-in completed";
        return "could not sign in: " + because;
    case phase::signed_in:
        if (ends_the_series(reason)) {
            phase_ = phase::signed_out;
            return "signed out: " + because + "; not signing in again by itself";
        }
        phase_ = phase::restoring;
        delay_ = first_delay;
        return "connection lost" + (because.empty() ? "" : " (" + because + ")") +
               "; signing in again in " + std::to_string(delay_) + " s";
    case phase::restoring:
        if (ends_the_series(reason)) {
            phase_ = phase::signed_out;
            delay_ = 0;
            return "could not sign in again: " + because + "; not trying again";
        }
        // Doubles the wait up to a cap: 5, 10, 20, 40, 80, 160, then 300 (because 160 is at least
        // 150), and 300 from then on.
        delay_ = delay_ >= last_delay / 2 ? last_delay : delay_ * 2;
        return "could not sign in again" + (because.empty() ? "" : ": " + because) +
               "; next try in " + std::to_string(delay_) + " s";
    case phase::signing_out:
    case phase::signed_out:
        phase_ = phase::signed_out;
        return "signed out";
    }
    return "signed out";
}

bool sign_in_state::under_way() const {
    return phase_ == phase::signing_in || phase_ == phase::signed_in || phase_ == phase::restoring;
}

std::string sign_in_state::reason_text(const std::string& reason) const {
    if (reason == "password")
        return "wrong password for " + own_name_;
    if (reason == "unreachable")
        return "cannot reach " + dispatch_;
    if (reason == "certificate")
        return "certificate not trusted";
    if (reason == "timeout")
        return "the server did not answer within 60 s";
    if (reason == "elsewhere")
        return "signed in from another place";
    if (reason == "server")
        return "the server broke off the sign-in";
    if (reason == "settings")
        return bad_settings_.empty() ? "a setting of the plugin is not valid"
                                     : "the setting " + bad_settings_ + " is not valid";
    // An unknown reason is passed through printable so that whatever the plugin sent is shown as
    // text.
    return "the plugin gives the reason \"" + printable(reason) + "\"";
}

} // namespace mslm_chat
