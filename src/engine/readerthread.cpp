#include "readerthread.h"

#include "mergedsource.h"
#include "sap/syncpoints.h"
#include "told.h"

SAPReaderThread::SAPReaderThread(MergedSource &source, ConnectionOwner &owner)
    : QThread(nullptr), connection(&owner), source_(source), owner_(owner)
{}

// The run joins a started reader before it lets it go.
SAPReaderThread::~SAPReaderThread() = default;

// Also ends the call in flight, so that a stop does not wait for a slow server.
void SAPReaderThread::wake()
{
    SyncPoints::release(nextBlockSemaphore, SapConnection::wakePermits);
    connection.wake();
    connection.cancelCall();
}

// It keeps its connection and its last block when it leaves, because the row producer may
// still be delivering the rows of that block; the run closes it after the thread has ended.
// The window it asks for is only changed while it waits for the next request.
void SAPReaderThread::run()
{
    if (told(owner_, connection.logOn()).goesOn()) {
        while (owner_.runIsGoing()) {
            if (told(owner_, source_.readWindow(connection, columns.fieldNames)).ended() ||
                !owner_.runIsGoing())
                break;
            source_.blockHandedOver();
            SyncPoints::acquire(nextBlockSemaphore);
        }
    }
    // Whatever ended the loop has ended the run; the permit wakes a producer that waits for
    // this reader's block, and it then finds the run no longer going.
    SyncPoints::threadFinishing(this);
    source_.blockHandedOver();
}
