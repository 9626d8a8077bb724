// The life of a run: started by the planning, woken by stop from any thread, ended by close.
#include "extractionrun.h"
#include "keyrangerun.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "runhost.h"
#include "sap/syncpoints.h"

#include <QMutexLocker>

ExtractionRun::ExtractionRun(RunHost &host) : host(host), primary(host.primaryConnection()) {}

ExtractionRun::~ExtractionRun()
{
    finish();
    RowBuffer::release(fieldStarts);
}

ReadRequest ExtractionRun::blockRequest(const QStringList &fieldNames) const
{
    ReadRequest request = settings.tableRequest();
    request.rowSkip = rowSkip;
    request.rowCount = blockRowCount(blockSize, rowLimited, rowsLeft);
    request.fieldNames = fieldNames;
    return request;
}

void ExtractionRun::wakeAll()
{
    SyncPoints::release(blocksReadySemaphore, runStopPermits);
    SyncPoints::release(throttleSemaphore, runStopPermits);
    QMutexLocker lock(&readersMutex);
    if (keyRangeRun)
        keyRangeRun->stop();
    for (auto reader = startedReaders.rbegin(); reader != startedReaders.rend(); ++reader)
        (*reader)->wake();
    // The primary connection waits before a retry too, on the producer's thread.
    primary.wake();
    primary.cancelCall();
}

void ExtractionRun::finish()
{
    QMutexLocker lock(&readersMutex);
    if (keyRangeRun) {
        host.setStopRequested(true);
        keyRangeRun.reset(); // stops and joins its threads
    }
    if (startedReaders.empty())
        return;
    host.setStopRequested(true);
    for (auto reader = startedReaders.rbegin(); reader != startedReaders.rend(); ++reader)
        (*reader)->wake();
    for (const auto &reader : startedReaders) {
        SyncPoints::joined(reader.get());
        reader->connection.closeConnection();
    }
    startedReaders.clear();
}
