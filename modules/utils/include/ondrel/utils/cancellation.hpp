#pragma once

#include <exception>

#include "ondrel/utils/export.hpp"

// Process-wide cancellation: a host (or a signal handler it installs) sets the flag, and the long
// mesh algorithms poll it on their calling thread and abandon their work with CancelException.
// Nothing in the library clears the flag once set.

// 0 means go on, any other value means cancel. Exported under its plain name; read and write it
// with __atomic_load_n / __atomic_store_n, since a signal handler may set it.
extern "C" VELMORA_EXPORT int die_ondrel_die;

// Sets die_ondrel_die to 1 and does nothing else; the argument is ignored. Async-signal-safe, so
// a host may install it as a signal handler.
VELMORA_EXPORT void cancelRequestHandler(int);

// Thrown by value by a long operation that finds the cancellation flag set. Adds no message of its
// own: what() is std::exception's.
class VELMORA_EXPORT CancelException : public std::exception {
public:
    CancelException() = default;
    ~CancelException() override;
};

namespace vorlune {

// Throws CancelException when the cancellation flag is set. Call it on the operation's own thread,
// never inside a parallel loop body.
inline void throwIfCancelRequested() {
    if (__atomic_load_n(&die_ondrel_die, __ATOMIC_ACQUIRE) != 0) throw CancelException();
}

}  // namespace vorlune
