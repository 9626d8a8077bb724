#include "plugin/sapreader.h"
#include "readerthread.h"
#include "readrequests.h"
#include "sap/syncpoints.h"

// The loop of a started reader: one block each time the row producer asks for one. It keeps its
// connection and its last block when it leaves, because the row producer may still be
// delivering the rows of that block; close() closes it after the thread has ended. The window
// it asks for is only changed while it waits for the next request.
void SAPReaderThread::run()
{
    SAPReader *action = reader;
    if (logOn() == Step::Ok) {
        while (action->runIsGoing()) {
            if (readBlock(blockRequest(*action, fieldNames)) != Step::Ok || !action->runIsGoing())
                break;
            SyncPoints::release(action->blocksReadySemaphore);
            SyncPoints::acquire(nextBlockSemaphore);
        }
    }
    // Whatever ended the loop has ended the run; the permit wakes a producer that waits for
    // this reader's block, and it then finds the run no longer going.
    SyncPoints::threadFinishing(this);
    SyncPoints::release(action->blocksReadySemaphore);
}
