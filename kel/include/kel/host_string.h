#pragma once

#include "host/export.h"

#include <cstddef>
#include <string>

namespace kel {

// Host strings made by the host itself (values handed out by records): a new string from the
// process string manager holding `n` characters of `text`.
KEL_EXPORT char* new_host_string(const char* text, std::size_t n);
// Frees a host string through the manager recorded in its header; null is ignored.
KEL_EXPORT void free_host_string(char* s);
// The characters of a host string (its stored length), empty for null.
KEL_EXPORT std::string to_std_string(const char* s);

} // namespace kel
