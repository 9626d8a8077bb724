// QThread::wait() returns as soon as run() has ended, before the thread has released its own
// data, so QtTest's watchdog thread (and any QThread) may still be leaving when main returns.
// The leak check at exit would then now and then find that thread's data neither freed nor
// referenced any more. Registered after the sanitizer runtime's own exit handler, this one runs
// before it and lets such threads finish; a thread that stays longer is left to the check.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int threadCount()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent *entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

void waitForLeavingThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

[[maybe_unused]] const int registered = std::atexit(waitForLeavingThreads);

} // namespace
