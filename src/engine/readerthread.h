#pragma once

#include "readercolumns.h"
#include "sap/sapconnection.h"

#include <QSemaphore>
#include <QThread>

class ExtractionRun;

// A started reader of a run: a connection of its own, read on its own thread, one block each
// time the row producer asks for one. The primary connection is never one of these.
class SAPReaderThread : public QThread
{
public:
    SAPReaderThread(ExtractionRun &run, ConnectionOwner &owner);
    ~SAPReaderThread() override;

    // Ends its waits at once, for the next block and before a retry; safe from any thread.
    void wake();

    SapConnection connection;
    ReaderColumns columns;
    QSemaphore nextBlockSemaphore;

protected:
    // The reader loop.
    void run() override;

private:
    ExtractionRun &run_;
    ConnectionOwner &owner_;
};
