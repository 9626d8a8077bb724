#pragma once

#include <QJsonObject>

// What a host that keeps the mark of incremental runs hands an action before initRun.
struct IncrementalStart
{
    // The host keeps the mark (a merge into a database, or a state file). Without it, an action
    // that reads changed rows only reads everything up to the upper end of its window, and
    // says so.
    bool markKept = false;
    // The mark of the previous complete run, exactly as getIncrementalMark returned it; empty
    // on a first run.
    QJsonObject previousMark;
    // Whether the action shall also hand over every key the source has (RowSink::keysBegin and
    // keyReady), so that the host can find the rows that were deleted.
    bool wantKeys = false;
};
