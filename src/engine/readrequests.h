#pragma once

#include <QtGlobal>

// The window of the next block: skip rowSkip rows, then read at most the block size or, when
// the run is limited, the rows still wanted if that is fewer.
quint32 blockRowCount(qint32 blockSize, bool rowLimited, quint32 rowsLeft);
