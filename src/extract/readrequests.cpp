/*
 * Turns the run's settings into the window and the fixed parts of a read request.
 */
#include "readrequests.h"

#include "plugin/sapreader.h"
#include "sap/filteroptionrows.h"

#include <algorithm>

quint32 blockRowCount(qint32 blockSize, bool rowLimited, quint32 rowsLeft)
{
    // A blockSize of -1 becomes 4294967295 here, so a limited run then asks for just rowsLeft.
    const quint32 rowCount = quint32(blockSize);
    return rowLimited ? std::min(rowCount, rowsLeft) : rowCount;
}

ReadRequest tableRequest(const SAPReader &reader)
{
    ReadRequest request;
    request.function = reader.expandString(reader.abapFunction);
    request.table = reader.expandString(reader.tableName).toUpper();
    request.options = filterOptionRows(reader.expandString(reader.filter));
    return request;
}
