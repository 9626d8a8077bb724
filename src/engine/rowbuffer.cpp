/*
 * Sizes, allocates and frees the one block that holds a run's field positions and cells; release()
 * takes the head, never the cell area.
 */
#include "rowbuffer.h"

#include "typedcell.h"

#include <cstdlib>

namespace RowBuffer {

qsizetype cellBytesFor(qint64 spanUnits, int fieldCount)
{
    const qint64 bytes =
        2 * qMax<qint64>(0, spanUnits) +
        qint64(CellEncoder::maxHeaderBytes + CellEncoder::typedExtraBytes) * qMax(0, fieldCount) +
        CellEncoder::copySlackBytes;
    return qsizetype(qMax<qint64>(minimumCellBytes, bytes));
}

qint32 *allocate(int fieldCount, qsizetype cellBytes, char **cellArea)
{
    // The extra position is the last field's end: three fields put the cells 16 bytes behind the
    // head.
    const size_t headBytes = (size_t(qMax(0, fieldCount)) + 1) * sizeof(qint32);
    auto *head = static_cast<qint32 *>(std::malloc(headBytes + size_t(cellBytes)));
    *cellArea = head ? reinterpret_cast<char *>(head) + headBytes : nullptr;
    return head;
}

void release(qint32 *head)
{
    std::free(head);
}

} // namespace RowBuffer
