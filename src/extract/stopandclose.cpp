// The life of a run: started by the planning, woken by stop from any thread, ended by close.
#include "extractionrun.h"
#include "keyrangerun.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "sap/syncpoints.h"

#include <mainui.h>

#include <QMutexLocker>

#include <new>

ExtractionRun::ExtractionRun(SAPReader &action) : action(action), primary(action.primaryReader) {}

ExtractionRun::~ExtractionRun()
{
    finish();
    RowBuffer::release(fieldStarts);
}

ReadRequest ExtractionRun::blockRequest(const QStringList &fieldNames) const
{
    ReadRequest request = tableRequest(action);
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
        action.stopRequested = true;
        keyRangeRun.reset(); // stops and joins its threads
    }
    if (startedReaders.empty())
        return;
    action.stopRequested = true;
    for (auto reader = startedReaders.rbegin(); reader != startedReaders.rend(); ++reader)
        (*reader)->wake();
    for (const auto &reader : startedReaders) {
        SyncPoints::joined(reader.get());
        reader->connection.closeConnection();
    }
    startedReaders.clear();
}

ExtractionRun *SAPReader::startRun()
{
    QMutexLocker lock(&runMutex);
    run.reset();
    run.reset(new (std::nothrow) ExtractionRun(*this));
    if (!run) {
        MainUI::addLog(1, QStringLiteral("SAP Extraction: not enough memory for the row buffers."));
        failRun();
    }
    return run.get();
}

void SAPReader::stop()
{
    stopRequested = true;
    QMutexLocker lock(&runMutex);
    if (run) {
        run->wakeAll();
    } else {
        primaryReader.wake();
        primaryReader.cancelCall();
    }
}

bool SAPReader::close()
{
    ActionItem::close();
    QMutexLocker lock(&runMutex);
    if (run) {
        // Every thread of the run has ended before the run goes.
        run->finish();
        // Once a run, not once a row: the values that could not be converted, per column.
        run->typedColumns.reportAndReset();
    }
    fields.clear();
    primaryReader.closeConnection();
    run.reset();
    return false;
}
