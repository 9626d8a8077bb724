/*
 * Plans an extraction on the first request for a row and delivers that row. The planning turns the
 * settings into the run's numbers, has the table described, allocates the row buffer and then
 * hands over to key ranges, to one connection or, for rows too wide for one, to several
 * connections read side by side. Both connection plans read the first block before they replace
 * the row producer, so later calls go straight to the rows. A failed check ends the output, and so
 * does an empty selection.
 */
#include "columngroups.h"
#include "extractionrun.h"
#include "keyrangeplan.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "runsettings.h"
#include "sap/filteroptionrows.h"
#include "sap/saprfclibrary.h"

#include <globalparameters.h>
#include <hosthelpers.h>
#include <mainui.h>
#include <onerow.h>

#include <QMutexLocker>

#include <new>

namespace {

constexpr int lineUnits = SapConnection::lineBufferLength;
// A plan of 64 groups still runs; the 65th is refused.
constexpr qsizetype maxConnections = 64;

QString outputName(const SAPReader &reader, const SAPField &field)
{
    return reader.outputColumnName != 0 ? field.fieldText : field.fieldName;
}

// Also fails the run, so a caller only has to return End.
void logAllocationFailure(SAPReader &reader)
{
    MainUI::addLog(1, QStringLiteral("SAP Extraction: not enough memory for the row buffers."));
    reader.failRun();
}

} // namespace

void SAPReader::initRun()
{
    // Nothing is read yet: planRun does its work when the first row is asked for.
    rowProducer = &planRun;
}

bool planRun(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    ExtractionRun *run = reader->startRun();
    // True ends the output. A null run has already been logged and failed by startRun.
    return !run || run->plan() == Delivery::End;
}

