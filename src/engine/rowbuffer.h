#pragma once

#include <QtGlobal>

// The row buffer block of a run: the field positions (n + 1 32-bit integers) followed by the
// area in which the cells of one output row are built.
namespace RowBuffer {

// The area never gets smaller than this, whatever the row width.
constexpr qsizetype minimumCellBytes = 24000;

// Bytes the cells of one row can need when the fields' spans within their lines add up to
// spanUnits code units: two bytes a unit, a header of at most four bytes and the room of a
// converted value a cell, and the encoder's copy slack.
qsizetype cellBytesFor(qint64 spanUnits, int fieldCount);

// One block for n fields; null when it cannot be allocated. *cellArea points behind the head.
qint32 *allocate(int fieldCount, qsizetype cellBytes, char **cellArea);
void release(qint32 *head);

} // namespace RowBuffer
