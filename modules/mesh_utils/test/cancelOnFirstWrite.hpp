#pragma once

#include <csignal>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "ondrel/utils/cancellation.hpp"

namespace meshgen {

// Sets the cancellation flag at the first write into a watched array, as a host's cancel button
// would between two polls with no log line in between: the whole pages inside the array are made
// read-only, and the fault handler sets the flag and makes them writable again, so the faulting
// write then goes through. A fault anywhere else is left to the default action. One at a time;
// clears the flag and restores the pages and the previous handler when it goes.
class CancelOnFirstWrite {
public:
    CancelOnFirstWrite(const void* data, size_t bytes) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = reinterpret_cast<uintptr_t>(data), end = begin + bytes;
        first_ = (begin + page - 1) / page * page;
        length_ = end / page * page > first_ ? end / page * page - first_ : 0;
        fired_ = 0;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = &CancelOnFirstWrite::onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous_);
        if (length_ > 0) mprotect(reinterpret_cast<void*>(first_), length_, PROT_READ);
    }
    ~CancelOnFirstWrite() {
        if (length_ > 0) mprotect(reinterpret_cast<void*>(first_), length_, PROT_READ | PROT_WRITE);
        sigaction(SIGSEGV, &previous_, nullptr);
        __atomic_store_n(&die_ondrel_die, 0, __ATOMIC_RELEASE);
    }
    CancelOnFirstWrite(const CancelOnFirstWrite&) = delete;
    CancelOnFirstWrite& operator=(const CancelOnFirstWrite&) = delete;

    // Whether some pages were watched (the array spans a whole page) and a write reached them.
    bool watching() const { return length_ > 0; }
    bool fired() const { return fired_ != 0; }

private:
    static void onFault(int, siginfo_t* info, void*) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
        if (address >= first_ && address - first_ < length_) {
            __atomic_store_n(&die_ondrel_die, 1, __ATOMIC_RELEASE);
            fired_ = 1;
            mprotect(reinterpret_cast<void*>(first_), length_, PROT_READ | PROT_WRITE);
            return;
        }
        signal(SIGSEGV, SIG_DFL);  // not ours: the fault repeats and ends the process as it would
    }

    static inline uintptr_t first_ = 0;
    static inline size_t length_ = 0;
    static inline volatile sig_atomic_t fired_ = 0;
    struct sigaction previous_;
};

}  // namespace meshgen
