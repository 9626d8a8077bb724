/*
 * Caps a block at the rows still wanted: 100 and 50 give 50.
 */
#include "readrequests.h"

#include <algorithm>

quint32 blockRowCount(qint32 blockSize, bool rowLimited, quint32 rowsLeft)
{
    const quint32 rowCount = quint32(blockSize);
    return rowLimited ? std::min(rowCount, rowsLeft) : rowCount;
}
