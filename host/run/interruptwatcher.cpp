#include "interruptwatcher.h"

#include <csignal>
#include <pthread.h>

namespace {

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1); // ends the watcher
    return set;
}

} // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt,
                                   std::function<void()> onRepeat)
    : onInterrupt(std::move(onInterrupt)), onRepeat(std::move(onRepeat))
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher = std::thread([this, set] {
        int signal = 0;
        while (sigwait(&set, &signal) == 0) {
            if (signal == SIGUSR1)
                return;
            if (!fired.exchange(true))
                this->onInterrupt();
            else if (this->onRepeat)
                this->onRepeat();
        }
    });
}

InterruptWatcher::~InterruptWatcher()
{
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
}
