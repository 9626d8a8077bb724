/*
 * Reads rows too wide for one connection by asking each connection for the same window with a
 * different group of fields, then joining line i of every block into one output row. The producer
 * reads the first group itself while the started readers read the others in parallel. They meet
 * once per block: beforeBlock releases the readers, the producer reads its own block, and
 * afterBlock waits for the rest and cuts the block to the rows they all have. The counters of that
 * meeting are shared under the lock of `handover`.
 */
#include "mergedsource.h"

#include "datalines.h"
#include "extractionrun.h"
#include "rowcells.h"
#include "runhost.h"
#include "sap/saprfclibrary.h"
#include "sap/syncpoints.h"
#include "told.h"

#include <onerow.h>

#include <QMutexLocker>

#include <algorithm>
#include <new>

namespace {

constexpr int lineUnits = SapConnection::lineBufferLength;
// Builds the field names and line positions of one connection from its columnIndices and names
// its output columns from column c on; returns the next free column or -1 when out of memory.
int assignColumns(const QVector<SAPField> &fields, const RunPlan &settings, TypedColumns &typed,
                  ReaderColumns &columns, int c, OneRow *row)
{
    // Names and offsets are built from the same sorted order, so that offsets[j] is where the j-th
    // requested field begins in the line.
    std::sort(columns.columnIndices.begin(), columns.columnIndices.end());
    const int k = int(columns.columnIndices.size());
    // One position more than there are fields: field j runs from offsets[j] to offsets[j + 1].
    columns.fieldOffsets.reset(new (std::nothrow) qint32[size_t(k) + 1]);
    if (!columns.fieldOffsets)
        return -1;
    qint32 *offsets = columns.fieldOffsets.get();
    offsets[0] = 0;
    for (int j = 0; j < k; ++j) {
        const SAPField &field = fields[columns.columnIndices[j]];
        columns.fieldNames.append(field.fieldName);
        // Lengths 10, 4 and 8 give offsets 0, 10, 14 and 22. The sum is made in 64 bits and cut at
        // lineUnits, so a field past the end of the line buffer comes out short or empty instead
        // of being read beyond it.
        const qint64 end = qint64(offsets[j]) + qMax(0, field.length);
        offsets[j + 1] = qint32(qMin<qint64>(end, qint64(lineUnits)));
        typed.assign(c, field);
        row->setColName(c++, settings.outputName(field));
    }
    columns.columnIndices.clear();
    return c;
}

// Reads line `row` of one connection and encodes its fields from output column `first` on;
// returns the new end of the cell area.
Q_ALWAYS_INLINE char *encodeConnection(TypedColumns &typed, char *emptyCellMarker,
                                       const SAPRfcLibrary &rfc, SapConnection &connection,
                                       const DataBlock &block, const ReaderColumns &columns,
                                       unsigned row, char **cells, int first, char *end)
{
    DataLines::read(rfc, block.table, row, connection.lineBuffer());
    return encodeCells(
        typed, emptyCellMarker, reinterpret_cast<const char16_t *>(connection.lineBuffer()),
        lineUnits, columns.fieldOffsets.get(), int(columns.fieldNames.size()), cells, first, end);
}

} // namespace

MergedSource::MergedSource(ExtractionRun &run, QList<QList<int>> groups, qint64 rowEnd)
    : PagedSource(run, rowEnd), handover(run.host.stopSignal()), groups(std::move(groups))
{}

MergedSource::~MergedSource()
{
    finish();
}

Result MergedSource::plan()
{
    // The readers start before the primary's first call, so the first block is read over all
    // connections at the same time.
    if (startReaders().ended())
        return Result::end();
    // The base class set primaryFields to all requested fields; this connection asks for its own
    // group only.
    primaryFields = primaryColumns.fieldNames;
    if (told(run.host, readWindow(primary, primaryFields)).ended())
        return Result::end();
    rowsInBlock = primary.block().rows;
    if (rowsInBlock == 0) {
        // An empty selection: the readers have nothing to add, and end now.
        finish();
        return endOfRows();
    }
    // No beforeBlock comes before the first block: the readers read that one unasked, and
    // blocksAsked counts from the second.
    if (afterBlock().ended())
        return Result::end();
    rowInBlock = 0;
    return nextRow();
}

