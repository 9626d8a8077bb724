#pragma once

#include "sap/syncpoints.h"

#include <QSemaphore>
#include <QtGlobal>

#include <climits>

// The wait between two calls of one connection that a run's throttle setting asks for; a wake
// (a stop) ends it at once, now or when it starts.
class Throttle
{
public:
    explicit Throttle(qint32 seconds = 0) : seconds_(seconds) {}

    void setSeconds(qint32 seconds) { seconds_ = seconds; }
    bool isSet() const { return seconds_ != 0; }

    // Waits the seconds unless woken; returns at once when no wait is set or going() says the
    // run is over.
    template <typename Going> void wait(Going going)
    {
        if (seconds_ <= 0 || seconds_ > INT_MAX / 1000)
            return;
        // One permit more than it holds, so that only a wake ends the wait early. The permits
        // are counted before the run is looked at: a stop after the look wakes more than were
        // counted.
        const int held = woken_.available();
        if (!going())
            return;
        SyncPoints::tryAcquire(woken_, held + 1, seconds_ * 1000);
    }
    // From any thread.
    void wake();

private:
    qint32 seconds_;
    QSemaphore woken_;
};
