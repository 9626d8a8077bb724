// The life of a run: started by the planning, woken by stop from any thread, ended by close.
#include "extractionrun.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "runhost.h"
#include "sap/filteroptionrows.h"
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
    return settings.request(filterOptionRows(settings.filter), fieldNames, rowSkip,
                            blockRowCount(blockSize, rowLimited, rowsLeft));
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
