#include "sapreaderthread.h"

#include "filteroptionrows.h"
#include "plugin/sapreader.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <mainui.h>

#include <algorithm>
#include <climits>

#include "syncpoints.h"

namespace {

bool isRetryable(const QString &key)
{
    return key.contains(QLatin1String("TIME_OUT"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("COMMUNICATION_FAILURE"), Qt::CaseInsensitive);
}

} // namespace

bool SAPReaderThread::readBlock()
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    if (!rfc.isBound() && ensureRfcLibrary(owner))
        return true;
    const QString module = owner->expandString(owner->abapFunction);
    const QString table = owner->expandString(owner->tableName).toUpper();
    const QString callFailed =
        QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module);
    int callRetriesLeft = owner->nRetry;

    for (;;) {
        dropFunction();
        RFC_ERROR_INFO error = {};
        RFC_FUNCTION_DESC_HANDLE description =
            rfc.RfcGetFunctionDesc(connectionHandle, sapChars(module), &error);
        if (description)
            functionHandle = rfc.RfcCreateFunction(description, &error);
        if (!functionHandle)
            return failConnection(
                error,
                QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module));

        quint32 rowCount = quint32(owner->blockSize);
        if (owner->rowLimited)
            rowCount = std::min(rowCount, owner->rowsLeft);
        rfc.RfcSetInt(functionHandle, u"ROWCOUNT", RFC_INT(rowCount), &error);
        rfc.RfcSetInt(functionHandle, u"ROWSKIPS", RFC_INT(owner->rowSkip), &error);
        rfc.RfcSetChars(functionHandle, u"QUERY_TABLE", sapChars(table), unsigned(table.size()),
                        &error);
        if (sendFilter() || sendFieldNames())
            return true;
        if (!owner->runIsGoing())
            return true;

        if (rfc.RfcInvoke(connectionHandle, functionHandle, &error) == RFC_OK) {
            if (rfc.RfcGetTable(functionHandle, u"DATA", &dataTable, &error) != RFC_OK ||
                !dataTable)
                return failConnection(error,
                                      QStringLiteral("SAP error getting DATA table (%1:%2)"));
            unsigned rows = 0;
            if (rfc.RfcGetRowCount(dataTable, &rows, &error) != RFC_OK)
                return failConnection(
                    error, QStringLiteral("SAP error getting the Row Count of DATA table (%1:%2)"));
            dataRowCount = rows;
            return false;
        }

        reportReturnTable(functionHandle);
        const QString key = sapErrorTexts(error).key;
        if (!isRetryable(key))
            return failConnection(error, callFailed);
        if (--callRetriesLeft < 0) {
            MainUI::addLog(1, QStringLiteral("ReadSAP: Too many %1 errors: aborting...").arg(key));
            owner->failRun();
            return true;
        }
        MainUI::addLog(2, QStringLiteral("Warning: SAP %3 calling function '%1'. Waiting %2 "
                                         "seconds before attempting again...")
                              .arg(module, QString::number(owner->sleepTime), key));

        // The connection may be broken: start again from a fresh one.
        dropFunction();
        if (connectionHandle) {
            rfc.RfcCloseConnection(connectionHandle, nullptr);
            connectionHandle = nullptr;
        }
        if (!owner->runIsGoing())
            return true;
        waitBeforeRetry();
        if (!owner->runIsGoing())
            return true;

        int connectionAttemptsLeft = owner->nRetry;
        bool failed = openConnection(true);
        while (failed) {
            if (!owner->runIsGoing())
                return true;
            waitBeforeRetry();
            if (!owner->runIsGoing())
                return true;
            if (--connectionAttemptsLeft < 0) {
                MainUI::addLog(1,
                               QStringLiteral("ReadSAP: Too many CONNECTION errors: aborting..."));
                owner->failRun();
                return true;
            }
            MainUI::addLog(2, QStringLiteral("Warning: SAP CONNECTION Error. Waiting %1 seconds "
                                             "before attempting again...")
                                  .arg(owner->sleepTime));
            failed = openConnection(true);
        }
    }
}

bool SAPReaderThread::sendFilter()
{
    return appendTextRows(u"OPTIONS", filterOptionRows(owner->expandString(owner->filter)),
                          QStringLiteral("SAP error getting OPTIONS table (%1:%2)"));
}

void SAPReaderThread::waitBeforeRetry()
{
    // A negative setting must not turn into a wait without end.
    const int ms = int(std::clamp<qint64>(qint64(owner->sleepTime) * 1000, 0, INT_MAX));
    // One permit more than it holds, so that only a release ends the wait early. The permits
    // are counted before the run is looked at: a stop after the look releases more than were
    // counted and so still ends the wait at once.
    const int held = wakeSemaphore.available();
    if (!owner->runIsGoing())
        return;
    SyncPoints::tryAcquire(wakeSemaphore, held + 1, ms);
}
