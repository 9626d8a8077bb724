/*
 * Carries a stop to the threads that wait for it. Waits and inner signals enter themselves in
 * their signal's lists when constructed and leave when destroyed, and request walks those lists
 * downwards, locking each signal before the ones inside it.
 */
#include "stopsignal.h"

#include <algorithm>

StopSignal::StopSignal(StopSignal &outer) : outer_(&outer)
{
    std::lock_guard registry(outer.waitsMutex_);
    outer.inner_.push_back(this);
}

StopSignal::~StopSignal()
{
    if (!outer_)
        return;
    std::lock_guard registry(outer_->waitsMutex_);
    auto &inner = outer_->inner_;
    inner.erase(std::find(inner.begin(), inner.end(), this));
}

void StopSignal::request()
{
    // Set before the wake: a woken waiter asks stopped() again and would go back to sleep if the
    // flag were not yet visible.
    requested_.store(true);
    wakeWaits();
}

void StopSignal::wakeWaits()
{
    // Held during the whole walk, so no listed wait or inner signal can finish its destructor
    // meanwhile.
    std::lock_guard registry(waitsMutex_);
    for (Wait *wait : waits_)
        wait->wake();
    for (StopSignal *inner : inner_)
        inner->wakeWaits();
}

StopSignal::Wait::Wait(StopSignal &stop) : stop_(stop)
{
    std::lock_guard registry(stop_.waitsMutex_);
    stop_.waits_.push_back(this);
}

StopSignal::Wait::~Wait()
{
    std::lock_guard registry(stop_.waitsMutex_);
    stop_.waits_.erase(std::find(stop_.waits_.begin(), stop_.waits_.end(), this));
}

void StopSignal::Wait::sleep(int ms)
{
    std::unique_lock held(mutex_);
    // If the count is 3 on entry, only a wake that makes it 4 ends the sleep; earlier ones are
    // ignored.
    const unsigned seen = wakes_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    changed_.wait_until(held, deadline, [&] { return stopped() || wakes_ != seen; });
}

void StopSignal::Wait::wake()
{
    // Taken, so that a waiter between its look and its wait does not miss the wake.
    std::unique_lock held(mutex_);
    wake(held);
}

void StopSignal::Wait::wake(std::unique_lock<std::mutex> &held)
{
    (void)held;
    ++wakes_;
    changed_.notify_all();
}