Delivery ExtractionRun::plan()
{
    SAPReader &reader = action;
    if (ensureRfcLibrary(reader) != Step::Ok)
        return Delivery::End;
    // A cell without a value can point at this one byte instead of taking room in cellBuffer.
    emptyCellMarker = reader.emptyToNull ? char(0x80) : char(0x81);
    const QString extractSize = reader.expandString(reader.maxExtractSize);
    blockSize = RunSettings::low32(extractSize);
    if (blockSize == 0) {
        MainUI::addLog(2, QStringLiteral("Error: MaxExtract size is zero?"));
        reader.failRun();
        return Delivery::End;
    }
    // The warnings from here on do not end the run; each only tells the user how the odd value
    // will be taken.
    RunSettings::warnIfNotANumber(&reader, "maxExtractSize", extractSize, blockSize,
                                  reader.keyRanges ? QStringLiteral("blocks of 1 row")
                                                   : QStringLiteral("every row in one block"));
    throttleSeconds = RunSettings::readLow32(
        &reader, "sleepTime2", reader.expandString(reader.sleepTime2), QStringLiteral("no wait"));
    RunSettings::warnIfNegative(&reader, "nRetry", reader.nRetry, QStringLiteral("no retry"));
    RunSettings::warnIfNegative(&reader, "sleepTime", reader.sleepTime,
                                QStringLiteral("no wait before a retry"));
    RunSettings::warnIfNegative(&reader, "maxCharOneRow", reader.maxCharOneRow,
                                QStringLiteral("every field over a connection of its own"));
    // The finish of an earlier run may have left this flag set, which would end the new run at
    // once.
    reader.stopRequested = false;
    reader.expectedRows = -1;

    // The column names come from the first column of the input, which is read to its end before
    // the table is described. The state is checked at every row so that a stop also ends a long
    // input.
    if (reader.readModeColumns == 2) {
        for (;;) {
            if (reader.runState() != GlobalParameters::Running)
                return Delivery::End;
            OneRow *row = reader.getNextRowFromInPin(0);
            if (!row)
                break;
            inputColumns.append(detach(row->col(0)));
        }
    }
    switch (reader.readModeColumns) {
    case 1:
        primaryColumns.fieldNames = reader.columns;
        break;
    case 2:
        primaryColumns.fieldNames = inputColumns;
        break;
    default: // 0, and values the panel never sets
        primaryColumns.fieldNames.clear();
        break;
    }

    // The server cuts every OPTIONS row to its width: a token that no row holds would change
    // the condition without a word.
    const QString tooLong = filterTokenTooLong(reader.expandString(reader.filter));
    if (!tooLong.isNull()) {
        MainUI::addLog(1, QStringLiteral("Error: the row filter holds a token of %1 characters, "
                                         "more than the %2 of an OPTIONS row, which the SAP "
                                         "system would cut: %3")
                              .arg(tooLong.size())
                              .arg(filterOptionRowWidth)
                              .arg(tooLong));
        reader.failRun();
        return Delivery::End;
    }

    // The names go in without a row window, because only the field list is wanted. Everything
    // below works from the fields this call yields: count, positions, lengths and types.
    ReadRequest describe = tableRequest(reader);
    describe.fieldNames = primaryColumns.fieldNames;
    if (primary.describeTable(describe, reader.fields) != Step::Ok)
        return Delivery::End;
    const int n = int(reader.fields.size());
    // Ends with a warning and no rows, but does not fail the run.
    if (n == 0) {
        MainUI::addLog(2, QStringLiteral("No columns to extract?"));
        primary.closeConnection();
        reader.warningFlag = true;
        return Delivery::End;
    }

    const QString skips = reader.expandString(reader.rowSkips);
    // The function takes ROWSKIPS as a signed number: a larger skip would go out negative and
    // read the table from its start again and again.
    if (RunSettings::beyondRowSkips(skips)) {
        RunSettings::failRowSkip(
            &reader, QStringLiteral("rowSkips '%1' asks to skip %1 rows").arg(skips.trimmed()));
        return Delivery::End;
    }
    rowSkip =
        RunSettings::readUnsigned32(&reader, "rowSkips", skips, QStringLiteral("no row skipped"));
    rowsLeft = RunSettings::readUnsigned32(
        &reader, "rowCount", reader.expandString(reader.rowCount), QStringLiteral("no limit"));
    // Zero means no limit, so it has to be noted now: changeBlock counts rowsLeft down only for a
    // limited run.
    rowLimited = rowsLeft != 0;
    if (takeExpectedRowCount() != Step::Ok)
        return Delivery::End;

    reader.getOutputRowForOutputPin(0)->setNumberOfColumns(n);
    typedColumns.begin(reader.typedValues, n, &emptyCellMarker);

    // The fields lie in table order, so the end of the last one is the row width: offset 500 and
    // length 30 give 530, too wide for a maxCharOneRow of 512. The 64-bit sum cannot overflow.
    const SAPField &last = reader.fields.constLast();
    const qint64 rowEnd = qint64(last.offset) + last.length;
    // Each line is read into a buffer of lineUnits code units, so no field can span more.
    qint64 fieldUnits = 0;
    for (const SAPField &field : std::as_const(reader.fields))
        fieldUnits += qBound(qint64(0), qint64(field.length), qint64(lineUnits));
    // One connection uses the described offsets, several pack the lengths one after another, so
    // the buffer must hold the larger. Offsets 0 and 12 with lengths 10 and 8 give a row end of 20
    // but only 18 units of fields: 20 counts. The sum of the fields may exceed one line, since
    // several connections fill several lines.
    const qint64 spanUnits = qMax(qBound(qint64(0), rowEnd, qint64(lineUnits)), fieldUnits);
    fieldStarts = RowBuffer::allocate(n, RowBuffer::cellBytesFor(spanUnits, n), &cellBuffer);
    if (!fieldStarts) {
        logAllocationFailure(reader);
        return Delivery::End;
    }

    if (reader.keyRanges)
        return planKeyRanges(&reader) ? Delivery::End : Delivery::Row;
    if (rowEnd <= reader.maxCharOneRow)
        return planOneConnection(rowEnd);
    return planSeveralConnections(rowEnd);
}

Delivery ExtractionRun::planOneConnection(qint64 rowEnd)
{
    // Named before the first block, so that an empty selection still has its columns.
    const int n = int(action.fields.size());
    OneRow *row = action.getOutputRowForOutputPin(0);
    for (int i = 0; i < n; ++i)
        row->setColName(i, outputName(action, action.fields[i]));

    if (primary.readBlock(blockRequest(primaryColumns.fieldNames)) != Step::Ok)
        return Delivery::End;
    // An empty first block is a normal end, not a failure.
    rowsInBlock = primary.block.rows;
    if (rowsInBlock == 0)
        return Delivery::End;
    rowInBlock = 0;

    // Positions stay inside the line buffer and never decrease, so the cells of a row never
    // need more than two bytes per unit of one line.
    fieldStarts[n] = qint32(qBound(qint64(0), rowEnd, qint64(lineUnits)));
    // Runs from the right because each start is held down to the one after it. Offsets 0, 10 and 8
    // with a row end of 20 become 0, 8, 8 and 20, which leaves the second field no width.
    for (int i = n - 1; i >= 0; --i) {
        const SAPField &field = action.fields[i];
        fieldStarts[i] = qMin(qBound(0, field.offset, lineUnits), fieldStarts[i + 1]);
        typedColumns.assign(i, field);
    }
    // Switched only now that a block is there; the direct call then delivers its first row.
    action.rowProducer = &::nextRowSingle;
    return nextRowSingle();
}

