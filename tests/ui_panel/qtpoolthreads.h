#pragma once

#include <QSemaphore>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#define QTPOOL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QTPOOL_TSAN 1
#endif
#endif

#ifdef QTPOOL_TSAN
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// Qt's raster engine hands large fills to its global thread pool and takes them back through
// Qt's own futex mutex and semaphore, which ThreadSanitizer cannot see, so it reports Qt's
// hand-overs (job allocation, the pool's queues) as races: their stacks hold Qt frames only, and
// no suppression pattern can name them without naming all of Qt. Nothing of ours runs in that
// pool. So, while an object of this class lives, under ThreadSanitizer, every thread of the pool
// ignores its own memory accesses (it still sees their locks); the threads are started at once
// and kept until then. Elsewhere it only starts the threads.
class QtPoolThreadsIgnored
{
public:
    QtPoolThreadsIgnored()
    {
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
#ifdef QTPOOL_TSAN
        onEveryThread(__tsan_ignore_thread_begin);
#else
        onEveryThread([] {});
#endif
    }
    ~QtPoolThreadsIgnored()
    {
#ifdef QTPOOL_TSAN
        onEveryThread(__tsan_ignore_thread_end);
#endif
        QThreadPool::globalInstance()->setExpiryTimeout(30000);
    }
    QtPoolThreadsIgnored(const QtPoolThreadsIgnored &) = delete;
    QtPoolThreadsIgnored &operator=(const QtPoolThreadsIgnored &) = delete;

private:
    // All jobs are busy at once, so each one holds a thread of its own.
    static void onEveryThread(void (*act)())
    {
        static QSemaphore running;
        static QSemaphore go;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int n = pool->maxThreadCount();
        for (int i = 0; i < n; ++i)
            pool->start([act] {
                act();
                running.release();
                go.acquire();
            });
        running.acquire(n);
        go.release(n);
    }
};
