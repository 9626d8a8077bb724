#include "extractionrun.h"
#include "runhost.h"
#include "sap/sapconnection.h"
#include "sap/saperror.h"
#include "told.h"

namespace {

// Calls that fail this way leave the connection closed behind them.
bool breaksConnection(const SapError &error)
{
    return error.code == RFC_COMMUNICATION_FAILURE || error.code == RFC_ABAP_RUNTIME_FAILURE;
}

} // namespace

Result ExtractionRun::takeExpectedRowCount()
{
    // Its rows are known once read; counting the whole table would say nothing of them.
    if (deltaRun)
        return Result::on();
    if (rowLimited) {
        countedRows = rowsLeft;
        host.setExpectedRows(countedRows);
        return Result::on();
    }
    // A filter's rows are known only once they have been read.
    if (!settings.filter.trimmed().isEmpty())
        return Result::on();

    qint32 tableRows = -1;
    const Result counted = primary.countRows(settings.table, tableRows);
    if (counted.goesOn() && tableRows >= 0) {
        countedRows = qMax<qint64>(0, qint64(tableRows) - rowSkip);
        host.setExpectedRows(countedRows);
        return Result::on();
    }
    // A stop cancelled the count: the run ends here, without a word about it.
    if (!host.runIsGoing())
        return Result::end();
    // Only the progress display needs the count: the run goes on without it.
    const SapError error = counted.error() ? *counted.error() : SapError{};
    host.log(4, reworded(error,
                         QStringLiteral("SAP Extraction: the table's rows could not "
                                        "be counted (%1:%2); the run goes on "
                                        "without a total."),
                         ErrorSource::RowCount)
                    .text);
    if (breaksConnection(error))
        return told(host, primary.logOn());
    return Result::on();
}
