#include "readerthread.h"

#include "mergedsource.h"
#include "sap/syncpoints.h"
#include "told.h"

SAPReaderThread::SAPReaderThread(MergedSource &source, ConnectionOwner &owner)
    : QThread(nullptr), source_(source), owner_(owner), connection(&owner)
{}

// The run joins a started reader before it lets it go.
SAPReaderThread::~SAPReaderThread() = default;

// It keeps its connection and its last block when it leaves, because the row producer may
// still be delivering the rows of that block; the run closes it after the thread has ended.
// The window it asks for is only changed while it waits for the next request.
void SAPReaderThread::run()
{
    if (told(owner_, connection.logOn()).goesOn()) {
        quint64 blocks = 0;
        while (owner_.runIsGoing()) {
            if (told(owner_, source_.readWindow(connection, columns.fieldNames)).ended() ||
                !owner_.runIsGoing() || !source_.handOver(*this, blocks))
                break;
        }
    }
    // Whatever ended the loop has ended the run: a producer waiting for this reader's block
    // wakes and finds the run no longer going.
    source_.readerLeft();
    SyncPoints::threadFinishing(this);
}
