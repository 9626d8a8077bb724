#pragma once

#include "orvantocore_global.h"

class OneRow;
struct RunEvent;

// Where the host sends the rows an action makes ready; called on the thread that runs the action.
class ORVANTOCORE_EXPORT RowSink
{
public:
    virtual ~RowSink();
    virtual void rowReady(int pin, const OneRow &row) = 0;
    // After the last row and before the action closes, on the same thread; complete when the
    // action delivered all its rows and the run neither failed nor was stopped.
    virtual void rowsEnded(bool complete);
    // What the running action tells of its retries and its failure (ActionItem::runEvent),
    // from any thread of the run; nothing unless the host wants it.
    virtual void runEvent(const RunEvent &event);
};
