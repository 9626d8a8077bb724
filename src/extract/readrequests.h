#pragma once

#include "sap/readrequest.h"

class SAPReader;

// The window of the next block: skip rowSkip rows, then read at most the block size or, when
// the run is limited, the rows still wanted if that is fewer.
quint32 blockRowCount(qint32 blockSize, bool rowLimited, quint32 rowsLeft);

// The parts of every request that come from the settings, expanded now: function module,
// table (in upper case) and the row filter as OPTIONS rows. No window, no fields.
ReadRequest tableRequest(const SAPReader &reader);
