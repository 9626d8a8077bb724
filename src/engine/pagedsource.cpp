/*
 * Reads a selection over one connection, a block at a time, and encodes each line into the output
 * row. Planning names the columns, reads the first block and fixes the field positions; nextRow
 * then takes line after line and lets nextBlock move the window on when the block is used up.
 * readWindow makes the calls and handles those the server aborts. Its block size is shared by
 * every connection of the run, so a size lowered on one holds for the others too.
 */
#include "pagedsource.h"

#include "datalines.h"
#include "extractionrun.h"
#include "rowcells.h"
#include "runhost.h"
#include "runsettings.h"
#include "sap/sapconnection.h"
#include "sap/saprfclibrary.h"
#include "told.h"

#include <onerow.h>

#include <algorithm>

namespace {

constexpr int lineUnits = SapConnection::lineBufferLength;

} // namespace

PagedSource::PagedSource(ExtractionRun &run, qint64 rowEnd)
    : run(run), primary(run.primary), rowEnd(rowEnd), blockSizes(run.blockSize),
      throttle(run.host.stopSignal(), run.throttleSeconds), primaryFields(run.requestedFields)
{}

Result PagedSource::plan()
{
    // Named before the first block, so that an empty selection still has its columns.
    const QVector<SAPField> &fields = run.host.describedFields();
    const int n = int(fields.size());
    output = run.host.outputRow();
    columnCount = n;
    for (int i = 0; i < n; ++i)
        output->setColName(i, run.settings.outputName(fields[i]));

    if (told(run.host, readWindow(primary, primaryFields)).ended())
        return Result::end();
    rowsInBlock = primary.block().rows;
    if (rowsInBlock == 0)
        return endOfRows();
    rowInBlock = 0;

    // Positions stay inside the line buffer and never decrease, so the cells of a row never
    // need more than two bytes per unit of one line.
    qint32 *starts = run.fieldStarts;
    starts[n] = qint32(qBound(qint64(0), rowEnd, qint64(lineUnits)));
    // Goes backwards so that each start is capped by the next one. With lineUnits at 512 and a
    // rowEnd of 520 the last position is 512, and a field at offset 515 also starts at 512 and is
    // empty.
    for (int i = n - 1; i >= 0; --i) {
        const SAPField &field = fields[i];
        starts[i] = qMin(qBound(0, field.offset, lineUnits), starts[i + 1]);
        run.typed.assign(i, field);
    }
    return nextRow();
}

Result PagedSource::nextRow()
{
    if (rowInBlock >= rowsInBlock && nextBlock().ended())
        return Result::end();
    DataLines::read(sapRfcLibrary(), primary.block().table, rowInBlock, primary.lineBuffer());
    ++rowInBlock;

    char **cells = output->getAllColForWrite();
    encodeCells(run.typed, &run.emptyCellMarker,
                reinterpret_cast<const char16_t *>(primary.lineBuffer()), lineUnits,
                run.fieldStarts, columnCount, cells, 0, run.cellBuffer);
    run.host.outputRowReady();
    return Result::on();
}

Result PagedSource::nextBlock()
{
    RunHost &host = run.host;
    if (run.rowLimited) {
        // The block in hand is taken off the limit only here, after its rows went out. A limit of
        // 1000 in blocks of 400 goes 1000, 600, 200; the third block then covers the 200 left and
        // is the last.
        if (run.rowsLeft <= rowsInBlock)
            return endOfRows();
        run.rowsLeft -= rowsInBlock;
    }
    // The next window must still be one that ROWSKIPS can express; the skip never wraps.
    if (!RunSettings::nextRowSkip(run.rowSkip, rowsInBlock, &run.rowSkip)) {
        RunSettings::failRowSkip(host, QStringLiteral("the next block would skip %1 rows")
                                           .arg(quint64(run.rowSkip) + rowsInBlock));
        return Result::end();
    }
    if (throttle.isSet()) {
        throttle.wait([&host] { return host.runIsGoing(); });
        if (!host.runIsGoing())
            return Result::end();
    }
    // The window must be settled by now: an override may let other threads read it, so rowSkip and
    // rowsLeft may not change between here and the end of afterBlock.
    beforeBlock();
    if (told(host, readWindow(primary, primaryFields)).ended())
        return Result::end();
    rowsInBlock = primary.block().rows;
    // Only an empty block ends the selection; a short one does not, as its call may have been made
    // smaller. 2000 rows in blocks of 1000 therefore take a third call.
    if (rowsInBlock == 0)
        return endOfRows();
    if (afterBlock().ended())
        return Result::end();
    rowInBlock = 0;
    return Result::on();
}

Result PagedSource::readWindow(SapConnection &connection, const QStringList &fieldNames)
{
    for (;;) {
        // Built anew on each pass, because the block size may have been lowered since, here or by
        // another connection.
        ReadRequest request = run.blockRequest(fieldNames);
        request.rowCount = std::min(request.rowCount, quint32(blockSizes.rows()));
        request.fewerRowsAfterTimeOuts = true;
        Result result = connection.readBlock(request);
        const SapConnection::LastCall &last = connection.lastCall();
        if (result.goesOn()) {
            // The call got through with fewer rows than requested, so later calls start from that
            // smaller size instead of timing out again.
            if (last.rows < request.rowCount)
                warnOnce(blockSizes.shrinkTo(int(request.rowCount), int(last.rows),
                                             QStringLiteral("TIME_OUT")));
            return result;
        }
        const SapError *error = result.error();
        const BlockSizePolicy::Abort abort = BlockSizePolicy::abortOf(last.abortKey);
        if (!error || abort == BlockSizePolicy::Abort::None)
            return result;
        // Halving goes on while a call asks for more than one row, which bounds the retries: 1000,
        // 500 and so on down to 1.
        if (abort == BlockSizePolicy::Abort::TooLarge && last.rows > 1) {
            warnOnce(blockSizes.halve(int(last.rows), last.abortKey));
            // The aborted call ended the connection.
            connection.closeConnection();
            if (Result loggedOn = connection.logOn(); loggedOn.ended())
                return loggedOn;
            continue;
        }
        // With more than one row the error goes out as it came. At a single row there is nothing
        // left to halve, and the hint is added to a copy of the error.
        if (last.rows > 1)
            return result;
        SapError oneRow = *error;
        oneRow.text += BlockSizePolicy::rowNumberModeHint();
        return Result::fail(oneRow);
    }
}

void PagedSource::warnOnce(const BlockSizePolicy::Halving &halving)
{
    // blockSizes decides whether there is something to tell: an empty text means no notice.
    if (!halving.warning.isEmpty())
        run.host.notice(SapNotice{2, halving.warning, true});
}

Result PagedSource::endOfRows()
{
    // After a stop nothing is told, and the flag stays unset.
    if (!settledTold && run.host.runIsGoing()) {
        settledTold = true;
        if (const QString settled = blockSizes.settledNotice(); !settled.isEmpty())
            run.host.log(4, settled);
    }
    return Result::end();
}
