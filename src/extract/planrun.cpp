#include "columngroups.h"
#include "datalines.h"
#include "extractionrun.h"
#include "keyrangeplan.h"
#include "plugin/sapreader.h"
#include "readrequests.h"
#include "rowbuffer.h"
#include "runsettings.h"
#include "sap/filteroptionrows.h"

#include <globalparameters.h>
#include <hosthelpers.h>
#include <mainui.h>
#include <onerow.h>

#include <QMutexLocker>

#include <new>

namespace {

constexpr int lineUnits = SapConnection::lineBufferLength;
constexpr qsizetype maxConnections = 64;

QString outputName(const SAPReader *reader, const SAPField &field)
{
    return reader->outputColumnName != 0 ? field.fieldText : field.fieldName;
}

void logAllocationFailure(SAPReader *reader)
{
    MainUI::addLog(1, QStringLiteral("SAP Extraction: not enough memory for the row buffers."));
    reader->failRun();
}

bool planOneConnection(SAPReader *reader, qint64 rowEnd);
bool planSeveralConnections(SAPReader *reader, qint64 rowEnd);

} // namespace

void SAPReader::initRun()
{
    rowProducer = &planRun;
}

bool planRun(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    if (DataLines::libraryMissing(reader))
        return true;
    reader->emptyCellMarker = reader->emptyToNull ? char(0x80) : char(0x81);
    const QString extractSize = reader->expandString(reader->maxExtractSize);
    reader->blockSize = RunSettings::low32(extractSize);
    if (reader->blockSize == 0) {
        MainUI::addLog(2, QStringLiteral("Error: MaxExtract size is zero?"));
        reader->failRun();
        return true;
    }
    RunSettings::warnIfNotANumber(reader, "maxExtractSize", extractSize, reader->blockSize);
    reader->throttleSeconds = RunSettings::readLow32(
        reader, "sleepTime2", reader->expandString(reader->sleepTime2), QStringLiteral("no wait"));
    RunSettings::warnIfNegative(reader, "nRetry", reader->nRetry, QStringLiteral("no retry"));
    RunSettings::warnIfNegative(reader, "sleepTime", reader->sleepTime,
                                QStringLiteral("no wait before a retry"));
    RunSettings::warnIfNegative(reader, "maxCharOneRow", reader->maxCharOneRow,
                                QStringLiteral("every field over a connection of its own"));
    reader->throttleSemaphore.tryAcquire(reader->throttleSemaphore.available());
    reader->stopRequested = false;
    reader->expectedRows = -1;

    if (reader->readModeColumns == 2) {
        reader->inputColumns.clear();
        for (;;) {
            if (reader->runState() != GlobalParameters::Running)
                return true;
            OneRow *row = reader->getNextRowFromInPin(0);
            if (!row)
                break;
            reader->inputColumns.append(detach(row->col(0)));
        }
    }
    switch (reader->readModeColumns) {
    case 1:
        reader->primaryReader.fieldNames = reader->columns;
        break;
    case 2:
        reader->primaryReader.fieldNames = reader->inputColumns;
        break;
    default: // 0, and values the panel never sets
        reader->primaryReader.fieldNames.clear();
        break;
    }

    // The server cuts every OPTIONS row to its width: a token that no row holds would change
    // the condition without a word.
    const QString tooLong = filterTokenTooLong(reader->expandString(reader->filter));
    if (!tooLong.isNull()) {
        MainUI::addLog(1, QStringLiteral("Error: the row filter holds a token of %1 characters, "
                                         "more than the %2 of an OPTIONS row, which the SAP "
                                         "system would cut: %3")
                              .arg(tooLong.size())
                              .arg(filterOptionRowWidth)
                              .arg(tooLong));
        reader->failRun();
        return true;
    }

    ReadRequest describe = tableRequest(*reader);
    describe.fieldNames = reader->primaryReader.fieldNames;
    if (reader->primaryReader.describeTable(describe, reader->fields) != Step::Ok)
        return true;
    const int n = int(reader->fields.size());
    if (n == 0) {
        MainUI::addLog(2, QStringLiteral("No columns to extract?"));
        reader->primaryReader.closeReader();
        reader->warningFlag = true;
        return true;
    }

    const QString skips = reader->expandString(reader->rowSkips);
    // The function takes ROWSKIPS as a signed number: a larger skip would go out negative and
    // read the table from its start again and again.
    if (RunSettings::beyondRowSkips(skips))
        return RunSettings::failRowSkip(
            reader, QStringLiteral("rowSkips '%1' asks to skip %1 rows").arg(skips.trimmed()));
    reader->rowSkip =
        RunSettings::readUnsigned32(reader, "rowSkips", skips, QStringLiteral("no row skipped"));
    reader->rowsLeft = RunSettings::readUnsigned32(
        reader, "rowCount", reader->expandString(reader->rowCount), QStringLiteral("no limit"));
    reader->rowLimited = reader->rowsLeft != 0;
    if (takeExpectedRowCount(reader))
        return true;

    reader->getOutputRowForOutputPin(0)->setNumberOfColumns(n);
    reader->typedColumns.begin(reader->typedValues, n, &reader->emptyCellMarker);

    const SAPField &last = reader->fields.constLast();
    const qint64 rowEnd = qint64(last.offset) + last.length;
    // Each line is read into a buffer of lineUnits code units, so no field can span more.
    qint64 fieldUnits = 0;
    for (const SAPField &field : std::as_const(reader->fields))
        fieldUnits += qBound(qint64(0), qint64(field.length), qint64(lineUnits));
    const qint64 spanUnits = qMax(qBound(qint64(0), rowEnd, qint64(lineUnits)), fieldUnits);
    RowBuffer::release(reader->fieldStarts);
    reader->fieldStarts =
        RowBuffer::allocate(n, RowBuffer::cellBytesFor(spanUnits, n), &reader->cellBuffer);
    if (!reader->fieldStarts) {
        logAllocationFailure(reader);
        return true;
    }

    if (reader->keyRanges)
        return planKeyRanges(reader);
    if (rowEnd <= reader->maxCharOneRow)
        return planOneConnection(reader, rowEnd);
    return planSeveralConnections(reader, rowEnd);
}

