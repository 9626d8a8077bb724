/*
 * Takes the place of malloc, calloc and realloc for the process and counts their calls between
 * arm() and disarm(). The work itself goes to glibc's own entry points, since calling malloc from
 * here would recurse. The counters are atomic because any thread may allocate.
 */
#include "mallocprobe.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<bool> armed{false};
std::atomic<std::int64_t> count{0};
} // namespace

#ifndef ORVANTO_NO_MALLOC_PROBE
// glibc's own entry points; the definitions below take the place of malloc for the process.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

extern "C" void *malloc(size_t size)
{
    if (armed.load(std::memory_order_relaxed))
        count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t n, size_t size)
{
    if (armed.load(std::memory_order_relaxed))
        count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t size)
{
    if (armed.load(std::memory_order_relaxed))
        count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
#endif

namespace MallocProbe {

void arm()
{
    // Cleared before arming, so that no call counted after arming is lost.
    count = 0;
    armed = true;
}

std::int64_t disarm()
{
    armed = false;
#ifdef ORVANTO_NO_MALLOC_PROBE
    return -1;
#else
    return count.load();
#endif
}

} // namespace MallocProbe
