#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// The stop of a run: set once from any thread, it ends every wait that watches it, now or when
// the wait starts. A failure stops the run as a user's stop does. A part of the run that may end
// before the run does (its readers of one pass) has a stop of its own inside the run's, which
// the run's stops too. std:: rather than Qt's locks: ThreadSanitizer sees the waits of the
// standard library.
class StopSignal
{
public:
    StopSignal() = default;
    // Stopped by its own request or by outer's; lives inside outer's life.
    explicit StopSignal(StopSignal &outer);
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    // From any thread.
    void request();
    // A new run: on the thread that starts it, while none of the run's threads runs.
    void clear() { requested_.store(false); }
    bool requested() const { return requested_.load() || (outer_ && outer_->requested()); }

    class Wait;

private:
    void wakeWaits();

    std::atomic<bool> requested_{false};
    StopSignal *outer_ = nullptr;
    // The waits that watch this stop and the stops inside it; request() wakes each of them.
    std::mutex waitsMutex_;
    std::vector<Wait *> waits_;
    std::vector<StopSignal *> inner_;
};

// One place where threads wait for each other (a hand-over) or for time to pass (a throttle,
// a retry), under its own lock; the stop it watches wakes it. Whoever holds its lock must not
// request the stop.
class StopSignal::Wait
{
public:
    explicit Wait(StopSignal &stop);
    ~Wait();
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    bool stopped() const { return stop_.requested(); }

    // With the lock held: waits until ready() holds; false when the stop came first. going()
    // is asked every pollMs for what no one here can wake the wait for (the host's own state);
    // false from it ends the wait as a stop does.
    template <typename Ready, typename Going>
    bool until(std::unique_lock<std::mutex> &held, Ready ready, Going going)
    {
        for (;;) {
            if (stopped() || !going())
                return false;
            if (ready())
                return true;
            changed_.wait_for(held, std::chrono::milliseconds(pollMs));
        }
    }
    // Waits ms unless the stop or a wake ends the wait first; nothing before it counts.
    void sleep(int ms);
    // Whoever waits looks again: the state it waits for changed. From any thread that does
    // not hold the lock; the second form with it held.
    void wake();
    void wake(std::unique_lock<std::mutex> &held);

    // How often until() asks going(). The host stops the action as it changes its state, so
    // this bounds only a change that comes without.
    static constexpr int pollMs = 100;

private:
    friend class StopSignal;

    StopSignal &stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Counts the wakes, so that a sleep ends on one that came after it began.
    unsigned wakes_ = 0;
};