namespace {

bool planOneConnection(SAPReader *reader, qint64 rowEnd)
{
    // Named before the first block, so that an empty selection still has its columns.
    const int n = int(reader->fields.size());
    OneRow *row = reader->getOutputRowForOutputPin(0);
    for (int i = 0; i < n; ++i)
        row->setColName(i, outputName(reader, reader->fields[i]));

    SAPReaderThread &primary = reader->primaryReader;
    if (primary.readBlock(blockRequest(*reader, primary.fieldNames)) != Step::Ok)
        return true;
    reader->rowsInBlock = primary.block.rows;
    if (reader->rowsInBlock == 0)
        return true;
    reader->rowInBlock = 0;

    // Positions stay inside the line buffer and never decrease, so the cells of a row never
    // need more than two bytes per unit of one line.
    reader->fieldStarts[n] = qint32(qBound(qint64(0), rowEnd, qint64(lineUnits)));
    for (int i = n - 1; i >= 0; --i) {
        const SAPField &field = reader->fields[i];
        reader->fieldStarts[i] =
            qMin(qBound(0, field.offset, lineUnits), reader->fieldStarts[i + 1]);
        reader->typedColumns.assign(i, field);
    }
    reader->rowProducer = &nextRowSingle;
    return nextRowSingle(reader);
}

// Builds the field names and line positions of one reader from its columnIndices and names its
// output columns from column c on; returns the next free column or -1 when out of memory.
int assignColumns(SAPReader *reader, SAPReaderThread *record, int c, OneRow *row)
{
    std::sort(record->columnIndices.begin(), record->columnIndices.end());
    const int k = int(record->columnIndices.size());
    record->fieldOffsets.reset(new (std::nothrow) qint32[size_t(k) + 1]);
    if (!record->fieldOffsets)
        return -1;
    record->fieldOffsets[0] = 0;
    for (int j = 0; j < k; ++j) {
        const SAPField &field = reader->fields[record->columnIndices[j]];
        record->fieldNames.append(field.fieldName);
        const qint64 end = qint64(record->fieldOffsets[j]) + qMax(0, field.length);
        record->fieldOffsets[j + 1] = qint32(qMin<qint64>(end, qint64(lineUnits)));
        reader->typedColumns.assign(c, field);
        row->setColName(c++, outputName(reader, field));
    }
    record->columnIndices.clear();
    return c;
}

bool planSeveralConnections(SAPReader *reader, qint64 rowEnd)
{
    const QList<QList<int>> groups = groupColumns(reader->fields, reader->maxCharOneRow);
    // Each group is a connection and a thread of its own: a line width that makes no sense
    // would open thousands of them.
    if (groups.size() > maxConnections) {
        MainUI::addLog(1, QStringLiteral("Error: the %1 columns (%2 characters a row) would need "
                                         "%3 connections with maxCharOneRow %4; at most %5 are "
                                         "opened. Set maxCharOneRow to the DATA line width of "
                                         "the function '%6' (512 for the standard readers, up to "
                                         "4096), or extract fewer columns.")
                              .arg(reader->fields.size())
                              .arg(rowEnd)
                              .arg(groups.size())
                              .arg(reader->maxCharOneRow)
                              .arg(maxConnections)
                              .arg(reader->expandString(reader->abapFunction)));
        reader->failRun();
        return true;
    }
    {
        QMutexLocker lock(&reader->readersMutex);
        reader->readers.clear();
        reader->readers.reserve(reader->fields.size());
        reader->readers.append(&reader->primaryReader);
    }
    reader->primaryReader.resetRecord();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        SAPReaderThread *record = &reader->primaryReader;
        if (g > 0) {
            record = new SAPReaderThread(reader);
            QMutexLocker lock(&reader->readersMutex);
            reader->readers.append(record);
        }
        record->columnIndices = groups[g];
        for (int i : groups[g])
            record->rowLength += reader->fields[i].length;
    }

