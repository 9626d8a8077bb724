#pragma once

#include "sap/result.h"

// How a run reads its rows in one read mode. plan() reads what the first row needs and
// delivers it, nextRow() one more; both on the producer's thread. The run's stop ends every
// wait of the source; cancelCalls() also ends the calls in flight of the source's threads, from
// any thread. finish() stops and joins its threads and closes their connections.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual Result plan() = 0;
    virtual Result nextRow() = 0;
    virtual void cancelCalls() = 0;
    virtual void finish() = 0;
};
