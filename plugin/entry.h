#pragma once

#include "host/plugin.h"

#include <cstdint>

#if defined(_WIN32)
#define MSLM_EXPORT __declspec(dllexport)
#else
#define MSLM_EXPORT __attribute__((visibility("default")))
#endif

// The plugin's one export: registers a cplugin with the host's plugin registry and returns the
// registry's result (or the host's, when the registry cannot be found).
extern "C" MSLM_EXPORT std::int32_t kel_plugin_entry(kel::ihost* host);
