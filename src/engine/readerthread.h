#pragma once

#include "readercolumns.h"
#include "sap/sapconnection.h"

#include <QThread>

class MergedSource;

// A started reader of a merged source: a connection of its own, read on its own thread, one
// block each time the row producer asks for one. The primary connection is never one of these.
class SAPReaderThread : public QThread
{
public:
    SAPReaderThread(MergedSource &source, ConnectionOwner &owner);
    ~SAPReaderThread() override;

    // Ends the call in flight, so that a stop does not wait for a slow server; from any thread.
    void cancelCall() { connection.cancelCall(); }

protected:
    // The reader loop.
    void run() override;

private:
    // The source sets the columns before the thread starts and reads the block handed over
    // while the reader waits for the next request.
    friend class MergedSource;
    friend class EngineProbe;

    MergedSource &source_;
    ConnectionOwner &owner_;
    // Its own, driven on its thread.
    SapConnection connection;
    // Set by the planning before the thread starts; read by the producer.
    ReaderColumns columns;
    // The block it handed over last, under the source's hand-over lock.
    DataBlock handed;
};
