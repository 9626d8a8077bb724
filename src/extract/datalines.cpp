#include "datalines.h"

#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"

namespace DataLines {

bool libraryMissing(SAPReader *reader)
{
    // The binding sets every entry point or none, so a bound table has the three used here.
    return ensureRfcLibrary(reader);
}

void read(RFC_TABLE_HANDLE table, unsigned row, SAP_UC *line)
{
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    rfc.RfcMoveTo(table, row, nullptr);
    RFC_STRUCTURE_HANDLE current = rfc.RfcGetCurrentRow(table, nullptr);
    rfc.RfcGetCharsByIndex(current, 0, line, SAPReaderThread::lineBufferLength, nullptr);
}

} // namespace DataLines
