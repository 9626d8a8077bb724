#pragma once

#include "orvantocore_global.h"

#include <atomic>

class ActionItem;
class RowSink;

// Runs one action the way the host runs a graph: runState 2, initRun, the row producer until it
// returns true, then close. interrupt() may come from any thread.
class ORVANTOCORE_EXPORT ActionRunner
{
public:
    enum Outcome
    {
        Finished,
        Failed,
        Interrupted
    };

    ActionRunner(ActionItem *action, RowSink *sink);
    // 0: no limit. A run that reaches the limit is stopped and counts as finished.
    void setRowLimit(quint64 rows) { rowLimit = rows; }
    Outcome run();
    void interrupt();
    bool interrupted() const { return stopRequested.load(); }

private:
    ActionItem *action;
    RowSink *sink;
    std::atomic<bool> stopRequested{false};
    quint64 rowLimit = 0;
};
