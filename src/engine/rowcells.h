#pragma once

#include "cellencoder.h"
#include "typedcolumns.h"

// The cells of fields that lie in one line: field j between positions[j] and positions[j + 1]
// of the line's `units` code units goes into cells[first + j], from the last field down to the
// first. Returns the new end of the cell area. The one loop every read mode encodes with.
Q_ALWAYS_INLINE char *encodeCells(TypedColumns &typed, char *emptyCellMarker, const char16_t *text,
                                  int units, const qint32 *positions, int count, char **cells,
                                  int first, char *end)
{
    if (!typed.isOn()) {
        for (int j = count - 1; j >= 0; --j)
            end = CellEncoder::encodeField(text, units, positions[j], positions[j + 1], end,
                                           &cells[first + j], emptyCellMarker);
        return end;
    }
    // Local copies: the cells are written through char pointers, which could alias anything
    // reached through the run and force it to be read again for every field.
    const CellEncoder::SharedCells shared = typed.sharedCells();
    const CellEncoder::ValueKind *kinds = typed.kinds() + first;
    for (int j = count - 1; j >= 0; --j) {
        bool rejected = false;
        end = CellEncoder::encodeTypedField(text, units, positions[j], positions[j + 1], kinds[j],
                                            end, &cells[first + j], shared, &rejected);
        if (Q_UNLIKELY(rejected))
            typed.count(first + j, text, positions[j], positions[j + 1]);
    }
    return end;
}
