#pragma once

#include "orvantocore_global.h"

#include <QStringList>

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
    // The keys of every row the source has (a host that asked for them to find deletes): the
    // key fields' names once, then one call per key; after the last row and before rowsEnded,
    // on the thread of rowReady. The base ignores them.
    virtual void keysBegin(const QStringList &fieldNames);
    virtual void keyReady(const QStringList &values);
};
