// The rows of a key-range run, range after range in key order.
#include "cellencoder.h"
#include "extractionrun.h"
#include "keyrangerun.h"
#include "runhost.h"
#include "typedcolumns.h"

#include <onerow.h>

Result ExtractionRun::nextRowKeyRanges()
{
    ExtractionRun &extraction = *this;
    KeyRangeRun *run = keyRangeRun.get();
    if (!run || (rowLimited && rowsLeft == 0))
        return Result::end();
    while (!run->current || run->rank >= run->current->rows()) {
        // The range delivered is let go before the next one is taken.
        run->current.reset();
        run->current = run->nextRange();
        if (!run->current)
            return Result::end();
        run->rank = 0;
        const quint32 rows = quint32(run->current->rows());
        if (run->skipLeft >= rows) {
            run->skipLeft -= rows;
            run->current.reset();
            continue;
        }
        run->rank = int(run->skipLeft);
        run->skipLeft = 0;
    }

    const RangeRows &range = *run->current;
    char **cells = host.outputRow()->getAllColForWrite();
    char *end = extraction.cellBuffer;
    const std::vector<OutputColumn> &columns = run->columns();
    TypedColumns &typed = extraction.typedColumns;
    for (int c = int(columns.size()) - 1; c >= 0; --c) {
        const OutputColumn &column = columns[size_t(c)];
        const TableAnswer &answer = range.groups[size_t(column.group)];
        const char16_t *line = answer.line(range.order[size_t(column.group)][run->rank]);
        const int start = answer.offsets[column.field];
        const int stop = start + answer.lengths[column.field];
        if (!typed.isOn()) {
            end = CellEncoder::encodeField(line, answer.width, start, stop, end, &cells[c],
                                           &extraction.emptyCellMarker);
            continue;
        }
        bool rejected = false;
        end = CellEncoder::encodeTypedField(line, answer.width, start, stop, typed.kindOf(c), end,
                                            &cells[c], typed.sharedCells(), &rejected);
        if (Q_UNLIKELY(rejected))
            typed.count(c, line, start, stop);
    }
    ++run->rank;
    if (extraction.rowLimited)
        --extraction.rowsLeft;
    host.outputRowReady();
    return Result::on();
}
