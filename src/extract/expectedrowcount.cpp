#include "extractionrun.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "sap/saperror.h"
#include "sap/saprfclibrary.h"
#include "told.h"

#include <mainui.h>

namespace {

// Calls that fail this way leave the connection closed behind them.
bool breaksConnection(const SapError &error)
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

Result ExtractionRun::takeExpectedRowCount()
{
    if (rowLimited) {
        action.expectedRows = rowsLeft;
        return Result::on();
    }
    // A filter's rows are known only once they have been read.
    if (!action.expandString(action.filter).trimmed().isEmpty())
        return Result::on();

    qint32 tableRows = -1;
    const Result counted = primary.countRows(tableRequest(action).table, tableRows);
    if (counted.goesOn() && tableRows >= 0) {
        action.expectedRows = qMax<qint64>(0, qint64(tableRows) - rowSkip);
        return Result::on();
    }
    // A stop cancelled the count: the run ends here, without a word about it.
    if (!action.runIsGoing())
        return Result::end();
    // Only the progress display needs the count: the run goes on without it.
    const SapError error = counted.error() ? *counted.error() : SapError{};
    MainUI::addLog(4, reworded(error,
                               QStringLiteral("SAP Extraction: the table's rows could not "
                                              "be counted (%1:%2); the run goes on "
                                              "without a total."),
                               ErrorSource::RowCount)
                          .text);
    if (breaksConnection(error))
        return told(action, primary.logOn());
    return Result::on();
}
