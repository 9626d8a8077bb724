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

// Asked on the run's own thread while it delivers rows; outside a run there are no columns.
QStringList SAPReader::getOutputColumnTypes()
{
    return run ? run->typedColumns.typeLetters() : QStringList();
}

qint64 SAPReader::getExpectedRowCount()
{
    return expectedRows.load(std::memory_order_relaxed);
}

Step ExtractionRun::takeExpectedRowCount()
{
    if (rowLimited) {
        action.expectedRows = rowsLeft;
        return Step::Ok;
    }
    // A filter's rows are known only once they have been read.
    if (!action.expandString(action.filter).trimmed().isEmpty())
        return Step::Ok;

    RFC_ERROR_INFO error = {};
    const std::optional<qint32> tableRows = primary.countRows(tableRequest(action).table, &error);
    if (tableRows && *tableRows >= 0) {
        action.expectedRows = qMax<qint64>(0, qint64(*tableRows) - rowSkip);
        return Step::Ok;
    }
    // A stop cancelled the count: the run ends here, without a word about it.
    if (!action.runIsGoing())
        return Step::Failed;
    // Only the progress display needs the count: the run goes on without it.
    MainUI::addLog(4, sapError(error,
                               QStringLiteral("SAP Extraction: the table's rows could not "
                                              "be counted (%1:%2); the run goes on "
                                              "without a total."),
                               ErrorSource::RowCount)
                          .text);
    if (breaksConnection(error))
        return primary.logOn();
    return Step::Ok;
}
