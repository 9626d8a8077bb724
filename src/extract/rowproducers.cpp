#include "cellencoder.h"
#include "datalines.h"
#include "extractionrun.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "runsettings.h"
#include "sap/syncpoints.h"
#include "typedcell.h"

#include <globalparameters.h>
#include <mainui.h>
#include <onerow.h>

#include <climits>

namespace {

// How often a wait for the started readers looks at the run again. A reader hands over a
// permit on every exit from its loop, so this only bounds what no release announces.
constexpr int readerPollMs = 100;

const char16_t *line(const SAPReaderThread &record)
{
    return reinterpret_cast<const char16_t *>(record.lineBuffer);
}

// The fields of one line into cells[first + j], j from count - 1 down to 0, each between
// positions[j] and positions[j + 1].
Q_ALWAYS_INLINE char *encodeLine(SAPReader *reader, const char16_t *text, const qint32 *positions,
                                 int count, char **cells, int first, char *end)
{
    constexpr int units = SapConnection::lineBufferLength;
    TypedColumns &typed = reader->typedColumns;
    if (!typed.isOn()) {
        for (int j = count - 1; j >= 0; --j)
            end = CellEncoder::encodeField(text, units, positions[j], positions[j + 1], end,
                                           &cells[first + j], &reader->emptyCellMarker);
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
void throttle(SAPReader *reader)
{
    const qint32 seconds = reader->throttleSeconds;
    if (seconds <= 0 || seconds > INT_MAX / 1000)
        return;
    SyncPoints::tryAcquire(reader->throttleSemaphore, 1, seconds * 1000);
}

// Done when the current block is used up; true ends the output.
bool changeBlock(SAPReader *reader, bool merged)
{
    if (reader->rowLimited) {
        if (reader->rowsLeft <= reader->rowsInBlock)
            return true;
        reader->rowsLeft -= reader->rowsInBlock;
    }
    // The next window must still be one that ROWSKIPS can express; the skip never wraps.
    if (!RunSettings::nextRowSkip(reader->rowSkip, reader->rowsInBlock, &reader->rowSkip))
        return RunSettings::failRowSkip(reader,
                                        QStringLiteral("the next block would skip %1 rows")
                                            .arg(quint64(reader->rowSkip) + reader->rowsInBlock));
    if (reader->throttleSeconds != 0) {
        throttle(reader);
        if (!reader->runIsGoing())
            return true;
    }
    if (merged) {
        for (qsizetype i = 1; i < reader->readers.size(); ++i)
            SyncPoints::release(reader->readers[i]->nextBlockSemaphore);
    }
    SAPReaderThread &primary = reader->primaryReader;
    if (primary.readBlock(blockRequest(*reader, primary.fieldNames)) != Step::Ok)
        return true;
    reader->rowsInBlock = primary.block.rows;
    if (reader->rowsInBlock == 0)
        return true;
    if (merged) {
        if (reader->runState() != GlobalParameters::Running)
            return true;
        if (waitForStartedReaders(reader))
            return true;
    }
    reader->rowInBlock = 0;
    return false;
}

} // namespace

bool waitForStartedReaders(SAPReader *reader)
{
    const int started = int(reader->readers.size()) - 1;
    if (started > 0) {
        while (!SyncPoints::tryAcquire(reader->blocksReadySemaphore, started, readerPollMs)) {
            if (!reader->runIsGoing())
                return true;
        }
    }
    // A stop or a failure may have ended the wait; the readers may then have left their loop.
    if (!reader->runIsGoing())
        return true;
    for (qsizetype i = 1; i < reader->readers.size(); ++i) {
        const quint32 rows = reader->readers[i]->block.rows;
        if (rows != reader->rowsInBlock) {
            MainUI::addLog(1, QStringLiteral("SAP Extraction: the connections returned blocks of "
                                             "different sizes (%1 rows on connection 1, %2 rows on "
                                             "connection %3): the rows cannot be put together.")
                                  .arg(reader->rowsInBlock)
                                  .arg(rows)
                                  .arg(i + 1));
            reader->failRun();
            return true;
        }
    }
    return false;
}

bool nextRowSingle(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    if (reader->rowInBlock >= reader->rowsInBlock && changeBlock(reader, false))
        return true;
    SAPReaderThread &primary = reader->primaryReader;
    DataLines::read(sapRfcLibrary(), primary.block.table, reader->rowInBlock, primary.lineBuffer);
    ++reader->rowInBlock;

    char **cells = reader->getOutputRowForOutputPin(0)->getAllColForWrite();
    encodeLine(reader, line(primary), reader->fieldStarts, int(reader->fields.size()), cells, 0,
               reader->cellBuffer);
    reader->setRowReadyForOutput(0);
    return false;
}

bool nextRowMerged(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    if (reader->rowInBlock >= reader->rowsInBlock && changeBlock(reader, true))
        return true;
    char **cells = reader->getOutputRowForOutputPin(0)->getAllColForWrite();
    char *end = reader->cellBuffer;
    int c = 0;
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    for (SAPReaderThread *record : std::as_const(reader->readers)) {
        DataLines::read(rfc, record->block.table, reader->rowInBlock, record->lineBuffer);
        const int k = int(record->fieldNames.size());
        end = encodeLine(reader, line(*record), record->fieldOffsets.get(), k, cells, c, end);
        c += k;
    }
    ++reader->rowInBlock;
    reader->setRowReadyForOutput(0);
    return false;
}
