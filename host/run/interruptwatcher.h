#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Turns SIGINT and SIGTERM into a call of onInterrupt on a thread of its own, so that the
// action's stop is called from outside the thread that runs it; every later signal calls
// onRepeat. Construct it before any other thread is started: the signals are blocked in every
// thread and taken only by the watcher.
class InterruptWatcher
{
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt,
                              std::function<void()> onRepeat = {});
    ~InterruptWatcher();
    bool interrupted() const { return fired.load(); }

private:
    std::function<void()> onInterrupt;
    std::function<void()> onRepeat;
    std::thread watcher;
    std::atomic<bool> fired{false};
};
