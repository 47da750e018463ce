#pragma once

// Internal: reserving the large arrays a model reader fills so their memory comes in huge pages.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrel {
namespace detail {

// Reserves room for `count` elements and asks for huge pages on the whole 2 MiB pages inside the
// part not yet written, before it is first touched: the arrays of a large mesh run to tens of
// megabytes, and faulting them in 4 KiB at a time costs more than filling them. Only advice: the
// contents and the vector's behaviour are those of a plain reserve.
template <typename T>
void reserveWithHugePages(std::vector<T>& array, std::size_t count) {
    array.reserve(count);
#ifdef MADV_HUGEPAGE
    const std::size_t huge = std::size_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(array.data() + array.size());
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(array.data() + array.capacity());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1), last = end & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace detail
}  // namespace ondrel
