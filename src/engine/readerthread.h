#pragma once

#include "readercolumns.h"
#include "sap/sapconnection.h"
#include "sap/syncpoints.h"

#include <QSemaphore>
#include <QThread>

class MergedSource;

// A started reader of a merged source: a connection of its own, read on its own thread, one
// block each time the row producer asks for one. The primary connection is never one of these.
class SAPReaderThread : public QThread
{
public:
    SAPReaderThread(MergedSource &source, ConnectionOwner &owner);
    ~SAPReaderThread() override;

    // From the producer: read the next block.
    void nextBlock() { SyncPoints::release(nextBlockSemaphore); }
    // Ends its waits at once, for the next block and before a retry; safe from any thread.
    void wake();

    SapConnection connection;
    ReaderColumns columns;

protected:
    // The reader loop.
    void run() override;

private:
    MergedSource &source_;
    ConnectionOwner &owner_;
    QSemaphore nextBlockSemaphore;
};
