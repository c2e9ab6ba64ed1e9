/*
 * Sets the plugin's environment switches before it reads them. set_unless_chosen leaves alone any
 * variable the user already set.
 */
#include "environment.h"

#include <cstdlib>

namespace mslm_chat {
namespace {

// Sets the variable (null: removes it).
void set_variable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");  // an empty value removes it
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

void set_unless_chosen(const char* name, const char* value) {
    if (!std::getenv(name))
        set_variable(name, value);
}

} // namespace

void choose_plugin_features(bool keep_offline_messages) {
    set_unless_chosen("MSLM_OUTCOME_EVENTS", "1");
    if (keep_offline_messages)
        set_variable("MSLM_OFFLINE_MESSAGES", nullptr);
    else
        set_unless_chosen("MSLM_OFFLINE_MESSAGES", "fetch");
}

} // namespace mslm_chat