namespace {

// Builds the field names and line positions of one connection from its columnIndices and names
// its output columns from column c on; returns the next free column or -1 when out of memory.
int assignColumns(const SAPReader &reader, ReaderColumns &columns, TypedColumns &typed, int c,
                  OneRow *row)
{
    // Names, positions and output columns all follow this order, so they must be built in the same
    // loop.
    std::sort(columns.columnIndices.begin(), columns.columnIndices.end());
    const int k = int(columns.columnIndices.size());
    // One entry more than fields, for the end of the last one.
    columns.fieldOffsets.reset(new (std::nothrow) qint32[size_t(k) + 1]);
    if (!columns.fieldOffsets)
        return -1;
    qint32 *offsets = columns.fieldOffsets.get();
    offsets[0] = 0;
    for (int j = 0; j < k; ++j) {
        const SAPField &field = reader.fields[columns.columnIndices[j]];
        columns.fieldNames.append(field.fieldName);
        // This connection's line holds only its own fields, so positions restart at 0 and add up:
        // lengths 10, 8 and 4 give 0, 10, 18 and 22. A negative length counts as 0.
        const qint64 end = qint64(offsets[j]) + qMax(0, field.length);
        offsets[j + 1] = qint32(qMin<qint64>(end, qint64(lineUnits)));
        typed.assign(c, field);
        row->setColName(c++, outputName(reader, field));
    }
    columns.columnIndices.clear();
    return c;
}

} // namespace

Delivery ExtractionRun::planSeveralConnections(qint64 rowEnd)
{
    const QList<QList<int>> groups = groupColumns(action.fields, action.maxCharOneRow);
    // Each group is a connection and a thread of its own: a line width that makes no sense
    // would open thousands of them.
    if (groups.size() > maxConnections) {
        MainUI::addLog(1, QStringLiteral("Error: the %1 columns (%2 characters a row) would need "
                                         "%3 connections with maxCharOneRow %4; at most %5 are "
                                         "opened. Set maxCharOneRow to the DATA line width of "
                                         "the function '%6' (512 for the standard readers, up to "
                                         "4096), or extract fewer columns.")
                              .arg(action.fields.size())
                              .arg(rowEnd)
                              .arg(groups.size())
                              .arg(action.maxCharOneRow)
                              .arg(maxConnections)
                              .arg(action.expandString(action.abapFunction)));
        action.failRun();
        return Delivery::End;
    }
    // The names used to describe the table are still in here; assignColumns appends, so without
    // this the first connection would ask for them as well.
    primaryColumns.clear();
    primary.clearWakes();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        ReaderColumns *columns = &primaryColumns;
        // The first group stays on the primary connection, which the producer's own thread reads.
        if (g > 0) {
            auto reader = std::make_unique<SAPReaderThread>(*this, action);
            columns = &reader->columns;
            // A stop from another thread walks this list under the same lock. The columns pointer
            // stays valid, as the move passes on ownership and not the object.
            QMutexLocker lock(&readersMutex);
            startedReaders.push_back(std::move(reader));
        }
        columns->columnIndices = groups[g];
        for (int i : groups[g])
            columns->rowLength += action.fields[i].length;
    }

    MainUI::addLog(4, QStringLiteral("WARNING in SAP Extraction: The current row-length is greater "
                                     "than the maximum admissible length (%1>%2 characters): We "
                                     "will thus use %3 connections to perform the extraction (to "
                                     "avoid this situation, you should extract less columns).")
                          .arg(rowEnd)
                          .arg(action.maxCharOneRow)
                          .arg(connectionCount()));

    OneRow *row = action.getOutputRowForOutputPin(0);
    // The merged rows fill their cells with a running column count, primary first and then the
    // started readers, so the names must be given out in that order.
    int c = assignColumns(action, primaryColumns, typedColumns, 0, row);
    for (const auto &reader : startedReaders) {
        if (c < 0)
            break;
        c = assignColumns(action, reader->columns, typedColumns, c, row);
    }
    if (c < 0) {
        logAllocationFailure(action);
        return Delivery::End;
    }

    // Started only when all column lists are complete, because the threads read them without a
    // lock, and before the primary's own read, so that the blocks load at the same time.
    for (const auto &reader : startedReaders)
        reader->start(QThread::InheritPriority);

    if (primary.readBlock(blockRequest(primaryColumns.fieldNames)) != Step::Ok)
        return Delivery::End;
    rowsInBlock = primary.block.rows;
    if (rowsInBlock == 0) {
        // The other readers are already at work; the flag tells them that no further block is
        // wanted.
        action.stopRequested = true;
        return Delivery::End;
    }
    if (action.runState() != GlobalParameters::Running)
        return Delivery::End;
    // Compares each reader's row count with rowsInBlock, which must therefore be set before.
    if (waitForStartedReaders() != Step::Ok)
        return Delivery::End;
    rowInBlock = 0;
    action.rowProducer = &::nextRowMerged;
    return nextRowMerged();
}
