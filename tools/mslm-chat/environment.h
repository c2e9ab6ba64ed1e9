#pragma once

namespace mslm_chat {

// Turns on the plugin's opt-in features this program shows, unless the user set the variable:
// MSLM_OUTCOME_EVENTS=1 (whether each text went out, why a sign-in failed) and
// MSLM_OFFLINE_MESSAGES=fetch (offline messages shown). With `keep_offline_messages` the
// variable is unset instead, whatever it was, so that they stay on the server. Call it before
// any thread starts.
void choose_plugin_features(bool keep_offline_messages);

} // namespace mslm_chat
