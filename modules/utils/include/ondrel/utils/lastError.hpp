#pragma once

#include <string>

#include "ondrel/utils/export.hpp"

// The process-wide last-error message of the C interface. One message for the whole process,
// guarded by its own mutex; the newest failure replaces the older one and nothing resets it.

// Replaces the stored message by a copy of `message`. Safe from any thread. The exception guard of
// the C functions is its only caller.
VELMORA_EXPORT void setLibraryError(const std::string& message);

// Returns a copy of the stored message: "" until the first guarded call failed, afterwards the
// message of the newest failure ("Error occurred in native library. Error code: <code>").
// Safe from any thread; never throws except for lack of memory.
VELMORA_EXPORT std::string getLibraryError();
