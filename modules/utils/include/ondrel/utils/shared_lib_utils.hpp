#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include <glog/logging.h>

#include "ondrel/utils/lastError.hpp"

// The exception guard of the exported C functions: nothing thrown inside the library may cross
// into a host that cannot catch C++ exceptions.

namespace vorlune {

namespace detail {

// Logs one ERROR line, stores "Error occurred in native library. Error code: <status>" as the
// last-error message and returns status. Composing the texts can itself fail (lack of memory);
// then the failure is dropped rather than thrown across the C boundary.
inline int reportGuardedFailure(const char* functionName, int status, const char* kind,
                                const char* what) noexcept {
    try {
        if (what != nullptr)
            LOG(ERROR) << kind << functionName << ": " << what;
        else
            LOG(ERROR) << kind << functionName;
        setLibraryError("Error occurred in native library. Error code: " + std::to_string(status));
    } catch (...) {
    }
    return status;
}

}  // namespace detail

// Runs body() and returns its status: 0 when it returned normally (the last-error message is left
// as it was); otherwise, by the first matching class, -1 for std::logic_error, -2 for
// std::runtime_error, -3 for any other std::exception and -42 for anything else, with one ERROR
// log line naming functionName and the last-error message set. Never throws.
template <typename Body>
int runGuarded(const char* functionName, Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const std::logic_error& e) {
        return detail::reportGuardedFailure(functionName, -1, "Logic error in ", e.what());
    } catch (const std::runtime_error& e) {
        return detail::reportGuardedFailure(functionName, -2, "Runtime error in ", e.what());
    } catch (const std::exception& e) {
        return detail::reportGuardedFailure(functionName, -3, "Exception in ", e.what());
    } catch (...) {
        return detail::reportGuardedFailure(functionName, -42, "Unknown exception in ", nullptr);
    }
}

}  // namespace vorlune
