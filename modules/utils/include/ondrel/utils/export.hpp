#pragma once

// Symbols are hidden by default; what hosts may call carries VELMORA_EXPORT.
#if defined(_WIN32)
#define VELMORA_EXPORT __declspec(dllexport)
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif
