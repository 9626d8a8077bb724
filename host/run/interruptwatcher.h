#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Turns SIGINT and SIGTERM into a call of onInterrupt on a thread of its own, so that the
// action's stop is called from outside the thread that runs it; every later one calls onRepeat.
// Both get the signal's number. No other signal ends the watching. Construct it before any other
// thread is started: the signals are blocked in every thread and taken only by the watcher.
class InterruptWatcher
{
public:
    explicit InterruptWatcher(std::function<void(int)> onInterrupt,
                              std::function<void(int)> onRepeat = {});
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

    bool interrupted() const { return first.load() != 0; }
    // The first signal taken; 0 while none came.
    int signal() const { return first.load(); }

private:
    std::function<void(int)> onInterrupt;
    std::function<void(int)> onRepeat;
    std::thread watcher;
    std::atomic<int> first{0};
    std::atomic<bool> stopping{false};
};

// The exit status of a program that a signal made end: 128 and its number, as shells report.
constexpr int exitStatusFor(int signal)
{
    return 128 + signal;
}
