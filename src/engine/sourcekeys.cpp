/*
 * Reads the key fields of a table through a KeyRangeRun and gives the host one encoded key after
 * another. The constructor prepares the column types, the cell memory and the range layout; start
 * sets the readers going, and handOver then pulls rows, encodes them and passes them on until no
 * row comes or the run stops. The cell memory and the value list are reused, so a row overwrites
 * the one before.
 */
#include "sourcekeys.h"

#include "keyrangeplan.h"
#include "keyrangerun.h"
#include "rowbuffer.h"
#include "rowcells.h"
#include "runhost.h"
#include "runplan.h"

#include <onerow.h>

namespace {

// The field a key column is encoded as: the described one when the run outputs it.
SAPField fieldOf(const KeyField &key, const QVector<SAPField> &described)
{
    for (const SAPField &field : described) {
        if (field.fieldName == key.name)
            return field;
    }
    SAPField field;
    field.fieldName = key.name;
    field.type = key.type;
    field.length = key.length;
    return field;
}

} // namespace

SourceKeys::SourceKeys(RunHost &host, const RunPlan &settings, const QVector<KeyField> &keys,
                       const QVector<SAPField> &described, qint32 blockSize, qint32 throttleSeconds,
                       char emptyCellMarker)
    : host(host), emptyCellMarker(emptyCellMarker)
{
    const int n = int(keys.size());
    KeyRangeLayout layout;
    // The address is the member's, which outlives the constructor; the parameter of the same name
    // does not.
    typed.begin(settings.typedValues, n, &this->emptyCellMarker);
    for (int k = 0; k < n; ++k) {
        names.append(keys[k].name);
        layout.columns.push_back({0, k});
        layout.rowWidth += keys[k].length;
        typed.assign(k, fieldOf(keys[k], described));
    }
    layout.groupFields.push_back(names);
    cellArea.resize(size_t(RowBuffer::cellBytesFor(layout.rowWidth, n)));
    cells.resize(size_t(n));

    RunPlan plan = settings;
    // Deleted rows are the ones outside the filter's keys, whenever they last changed.
    plan.filter = settings.keysFilter;
    // Computed in double, so adding 1 to the largest block size cannot overflow. A block size of
    // 999 gives 64000.
    const double expectedRows = 64.0 * (double(blockSize) + 1.0);
    ranges = std::make_unique<KeyRangeRun>(host, plan, blockSize, throttleSeconds, keys,
                                           std::move(layout), expectedRows, 0);
}

// Defined here because the unique_ptr needs the complete KeyRangeRun to delete it, and the header
// only declares that class.
SourceKeys::~SourceKeys() = default;

void SourceKeys::start()
{
    ranges->start();
}

void SourceKeys::cancelCalls()
{
    ranges->cancelCalls();
}

Result SourceKeys::handOver()
{
    int rowInRange = 0;
    while (host.runIsGoing()) {
        const RangeRows *rows = ranges->nextRow(rowInRange);
        if (!rows)
            break;
        const TableAnswer &answer = rows->answer(0, rowInRange);
        encode(rows->line(0, rowInRange), answer.width, answer.offsets.data(),
               answer.lengths.data());
        host.keyReady(values);
    }
    // A missing row can mean the end of the keys or a run that is over, so the host is asked which
    // it was.
    return host.runIsGoing() ? Result::on() : Result::end();
}

void SourceKeys::encode(const char16_t *line, int units, const qint32 *offsets,
                        const qint32 *lengths)
{
    char *end = cellArea.data();
    // Fills the cells from the last column to the first, each starting where the previous call
    // ended. The values are still appended in key order, because cells is indexed by column.
    for (int k = int(cells.size()) - 1; k >= 0; --k) {
        const qint32 positions[2] = {offsets[k], offsets[k] + lengths[k]};
        end = encodeCells(typed, &emptyCellMarker, line, units, positions, 1, cells.data(), k, end);
    }
    values.clear();
    for (const char *cell : cells)
        values.append(OneRow::decodeCell(cell));
}
