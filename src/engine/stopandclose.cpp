// The life of a run: started by the planning, stopped from any thread, ended by close.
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
    // Comes first, so the field starts are released after the source's finish has returned.
    finish();
    RowBuffer::release(fieldStarts);
}

ReadRequest ExtractionRun::blockRequest(const QStringList &fieldNames) const
{
    return settings.request(filterOptionRows(settings.filter), fieldNames, rowSkip,
                            blockRowCount(blockSize, rowLimited, rowsLeft));
}

void ExtractionRun::cancelCalls()
{
    {
        // Shares its mutex with finish, so the two do not work on the source at once. The block
        // ends the lock before the primary connection is cancelled.
        QMutexLocker lock(&sourceMutex);
        if (source_)
            source_->cancelCalls();
    }
    primary.cancelCall();
}

void ExtractionRun::finish()
{
    QMutexLocker lock(&sourceMutex);
    // source_ stays set, so the destructor may finish the same source a second time.
    if (source_)
        source_->finish();
}
