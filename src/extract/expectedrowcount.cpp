#include "extractionrun.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "sap/saperror.h"
#include "sap/saprfclibrary.h"

#include <mainui.h>

namespace {

// Calls that fail this way leave the connection closed behind them.
bool breaksConnection(const RFC_ERROR_INFO &error)
{
    return error.code == RFC_COMMUNICATION_FAILURE || error.code == RFC_ABAP_RUNTIME_FAILURE;
}

} // namespace

QStringList SAPReader::getOutputColumnTypes()
{
    return typedColumns.typeLetters();
}

qint64 SAPReader::getExpectedRowCount()
{
    return expectedRows.load(std::memory_order_relaxed);
}

bool takeExpectedRowCount(SAPReader *reader)
{
    if (reader->rowLimited) {
        reader->expectedRows = reader->rowsLeft;
        return false;
    }
    // A filter's rows are known only once they have been read.
    if (!reader->expandString(reader->filter).trimmed().isEmpty())
        return false;

    RFC_ERROR_INFO error = {};
    const std::optional<qint32> tableRows =
        reader->primaryReader.countRows(tableRequest(*reader).table, &error);
    if (tableRows && *tableRows >= 0) {
        reader->expectedRows = qMax<qint64>(0, qint64(*tableRows) - reader->rowSkip);
        return false;
    }
    // A stop cancelled the count: the run ends here, without a word about it.
    if (!reader->runIsGoing())
        return true;
    // Only the progress display needs the count: the run goes on without it.
    MainUI::addLog(4, sapError(error,
                               QStringLiteral("SAP Extraction: the table's rows could not "
                                              "be counted (%1:%2); the run goes on "
                                              "without a total."),
                               ErrorSource::RowCount)
                          .text);
    if (breaksConnection(error))
        return reader->primaryReader.logOn() != Step::Ok;
    return false;
}
