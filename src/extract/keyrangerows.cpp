// The rows of a key-range run, range after range in key order.
#include "cellencoder.h"
#include "extractionrun.h"
#include "keyrangeplan.h"
#include "keyrangerun.h"
#include "plugin/sapreader.h"
#include "typedcolumns.h"

#include <mainui.h>
#include <onerow.h>

namespace {

// The end of the rows: what the run has to say about them, once.
bool endOfRows(SAPReader *reader, KeyRangeRun *run)
{
    // A run that is no longer going ends without the warning about changed rows, and a repeated
    // call after the end does not log it again.
    if (run->ended || !reader->runIsGoing())
        return true;
    run->ended = true;
    const QString torn = run->torn.warning(reader->expandString(reader->tableName).toUpper());
    if (!torn.isEmpty()) {
        MainUI::addLog(2, torn);
        reader->noteWarning();
    }
    return true;
}

} // namespace

// Takes ranges from the run until one still has a row to deliver, then encodes that row cell by
// cell. rank is the next row within current, so most calls only step through the range already
// held.
bool nextRowKeyRanges(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    ExtractionRun &extraction = *reader->run;
    KeyRangeRun *run = extraction.keyRangeRun.get();
    if (!run)
        return true;
    if (extraction.rowLimited && extraction.rowsLeft == 0)
        return endOfRows(reader, run);
    while (!run->current || run->rank >= run->current->rows()) {
        // The range delivered is let go before the next one is taken.
        run->current.reset();
        run->current = run->nextRange();
        if (!run->current)
            return endOfRows(reader, run);
        run->rank = 0;
        const quint32 rows = quint32(run->current->rows());
        // With 250 rows to skip and ranges of 100, two ranges are dropped whole and the third
        // starts at rank 50. An empty range is dropped here too, since 0 >= 0.
        if (run->skipLeft >= rows) {
            run->skipLeft -= rows;
            run->current.reset();
            continue;
        }
        // Ranges skipped whole never get here, so their changed rows do not enter the warning.
        run->torn.add(run->current->torn);
        run->rank = int(run->skipLeft);
        run->skipLeft = 0;
    }

    const RangeRows &range = *run->current;
    char **cells = reader->getOutputRowForOutputPin(0)->getAllColForWrite();
    // Each row is written from the start of the buffer again, over the cells of the row before.
    char *end = extraction.cellBuffer;
    const std::vector<OutputColumn> &columns = run->columns();
    TypedColumns &typed = extraction.typedColumns;
    for (int c = int(columns.size()) - 1; c >= 0; --c) {
        const OutputColumn &column = columns[size_t(c)];
        // The cells of one row may come from different answers: each group has its own line for
        // this rank.
        const TableAnswer &answer = range.answer(column.group, run->rank);
        const char16_t *line = range.line(column.group, run->rank);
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
    reader->setRowReadyForOutput(0);
    return false;
}
