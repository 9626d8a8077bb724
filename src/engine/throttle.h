#pragma once

#include "sap/stopsignal.h"

#include <QtGlobal>

#include <climits>

// The wait between two calls of one connection that a run's throttle setting asks for; the
// run's stop ends it at once, now or when it starts.
class Throttle
{
public:
    Throttle(StopSignal &stop, qint32 seconds) : seconds_(seconds), wait_(stop) {}

    bool isSet() const { return seconds_ != 0; }

    // Waits the seconds unless stopped; returns at once when no wait is set or going() says
    // the run is over.
    template <typename Going> void wait(Going going)
    {
        if (seconds_ <= 0 || seconds_ > INT_MAX / 1000 || !going())
            return;
        wait_.sleep(seconds_ * 1000);
    }

private:
    qint32 seconds_;
    StopSignal::Wait wait_;
};
