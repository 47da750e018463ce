#pragma once

// Symbols are hidden by default; what hosts may call carries VELMORA_EXPORT.
#if defined(_WIN32)
#define VELMORA_EXPORT __declspec(dllexport)
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

// For members of an exported class that only the library itself calls (hooks its own files
// share); hosts never bind to them.
#if defined(_WIN32)
#define VELMORA_HIDDEN
#else
#define VELMORA_HIDDEN __attribute__((visibility("hidden")))
#endif
