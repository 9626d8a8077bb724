/*
 * Turns a table read by key ranges into output rows, one per nextRow. Planning reads the key,
 * chooses how the columns are split into groups, closes the primary connection, starts the range
 * readers and returns the first row itself. When the rows run out, endOfRows tells what the run
 * learned and, with wantKeys, drops the range readers and reads the keys through sourceKeys. Both
 * reader objects are made and dropped under `mutex`, because cancelCalls reaches them from other
 * threads.
 */
#include "keyrangesource.h"

#include "connectionbudget.h"
#include "extractionrun.h"
#include "keyrangeplan.h"
#include "keyrangerun.h"
#include "momentcheck.h"
#include "rowcells.h"
#include "runhost.h"
#include "sap/sapconnection.h"
#include "sourcekeys.h"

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
    if (KeyRangePlan::readKey(host, settings, keys).ended())
        return Result::end();
    if (KeyRangePlan::checkKeyWidth(host, settings, keys).ended()) {
        run.primary.closeConnection();
        return Result::end();
    }
    const QVector<SAPField> &fields = host.describedFields();
    const KeyRangeLayout layout =
        carryWatermark(KeyRangePlan::layoutColumns(keys, fields, settings.maxCharOneRow));
    run.primary.closeConnection();
    // The layout functions return a layout and not a Result, so a failure in them shows only in
    // the state of the run.
    if (!host.runIsGoing())
        return Result::end();
    if (KeyRangePlan::checkConnections(host, settings, layout).ended())
        return Result::end();
    for (int c = 0; c < int(fields.size()); ++c)
        run.typed.assign(c, fields[c]);
    KeyRangePlan::announceColumns(host, settings, layout);

    // The table's count, when the run took it, only guides how ranges are cut.
    const qint64 counted = run.countedRows;
    const double blockRows = double(run.blockSize) + 1.0;
    // Skipped rows count as expected too: 5000 counted and 1000 skipped give 6000. Without a
    // count, or with a row limit, the guess is 64 blocks: a blockSize of 9999 gives 640000.
    const double expectedRows =
        counted > 0 && !run.rowLimited ? double(counted) + double(run.rowSkip) : 64.0 * blockRows;
    auto reading = std::make_unique<KeyRangeRun>(host, settings, run.blockSize, run.throttleSeconds,
                                                 keys, layout, expectedRows, run.rowSkip);
    {
        // The check, the hand-over and the start share one hold of the lock, so cancelCalls finds
        // either no ranges or started ones.
        QMutexLocker lock(&mutex);
        // A stop that came while planning still counts.
        if (!host.runIsGoing())
            return Result::end();
        ranges = std::move(reading);
        ranges->start();
    }
    return nextRow();
}

KeyRangeLayout KeyRangeSource::carryWatermark(KeyRangeLayout plain)
{
    // With a single group a row comes whole from one line, and there is nothing to compare between
    // groups.
    if (plain.groupFields.size() < 2)
        return plain;
    const QVector<SAPField> carried = MomentCheck::fieldsToCarry(
        run.settings.consistentRows, run.watermarks, run.watermarkFields, keys);
    KeyRangeLayout layout = MomentCheck::carrying(keys, run.host.describedFields(),
                                                  run.settings.maxCharOneRow, carried, plain);
    // A group more than the budget holds would fail a run that the full check can make.
    const int groups = int(layout.groupFields.size());
    // The carried fields take room in each line and can add a group. If that turns 3 groups into 4
    // and not one range of 4 fits the connections, the 3 plain groups are kept.
    if (groups > int(plain.groupFields.size()) &&
        ConnectionBudget::rangesAtOnce(run.settings.maxConnections, 0, groups,
                                       run.settings.parallelReads) == 0)
        return plain;
    return layout;
}

Result KeyRangeSource::endOfRows()
{
    // A repeated call at the end of the rows, or one after a stop, says nothing and reads no keys.
    if (told || !run.host.runIsGoing())
        return Result::end();
    told = true;
    if (const QString settled = ranges->settledNotice(); !settled.isEmpty())
        run.host.log(4, settled);
    const QString warning = ranges->tornRows().warning(run.settings.table);
    if (!warning.isEmpty()) {
        SapNotice notice;
        notice.text = warning;
        notice.warning = true;
        run.host.notice(notice);
    }
    // The result is dropped because the rows have ended either way, and the caller gets the same
    // end.
    if (run.settings.wantKeys)
        (void)handOverKeys();
    return Result::end();
}

Result KeyRangeSource::handOverKeys()
{
    {
        QMutexLocker lock(&mutex);
        // Their connections are closed before the keys' open.
        ranges.reset();
        if (!run.host.runIsGoing())
            return Result::end();
        sourceKeys =
            std::make_unique<SourceKeys>(run.host, run.settings, keys, run.host.describedFields(),
                                         run.blockSize, run.throttleSeconds, run.emptyCellMarker);
    }
    // Called with the mutex released, as is handOver below, so that cancelCalls can get in while
    // the host or the key reader is at work.
    run.host.keysBegin(sourceKeys->fieldNames());
    {
        QMutexLocker lock(&mutex);
        sourceKeys->start();
    }
    return sourceKeys->handOver();
}

Result KeyRangeSource::nextRow()
{
    // There are no ranges when planning ended early, after finish, or once handOverKeys has
    // dropped them.
    if (!ranges)
        return Result::end();
    if (run.rowLimited && run.rowsLeft == 0)
        return endOfRows();
    int rowInRange = 0;
    const RangeRows *delivered = ranges->nextRow(rowInRange);
    if (!delivered)
        return endOfRows();
    char **cells = run.host.outputRow()->getAllColForWrite();
    char *end = run.cellBuffer;
    const std::vector<OutputColumn> &columns = ranges->columns();
    // The cells of a row are packed one after another in cellBuffer: each call writes from the end
    // the one before returned, whichever connection the column came from.
    for (int c = int(columns.size()) - 1; c >= 0; --c) {
        const OutputColumn &column = columns[size_t(c)];
        const TableAnswer &answer = delivered->answer(column.group, rowInRange);
        const char16_t *line = delivered->line(column.group, rowInRange);
        const int start = answer.offsets[column.field];
        // One field is encoded per call, so two positions bound it: offset 12 and length 8 give 12
        // and 20.
        const qint32 positions[2] = {start, start + answer.lengths[column.field]};
        end = encodeCells(run.typed, &run.emptyCellMarker, line, answer.width, positions, 1, cells,
                          c, end);
    }
    if (run.rowLimited)
        --run.rowsLeft;
    run.host.outputRowReady();
    return Result::on();
}

void KeyRangeSource::cancelCalls()
{
    QMutexLocker lock(&mutex);
    if (ranges)
        ranges->cancelCalls();
    if (sourceKeys)
        sourceKeys->cancelCalls();
}

void KeyRangeSource::finish()
{
    QMutexLocker lock(&mutex);
    // With nothing started the run's stop is not requested, and a second call, such as the
    // destructor's after an explicit finish, does nothing.
    if (!ranges && !sourceKeys)
        return;
    // The readers end at the run's stop.
    run.host.stopSignal().request();
    // Each stops and joins its threads.
    ranges.reset();
    sourceKeys.reset();
}
