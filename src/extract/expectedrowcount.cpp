#include "extractionrun.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"
#include "sap/saptext.h"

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
    const int tableRows = reader->primaryReader.countRows(&error);
    if (tableRows >= 0) {
        reader->expectedRows = qMax<qint64>(0, qint64(tableRows) - reader->rowSkip);
        return false;
    }
    // Only the progress display needs the count: the run goes on without it.
    const SapErrorTexts texts = sapErrorTexts(error);
    MainUI::addLog(4, QStringLiteral("SAP Extraction: the table's rows could not be counted "
                                     "(%1:%2); the run goes on without a total.")
                          .arg(texts.key, texts.message));
    if (breaksConnection(error))
        return reader->primaryReader.openConnection(false);
    return false;
}
