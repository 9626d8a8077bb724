#pragma once

#include "sapnwrfc_api.h"

class SAPReader;

// The row-level access of the row producers to the RFC library's DATA tables.
namespace DataLines {

// true (logged, run failed) when the RFC library or one of the entry points the row producers
// call is missing.
bool libraryMissing(SAPReader *reader);

// Reads field 0 of DATA row `row` into line (lineBufferLength code units). The results of the
// calls are not examined: a row that cannot be read leaves the line as it was.
void read(RFC_TABLE_HANDLE table, unsigned row, SAP_UC *line);

} // namespace DataLines
