#include "cellencoder.h"
#include "datalines.h"
#include "extractionrun.h"
#include "runhost.h"
#include "runsettings.h"
#include "sap/syncpoints.h"
#include "told.h"
#include "typedcell.h"

#include <onerow.h>

#include <climits>

namespace {

// How often a wait for the started readers looks at the run again. A reader hands over a
// permit on every exit from its loop, so this only bounds what no release announces.
constexpr int readerPollMs = 100;

const char16_t *line(const SapConnection &connection)
{
    return reinterpret_cast<const char16_t *>(connection.lineBuffer);
}

// The fields of one line into cells[first + j], j from count - 1 down to 0, each between
// positions[j] and positions[j + 1].
Q_ALWAYS_INLINE char *encodeLine(ExtractionRun &run, const char16_t *text, const qint32 *positions,
                                 int count, char **cells, int first, char *end)
{
    constexpr int units = SapConnection::lineBufferLength;
    TypedColumns &typed = run.typedColumns;
    if (!typed.isOn()) {
        for (int j = count - 1; j >= 0; --j)
            end = CellEncoder::encodeField(text, units, positions[j], positions[j + 1], end,
                                           &cells[first + j], &run.emptyCellMarker);
        return end;
    }
    // Local copies: the cells are written through char pointers, which could alias anything
    // reached through the action and force it to be read again for every field.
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

// The wait between blocks; only stop releases throttleSemaphore, so any permit means stop.
void throttle(ExtractionRun &run)
{
    const qint32 seconds = run.throttleSeconds;
    if (seconds <= 0 || seconds > INT_MAX / 1000)
        return;
    SyncPoints::tryAcquire(run.throttleSemaphore, 1, seconds * 1000);
}

} // namespace

Result ExtractionRun::changeBlock(Assembly assembly)
{
    if (rowLimited) {
        if (rowsLeft <= rowsInBlock)
            return Result::end();
        rowsLeft -= rowsInBlock;
    }
    // The next window must still be one that ROWSKIPS can express; the skip never wraps.
    if (!RunSettings::nextRowSkip(rowSkip, rowsInBlock, &rowSkip)) {
        RunSettings::failRowSkip(host, QStringLiteral("the next block would skip %1 rows")
                                           .arg(quint64(rowSkip) + rowsInBlock));
        return Result::end();
    }
    if (throttleSeconds != 0) {
        throttle(*this);
        if (!host.runIsGoing())
            return Result::end();
    }
    if (assembly == Assembly::Merged) {
        for (const auto &reader : startedReaders)
            SyncPoints::release(reader->nextBlockSemaphore);
    }
    if (told(host, primary.readBlock(blockRequest(primaryColumns.fieldNames))).ended())
        return Result::end();
    rowsInBlock = primary.block.rows;
    if (rowsInBlock == 0)
        return Result::end();
    if (assembly == Assembly::Merged) {
        if (!host.hostRunning())
            return Result::end();
        if (waitForStartedReaders().ended())
            return Result::end();
    }
    rowInBlock = 0;
    return Result::on();
}

Result ExtractionRun::waitForStartedReaders()
{
    const int started = int(startedReaders.size());
    if (started > 0) {
        while (!SyncPoints::tryAcquire(blocksReadySemaphore, started, readerPollMs)) {
            if (!host.runIsGoing())
                return Result::end();
        }
    }
    // A stop or a failure may have ended the wait; the readers may then have left their loop.
    if (!host.runIsGoing())
        return Result::end();
    for (int i = 0; i < started; ++i) {
        const quint32 rows = startedReaders[size_t(i)]->connection.block.rows;
        if (rows != rowsInBlock) {
            host.fail(plainError(
                QStringLiteral("SAP Extraction: the connections returned blocks of different "
                               "sizes (%1 rows on connection 1, %2 rows on connection %3): the "
                               "rows cannot be put together.")
                    .arg(rowsInBlock)
                    .arg(rows)
                    .arg(i + 2)));
            return Result::end();
        }
    }
    return Result::on();
}

Result ExtractionRun::nextRowSingle()
{
    if (rowInBlock >= rowsInBlock && changeBlock(Assembly::Single).ended())
        return Result::end();
    DataLines::read(sapRfcLibrary(), primary.block.table, rowInBlock, primary.lineBuffer);
    ++rowInBlock;

    char **cells = host.outputRow()->getAllColForWrite();
    encodeLine(*this, line(primary), fieldStarts, int(host.describedFields().size()), cells, 0,
               cellBuffer);
    host.outputRowReady();
    return Result::on();
}

namespace {

// Reads line `row` of one connection and encodes its fields from output column `first` on;
// returns the new end of the cell area.
Q_ALWAYS_INLINE char *encodeConnection(ExtractionRun &run, const SAPRfcLibrary &rfc,
                                       SapConnection &connection, const ReaderColumns &columns,
                                       unsigned row, char **cells, int first, char *end)
{
    DataLines::read(rfc, connection.block.table, row, connection.lineBuffer);
    return encodeLine(run, line(connection), columns.fieldOffsets.get(),
                      int(columns.fieldNames.size()), cells, first, end);
}

} // namespace

Result ExtractionRun::nextRowMerged()
{
    if (rowInBlock >= rowsInBlock && changeBlock(Assembly::Merged).ended())
        return Result::end();
    char **cells = host.outputRow()->getAllColForWrite();
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    char *end =
        encodeConnection(*this, rfc, primary, primaryColumns, rowInBlock, cells, 0, cellBuffer);
    int c = int(primaryColumns.fieldNames.size());
    for (const auto &reader : startedReaders) {
        end = encodeConnection(*this, rfc, reader->connection, reader->columns, rowInBlock, cells,
                               c, end);
        c += int(reader->columns.fieldNames.size());
    }
    ++rowInBlock;
    host.outputRowReady();
    return Result::on();
}
