#pragma once

// The simulated libraries are built with hidden symbols; only their vendor entry points are seen.
#if defined(_WIN32)
#define SIM_EXPORT __declspec(dllexport)
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif
