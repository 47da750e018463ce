#include "ondrel/utils/cancellation.hpp"

int die_ondrel_die = 0;

void cancelRequestHandler(int) { __atomic_store_n(&die_ondrel_die, 1, __ATOMIC_RELEASE); }

// Out of line so the class's type information lives in the library and catches match across it.
CancelException::~CancelException() = default;
