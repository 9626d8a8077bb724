#pragma once

#include "sap/sapconnection.h"
#include "sap/saprfclibrary.h"

// The row-level access of the row producers to the RFC library's DATA tables.
namespace DataLines {

// Reads field 0 of DATA row `row` into line (lineBufferLength code units). The results of the
// calls are not examined: a row that cannot be read leaves the line as it was. Only called
// once the library is bound, with every required entry point. Inline: it runs once per row and
// connection.
inline void read(const SAPRfcLibrary &rfc, RFC_TABLE_HANDLE table, unsigned row, SAP_UC *line)
{
    rfc.RfcMoveTo(table, row, nullptr);
    RFC_STRUCTURE_HANDLE current = rfc.RfcGetCurrentRow(table, nullptr);
    rfc.RfcGetCharsByIndex(current, 0, line, SapConnection::lineBufferLength, nullptr);
}

} // namespace DataLines
