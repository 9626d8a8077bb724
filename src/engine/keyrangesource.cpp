#include "keyrangesource.h"

#include "extractionrun.h"
#include "keyrangeplan.h"
#include "keyrangerun.h"
#include "rowcells.h"
#include "runhost.h"
#include "sap/sapconnection.h"

#include <onerow.h>

#include <QMutexLocker>

KeyRangeSource::KeyRangeSource(ExtractionRun &run) : run(run) {}

KeyRangeSource::~KeyRangeSource()
{
    finish();
}

Result KeyRangeSource::plan()
{
    RunHost &host = run.host;
    const RunPlan &settings = run.settings;
    QVector<KeyField> keys;
    if (KeyRangePlan::readKey(host, settings, keys).ended())
        return Result::end();
    run.primary.closeConnection();
    if (KeyRangePlan::checkKeyWidth(host, settings, keys).ended())
        return Result::end();
    const QVector<SAPField> &fields = host.describedFields();
    const KeyRangeLayout layout = KeyRangePlan::layoutColumns(keys, fields, settings.maxCharOneRow);
    for (int c = 0; c < int(fields.size()); ++c)
        run.typedColumns.assign(c, fields[c]);
    KeyRangePlan::announceColumns(host, settings, layout);

    // The table's count, when the run took it, only guides how ranges are cut.
    const qint64 counted = run.countedRows;
    const double blockRows = double(run.blockSize) + 1.0;
    const double expectedRows =
        counted > 0 && !run.rowLimited ? double(counted) + double(run.rowSkip) : 64.0 * blockRows;
    auto reading = std::make_unique<KeyRangeRun>(host, settings, run.blockSize, run.throttleSeconds,
                                                 keys, layout, expectedRows, run.rowSkip);
    {
        QMutexLocker lock(&mutex);
        // A stop that came while planning still counts.
        if (!host.runIsGoing())
            return Result::end();
        ranges = std::move(reading);
        ranges->start();
    }
    return nextRow();
}

Result KeyRangeSource::nextRow()
{
    if (!ranges || (run.rowLimited && run.rowsLeft == 0))
        return Result::end();
    int rowInRange = 0;
    const RangeRows *delivered = ranges->nextRow(rowInRange);
    if (!delivered)
        return Result::end();
    char **cells = run.host.outputRow()->getAllColForWrite();
    char *end = run.cellBuffer;
    const std::vector<OutputColumn> &columns = ranges->columns();
    for (int c = int(columns.size()) - 1; c >= 0; --c) {
        const OutputColumn &column = columns[size_t(c)];
        const TableAnswer &answer = delivered->groups[size_t(column.group)];
        const char16_t *line = answer.line(delivered->lineOf[size_t(column.group)][rowInRange]);
        const int start = answer.offsets[column.field];
        const qint32 positions[2] = {start, start + answer.lengths[column.field]};
        end = encodeCells(run.typedColumns, &run.emptyCellMarker, line, answer.width, positions, 1,
                          cells, c, end);
    }
    if (run.rowLimited)
        --run.rowsLeft;
    run.host.outputRowReady();
    return Result::on();
}

void KeyRangeSource::wake()
{
    QMutexLocker lock(&mutex);
    if (ranges)
        ranges->stop();
}

void KeyRangeSource::finish()
{
    QMutexLocker lock(&mutex);
    if (!ranges)
        return;
    run.host.setStopRequested(true);
    ranges.reset(); // stops and joins its threads
}