// Makes all readers and lays out all columns before it starts a thread. The list and the columns
// then stay as they are while the threads run, and running out of memory ends the planning with no
// thread started.
Result MergedSource::startReaders()
{
    RunHost &host = run.host;
    const QVector<SAPField> &fields = host.describedFields();
    primaryColumns.clear();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        ReaderColumns *columns = &primaryColumns;
        if (g > 0) {
            auto reader = std::make_unique<SAPReaderThread>(*this, host);
            columns = &reader->columns;
            // The lock is for cancelCalls, which walks the list from another thread. `columns`
            // stays valid after the move, since the reader itself stays where it is on the heap.
            QMutexLocker lock(&readersMutex);
            startedReaders.push_back(std::move(reader));
        }
        columns->columnIndices = groups[g];
        for (int i : groups[g])
            columns->rowLength += fields[i].length;
    }
    host.log(4, QStringLiteral("WARNING in SAP Extraction: The current row-length is greater "
                               "than the maximum admissible length (%1>%2 characters): We will "
                               "thus use %3 connections to perform the extraction (to avoid this "
                               "situation, you should extract less columns).")
                    .arg(rowEnd)
                    .arg(run.settings.maxCharOneRow)
                    .arg(connectionCount()));

    output = host.outputRow();
    OneRow *row = output;
    // Output columns are numbered on through the connections: groups of 5, 4 and 3 fields take
    // columns 0 to 4, 5 to 8 and 9 to 11. nextRow walks the readers in the same order and must
    // keep to it.
    int c = assignColumns(fields, run.settings, run.typed, primaryColumns, 0, row);
    for (const auto &reader : startedReaders) {
        if (c < 0)
            break;
        c = assignColumns(fields, run.settings, run.typed, reader->columns, c, row);
    }
    if (c < 0) {
        host.fail(
            plainError(QStringLiteral("SAP Extraction: not enough memory for the row buffers.")));
        return Result::end();
    }
    for (const auto &reader : startedReaders)
        reader->start(QThread::InheritPriority);
    return Result::on();
}

Result MergedSource::nextRow()
{
    if (rowInBlock >= rowsInBlock && nextBlock().ended())
        return Result::end();
    char **cells = output->getAllColForWrite();
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    // The producer uses the readers' connections and line buffers from its own thread here. It can
    // because each reader waits in handOver until beforeBlock asks for the next block.
    char *end = encodeConnection(run.typed, &run.emptyCellMarker, rfc, primary, primaryBlock,
                                 primaryColumns, rowInBlock, cells, 0, run.cellBuffer);
    int c = int(primaryColumns.fieldNames.size());
    for (const auto &reader : startedReaders) {
        end = encodeConnection(run.typed, &run.emptyCellMarker, rfc, reader->connection,
                               reader->handed, reader->columns, rowInBlock, cells, c, end);
        c += int(reader->columns.fieldNames.size());
    }
    ++rowInBlock;
    run.host.outputRowReady();
    return Result::on();
}

void MergedSource::beforeBlock()
{
    auto held = handover.lock();
    // The count is cleared in the same hold of the lock that asks for the block. Cleared later, it
    // could wipe out the hand-over of a quick reader, and the producer would wait for it in vain.
    handedOver = 0;
    ++blocksAsked;
    handover.wake(held);
}

Result MergedSource::afterBlock()
{
    if (!run.host.hostRunning())
        return Result::end();
    primaryBlock = primary.block();
    return waitForStartedReaders();
}

bool MergedSource::handOver(SAPReaderThread &reader, quint64 &blocks)
{
    auto held = handover.lock();
    // Stored under the lock before the count goes up, so a producer that sees the count also sees
    // the whole block.
    reader.handed = reader.connection.block();
    ++handedOver;
    handover.wake(held);
    RunHost &host = run.host;
    // A reader with blocks at 0 waits until the producer raises blocksAsked to 1, then takes 1 as
    // its own count. The next wait therefore needs a 2.
    const bool asked = handover.until(
        held, [&] { return blocksAsked > blocks; }, [&host] { return host.runIsGoing(); });
    blocks = blocksAsked;
    return asked;
}

