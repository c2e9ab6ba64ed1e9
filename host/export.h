#pragma once

// Marks what the host library exports to plugins and host programs.
#if defined(_WIN32)
#define KEL_EXPORT __declspec(dllexport)
#else
#define KEL_EXPORT __attribute__((visibility("default")))
#endif
