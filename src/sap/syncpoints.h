#pragma once

#include <QSemaphore>
#include <QThread>

// Qt's semaphores and thread joins synchronise inside the uninstrumented Qt library, so
// ThreadSanitizer cannot see that a block handed over through a semaphore is complete. These
// wrappers tell it; elsewhere they are the plain calls.
#if defined(__SANITIZE_THREAD__)
#define ORVANTO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTO_TSAN 1
#endif
#endif

#ifdef ORVANTO_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace SyncPoints {

inline void released(void *object)
{
#ifdef ORVANTO_TSAN
    __tsan_release(object);
#else
    (void)object;
#endif
}

inline void acquired(void *object)
{
#ifdef ORVANTO_TSAN
    __tsan_acquire(object);
#else
    (void)object;
#endif
}

inline void release(QSemaphore &semaphore, int n = 1)
{
    released(&semaphore);
    semaphore.release(n);
}

inline void acquire(QSemaphore &semaphore, int n = 1)
{
    semaphore.acquire(n);
    acquired(&semaphore);
}

inline bool tryAcquire(QSemaphore &semaphore, int n, int timeoutMs)
{
    const bool got = semaphore.tryAcquire(n, timeoutMs);
    acquired(&semaphore);
    return got;
}

// At the very end of a thread's run(), and after QThread::wait() in the thread that joins it.
inline void threadFinishing(QThread *thread)
{
    released(thread);
}

inline bool joined(QThread *thread)
{
    const bool done = thread->wait();
    acquired(thread);
    return done;
}

} // namespace SyncPoints