// Wakes a producer that would otherwise wait for a hand-over this reader will not make.
void MergedSource::readerLeft()
{
    auto held = handover.lock();
    ++readersGone;
    handover.wake(held);
}

Result MergedSource::waitForStartedReaders()
{
    RunHost &host = run.host;
    const int started = int(startedReaders.size());
    {
        // A reader leaves only once the run is over: the producer need not wait for the rest.
        auto held = handover.lock();
        if (!handover.until(
                held, [&] { return handedOver >= started || readersGone > 0; },
                [&host] { return host.runIsGoing(); }))
            return Result::end();
    }
    // A stop or a failure may have ended the wait; the readers may then have left their loop.
    if (!host.runIsGoing())
        return Result::end();
    // A connection whose call the server made smaller answered fewer rows than the others: the
    // block is the rows every connection has, and the next window starts after them.
    primaryBlock.rows = rowsInBlock;
    const auto blockOf = [this](int i) -> const DataBlock & {
        return i == 0 ? primaryBlock : startedReaders[size_t(i - 1)]->handed;
    };
    // If one connection answers 500 rows of 500 asked and the others 1000 of 1000, the block is
    // 500 rows. The next window skips just those 500, and the other connections read their second
    // half again.
    quint32 common = rowsInBlock;
    for (int i = 1; i <= started; ++i)
        common = std::min(common, blockOf(i).rows);
    // Comparing with the primary alone is not enough. A primary block of 500 rows of 500 asked
    // agrees with readers that ended at 700 and at 800 of 1000, but those two contradict each
    // other.
    for (int i = 1; i <= started; ++i) {
        bool aligned = true;
        for (int j = 0; j < i && aligned; ++j)
            aligned = alignedBlocks(blockOf(i), blockOf(j));
        if (!aligned) {
            host.fail(plainError(
                QStringLiteral("SAP Extraction: the connections returned blocks of different "
                               "sizes (%1 rows on connection 1, %2 rows on connection %3): the "
                               "rows cannot be put together.")
                    .arg(rowsInBlock)
                    .arg(blockOf(i).rows)
                    .arg(i + 1)));
            return Result::end();
        }
    }
    rowsInBlock = common;
    return Result::on();
}

bool MergedSource::alignedBlocks(const DataBlock &a, const DataBlock &b)
{
    // Of one window, a block ends either at its ROWCOUNT or at the end of the selection, the
    // same for both.
    const bool aEnds = a.rows < a.asked;
    const bool bEnds = b.rows < b.asked;
    if (aEnds && bEnds)
        return a.rows == b.rows;
    if (aEnds)
        return b.rows <= a.rows;
    if (bEnds)
        return a.rows <= b.rows;
    return true;
}

void MergedSource::cancelCalls()
{
    // Held for the whole walk, so that finish cannot clear the list meanwhile.
    QMutexLocker lock(&readersMutex);
    for (auto reader = startedReaders.rbegin(); reader != startedReaders.rend(); ++reader)
        (*reader)->cancelCall();
}

void MergedSource::finish()
{
    QMutexLocker lock(&readersMutex);
    // Returning here keeps a finish without readers, or a second one, from requesting the run's
    // stop.
    if (startedReaders.empty())
        return;
    // The readers end at the stop; their calls in flight with it.
    run.host.stopSignal().request();
    for (auto reader = startedReaders.rbegin(); reader != startedReaders.rend(); ++reader)
        (*reader)->cancelCall();
    // Calls were cancelled on all readers first, so that no join has to sit out a long call. Each
    // connection is closed after its thread is joined, since the thread uses it until then.
    for (const auto &reader : startedReaders) {
        SyncPoints::joined(reader.get());
        reader->connection.closeConnection();
    }
    startedReaders.clear();
}
