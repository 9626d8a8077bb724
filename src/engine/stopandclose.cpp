// The life of a run: started by the planning, woken by stop from any thread, ended by close.
#include "extractionrun.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "runhost.h"
#include "sap/sapconnection.h"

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
    {
        QMutexLocker lock(&sourceMutex);
        if (source_)
            source_->wake();
    }
    // The primary connection waits before a retry too, on the producer's thread.
    primary.wake();
    primary.cancelCall();
}

void ExtractionRun::finish()
{
    QMutexLocker lock(&sourceMutex);
    if (source_)
        source_->finish();
}
