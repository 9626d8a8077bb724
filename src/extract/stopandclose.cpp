#include "keyrangerun.h"
#include "plugin/sapreader.h"
#include "rowbuffer.h"
#include "sap/syncpoints.h"

#include <QMutexLocker>

namespace {

// Also ends the calls in flight, so that a stop does not wait for a slow server.
void wakeReaders(SAPReader *reader)
{
    for (qsizetype i = reader->readers.size() - 1; i >= 0; --i) {
        SyncPoints::release(reader->readers[i]->nextBlockSemaphore, 100);
        reader->readers[i]->wake();
        reader->readers[i]->cancelCall();
    }
}

} // namespace

void SAPReader::stop()
{
    stopRequested = true;
    SyncPoints::release(blocksReadySemaphore, 1000);
    SyncPoints::release(throttleSemaphore, 1000);
    QMutexLocker lock(&readersMutex);
    if (keyRangeRun)
        keyRangeRun->stop();
    wakeReaders(this);
    // Over one connection the primary reader is not in readers; its retry wait must end too.
    if (readers.isEmpty()) {
        primaryReader.wake();
        primaryReader.cancelCall();
    }
}

bool SAPReader::close()
{
    ActionItem::close();
    QMutexLocker lock(&readersMutex);
    if (keyRangeRun) {
        stopRequested = true;
        delete keyRangeRun; // stops and joins its threads
        keyRangeRun = nullptr;
    }
    // Once a run, not once a row: the values that could not be converted, per column.
    typedColumns.reportAndReset();
    fields.clear();
    inputColumns.clear();
    primaryReader.closeReader();
    RowBuffer::release(fieldStarts);
    fieldStarts = nullptr;
    cellBuffer = nullptr;
    if (!readers.isEmpty()) {
        stopRequested = true;
        wakeReaders(this);
        for (qsizetype i = 1; i < readers.size(); ++i) {
            SyncPoints::joined(readers[i]);
            readers[i]->closeReader();
            delete readers[i];
        }
        readers.clear();
    }
    return false;
}
