#include "system/heap.hpp"

#include <cstddef>  // defines __GLIBC__ on glibc, which the checks below need

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orvel {

void configure_heap() {
#ifdef __GLIBC__
    // One arena for every thread (a block freed by one thread can serve the next of another), and
    // blocks up to 32 MiB from the heap rather than from fresh mappings.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void trim_heap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace orvel
