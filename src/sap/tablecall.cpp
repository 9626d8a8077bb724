#include "tablecall.h"

#include "plugin/sapreader.h"
#include "sapreaderthread.h"
#include "saprfclibrary.h"
#include "saptext.h"
#include "syncpoints.h"

#include <mainui.h>

#include <algorithm>
#include <climits>

namespace {

bool isRetryable(const QString &key)
{
    return key.contains(QLatin1String("TIME_OUT"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("COMMUNICATION_FAILURE"), Qt::CaseInsensitive);
}

void dropFunction(SAPReaderThread &record)
{
    if (record.functionHandle) {
        sapRfcLibrary().RfcDestroyFunction(record.functionHandle, nullptr);
        record.functionHandle = nullptr;
    }
    record.dataTable = nullptr;
    record.dataRowCount = 0;
}

void dropConnection(SAPReaderThread &record)
{
    dropFunction(record);
    if (record.connectionHandle) {
        sapRfcLibrary().RfcCloseConnection(record.connectionHandle, nullptr);
        record.connectionHandle = nullptr;
    }
}

void waitBeforeRetry(SAPReaderThread &record)
{
    const int ms = int(std::clamp<qint64>(qint64(record.owner->sleepTime) * 1000, 0, INT_MAX));
    // One permit more than it holds, so that only a release (stop) ends the wait early.
    const int held = record.wakeSemaphore.available();
    if (!record.owner->runIsGoing())
        return;
    SyncPoints::tryAcquire(record.wakeSemaphore, held + 1, ms);
}

bool appendRows(SAPReaderThread &record, const char16_t *name, const QStringList &texts,
                const QString &failureFormat)
{
    if (texts.isEmpty())
        return false;
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE table = nullptr;
    if (rfc.RfcGetTable(record.functionHandle, name, &table, &error) != RFC_OK || !table)
        return record.failConnection(error, failureFormat);
    for (const QString &text : texts) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(table, &error);
        rfc.RfcSetCharsByIndex(row, 0, sapChars(text), unsigned(text.size()), &error);
    }
    return false;
}

// The answer of a successful call; true (logged, run failed) when its tables cannot be read.
bool takeAnswer(SAPReaderThread &record, const TableCall &call, TableAnswer &answer)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE fields = nullptr;
    if (rfc.RfcGetTable(record.functionHandle, u"FIELDS", &fields, &error) != RFC_OK || !fields)
        return record.failConnection(error,
                                     QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
    unsigned fieldCount = 0;
    rfc.RfcGetRowCount(fields, &fieldCount, nullptr);
    answer.offsets.clear();
    answer.lengths.clear();
    answer.width = 0;
    for (unsigned i = 0; i < fieldCount && i < unsigned(call.fieldNames.size()); ++i) {
        rfc.RfcMoveTo(fields, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fields, nullptr);
        RFC_INT offset = 0, length = 0;
        rfc.RfcGetInt(row, u"OFFSET", &offset, nullptr);
        rfc.RfcGetInt(row, u"LENGTH", &length, nullptr);
        // Nothing past the line buffer can be read.
        const int start = std::clamp(int(offset), 0, SAPReaderThread::lineBufferLength);
        const int end =
            std::clamp(start + std::max(0, int(length)), start, SAPReaderThread::lineBufferLength);
        answer.offsets.append(start);
        answer.lengths.append(end - start);
        answer.width = std::max(answer.width, end);
    }
    if (answer.offsets.size() != call.fieldNames.size()) {
        MainUI::addLog(1, QStringLiteral("SAP Extraction: the table reader described %1 of the %2 "
                                         "fields asked for of table %3.")
                              .arg(answer.offsets.size())
                              .arg(call.fieldNames.size())
                              .arg(call.table));
        record.owner->failRun();
        return true;
    }

    if (rfc.RfcGetTable(record.functionHandle, u"DATA", &record.dataTable, &error) != RFC_OK ||
        !record.dataTable)
        return record.failConnection(error, QStringLiteral("SAP error getting DATA table (%1:%2)"));
    unsigned rows = 0;
    if (rfc.RfcGetRowCount(record.dataTable, &rows, &error) != RFC_OK)
        return record.failConnection(
            error, QStringLiteral("SAP error getting the Row Count of DATA table (%1:%2)"));
    answer.rows = int(rows);
    answer.lines.resize(qsizetype(rows) * answer.width);
    for (unsigned r = 0; r < rows; ++r) {
        rfc.RfcMoveTo(record.dataTable, r, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(record.dataTable, nullptr);
        std::fill_n(record.lineBuffer, SAPReaderThread::lineBufferLength, u' ');
        rfc.RfcGetCharsByIndex(row, 0, record.lineBuffer, SAPReaderThread::lineBufferLength,
                               nullptr);
        std::copy_n(reinterpret_cast<const char16_t *>(record.lineBuffer), answer.width,
                    answer.lines.data() + qsizetype(r) * answer.width);
    }
    dropFunction(record);
    return false;
}

} // namespace

CallOutcome callTable(SAPReaderThread &record, const TableCall &call, TableAnswer &answer,
                      QString *failure)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    SAPReader *owner = record.owner;
    const QString module = owner->expandString(owner->abapFunction);
    const QString callFailed =
        QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module);
    int callRetriesLeft = owner->nRetry;

    for (;;) {
        dropFunction(record);
        RFC_ERROR_INFO error = {};
        RFC_FUNCTION_DESC_HANDLE description =
            rfc.RfcGetFunctionDesc(record.connectionHandle, sapChars(module), &error);
        if (description)
            record.functionHandle = rfc.RfcCreateFunction(description, &error);
        if (!record.functionHandle) {
            record.failConnection(
                error,
                QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module));
            return CallOutcome::Ended;
        }
        rfc.RfcSetInt(record.functionHandle, u"ROWCOUNT", RFC_INT(call.rowCount), &error);
        rfc.RfcSetInt(record.functionHandle, u"ROWSKIPS", 0, &error);
        rfc.RfcSetChars(record.functionHandle, u"QUERY_TABLE", sapChars(call.table),
                        unsigned(call.table.size()), &error);
        if (appendRows(record, u"OPTIONS", call.options,
                       QStringLiteral("SAP error getting OPTIONS table (%1:%2)")) ||
            appendRows(record, u"FIELDS", call.fieldNames,
                       QStringLiteral("SAP error getting FIELDS table (%1:%2)")))
            return CallOutcome::Ended;
        if (!owner->runIsGoing())
            return CallOutcome::Ended;

        if (rfc.RfcInvoke(record.connectionHandle, record.functionHandle, &error) == RFC_OK)
            return takeAnswer(record, call, answer) ? CallOutcome::Ended : CallOutcome::Answered;

        reportReturnTable(record.functionHandle);
        const QString key = sapErrorTexts(error).key;
        if (!isRetryable(key)) {
            if (failure) {
                const SapErrorTexts texts = sapErrorTexts(error);
                *failure = texts.key + u':' + texts.message;
                dropFunction(record);
            } else {
                record.failConnection(error, callFailed);
            }
            return CallOutcome::Ended;
        }
        if (--callRetriesLeft < 0) {
            MainUI::addLog(1, QStringLiteral("ReadSAP: Too many %1 errors: aborting...").arg(key));
            owner->failRun();
            return CallOutcome::Ended;
        }
        MainUI::addLog(2, QStringLiteral("Warning: SAP %3 calling function '%1'. Waiting %2 "
                                         "seconds before attempting again...")
                              .arg(module, QString::number(owner->sleepTime), key));
        dropConnection(record);
        if (!owner->runIsGoing())
            return CallOutcome::Ended;
        waitBeforeRetry(record);
        if (!owner->runIsGoing())
            return CallOutcome::Ended;

        int connectionAttemptsLeft = owner->nRetry;
        bool failed = record.openConnection(true);
        while (failed) {
            if (!owner->runIsGoing())
                return CallOutcome::Ended;
            waitBeforeRetry(record);
            if (!owner->runIsGoing())
                return CallOutcome::Ended;
            if (--connectionAttemptsLeft < 0) {
                MainUI::addLog(1,
                               QStringLiteral("ReadSAP: Too many CONNECTION errors: aborting..."));
                owner->failRun();
                return CallOutcome::Ended;
            }
            MainUI::addLog(2, QStringLiteral("Warning: SAP CONNECTION Error. Waiting %1 seconds "
                                             "before attempting again...")
                                  .arg(owner->sleepTime));
            failed = record.openConnection(true);
        }
    }
}