    MainUI::addLog(4, QStringLiteral("WARNING in SAP Extraction: The current row-length is greater "
                                     "than the maximum admissible length (%1>%2 characters): We "
                                     "will thus use %3 connections to perform the extraction (to "
                                     "avoid this situation, you should extract less columns).")
                          .arg(rowEnd)
                          .arg(reader->maxCharOneRow)
                          .arg(reader->readers.size()));

    OneRow *row = reader->getOutputRowForOutputPin(0);
    int c = 0;
    for (SAPReaderThread *record : std::as_const(reader->readers)) {
        c = assignColumns(reader, record, c, row);
        if (c < 0) {
            logAllocationFailure(reader);
            return true;
        }
    }

    reader->blocksReadySemaphore.tryAcquire(reader->blocksReadySemaphore.available());
    for (qsizetype i = 1; i < reader->readers.size(); ++i)
        reader->readers[i]->start(QThread::InheritPriority);

    SAPReaderThread &primary = reader->primaryReader;
    if (primary.readBlock(blockRequest(*reader, primary.fieldNames)) != Step::Ok)
        return true;
    reader->rowsInBlock = primary.block.rows;
    if (reader->rowsInBlock == 0) {
        reader->stopRequested = true;
        return true;
    }
    if (reader->runState() != GlobalParameters::Running)
        return true;
    if (waitForStartedReaders(reader))
        return true;
    reader->rowInBlock = 0;
    reader->rowProducer = &nextRowMerged;
    return nextRowMerged(reader);
}

} // namespace
