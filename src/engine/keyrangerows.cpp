// The rows of a key-range run, range after range in key order.
#include "cellencoder.h"
#include "extractionrun.h"
#include "keyrangerun.h"
#include "runhost.h"
#include "typedcolumns.h"

#include <onerow.h>

// Ends at once when no key-range run exists or the row limit is used up, so a limited run does not
// wait for another range. With three rows left, three calls deliver and the fourth ends here.
Result ExtractionRun::nextRowKeyRanges()
{
    ExtractionRun &extraction = *this;
    KeyRangeRun *run = keyRangeRun.get();
    if (!run || (rowLimited && rowsLeft == 0))
        return Result::end();
    int rowInRange = 0;
    // May wait until a reader has finished the next range. Null covers both the end of the table
    // and a run that stopped or failed.
    const RangeRows *delivered = run->nextRow(rowInRange);
    if (!delivered)
        return Result::end();
    const RangeRows &range = *delivered;
    char **cells = host.outputRow()->getAllColForWrite();
    char *end = extraction.cellBuffer;
    const std::vector<OutputColumn> &columns = run->columns();
    TypedColumns &typed = extraction.typedColumns;
    for (int c = int(columns.size()) - 1; c >= 0; --c) {
        const OutputColumn &column = columns[size_t(c)];
        const TableAnswer &answer = range.groups[size_t(column.group)];
        const char16_t *line = answer.line(range.lineOf[size_t(column.group)][rowInRange]);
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
        // A rejected value does not hold back the row: it is counted for its column and the loop
        // goes on.
        if (Q_UNLIKELY(rejected))
            typed.count(c, line, start, stop);
    }
    // Counted down after the cells are filled; rows the run skipped at its start never reach this
    // line.
    if (extraction.rowLimited)
        --extraction.rowsLeft;
    host.outputRowReady();
    return Result::on();
}
