#include "interruptwatcher.h"

#include <csignal>
#include <pthread.h>

namespace {

// Wakes the watcher when it is to end. Anyone may send it: only the flag set before our own
// one says to end, so a stray one from outside is taken and dropped.
constexpr int wakeSignal = SIGUSR1;

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, wakeSignal);
    return set;
}

} // namespace

InterruptWatcher::InterruptWatcher(std::function<void(int)> onInterrupt,
                                   std::function<void(int)> onRepeat)
    : onInterrupt(std::move(onInterrupt)), onRepeat(std::move(onRepeat))
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher = std::thread([this, set] {
        for (;;) {
            int taken = 0;
            if (sigwait(&set, &taken) != 0)
                continue;
            if (taken == wakeSignal) {
                if (stopping.load())
                    return;
                continue;
            }
            int none = 0;
            if (first.compare_exchange_strong(none, taken))
                this->onInterrupt(taken);
            else if (this->onRepeat)
                this->onRepeat(taken);
        }
    });
}

InterruptWatcher::~InterruptWatcher()
{
    stopping = true;
    pthread_kill(watcher.native_handle(), wakeSignal);
    watcher.join();
}
