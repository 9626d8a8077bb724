#include "columngroups.h"
#include "extractionrun.h"
#include "rowbuffer.h"
#include "runhost.h"
#include "runsettings.h"
#include "sap/filteroptionrows.h"
#include "sap/saprfclibrary.h"
#include "told.h"

#include <onerow.h>

#include <QMutexLocker>

#include <new>

namespace {

constexpr int lineUnits = SapConnection::lineBufferLength;
constexpr qsizetype maxConnections = 64;

void logAllocationFailure(RunHost &host)
{
    host.fail(plainError(QStringLiteral("SAP Extraction: not enough memory for the row buffers.")));
}

// The server cuts every OPTIONS row to its width: a token that no row holds would change the
// condition without a word.
Result checkFilterTokens(RunHost &host, const QString &filter)
{
    const QString tooLong = filterTokenTooLong(filter);
    if (tooLong.isNull())
        return Result::on();
    host.fail(plainError(QStringLiteral("Error: the row filter holds a token of %1 characters, "
                                        "more than the %2 of an OPTIONS row, which the SAP "
                                        "system would cut: %3")
                             .arg(tooLong.size())
                             .arg(filterOptionRowWidth)
                             .arg(tooLong)));
    return Result::end();
}

} // namespace

Result ExtractionRun::plan()
{
    if (told(host, ensureRfcLibrary()).ended())
        return Result::end();
    settings = host.runPlan();
    if (readNumberSettings().ended() || chooseFields().ended() ||
        checkFilterTokens(host, settings.filter).ended())
        return Result::end();

    ReadRequest describe = settings.tableRequest();
    describe.fieldNames = primaryColumns.fieldNames;
    QVector<SAPField> &fields = host.describedFields();
    if (told(host, primary.describeTable(describe, fields)).ended())
        return Result::end();
    const int n = int(fields.size());
    if (n == 0) {
        primary.closeConnection();
        SapNotice none{2, QStringLiteral("No columns to extract?")};
        none.warning = true;
        host.notice(none);
        return Result::end();
    }
    if (readWindow().ended() || takeExpectedRowCount().ended())
        return Result::end();

    host.outputRow()->setNumberOfColumns(n);
    typedColumns.begin(settings.typedValues, n, &emptyCellMarker);
    const SAPField &last = fields.constLast();
    const qint64 rowEnd = qint64(last.offset) + last.length;
    if (allocateRowBuffer(rowEnd).ended())
        return Result::end();
    if (settings.keyRanges)
        return planKeyRanges();
    if (rowEnd <= settings.maxCharOneRow)
        return planOneConnection(rowEnd);
    return planSeveralConnections(rowEnd);
}

Result ExtractionRun::readNumberSettings()
{
    emptyCellMarker = settings.emptyToNull ? char(0x80) : char(0x81);
    blockSize = RunSettings::low32(settings.maxExtractSize);
    if (blockSize == 0) {
        host.log(2, QStringLiteral("Error: MaxExtract size is zero?"));
        host.failRun();
        return Result::end();
    }
    RunSettings::warnIfNotANumber(host, "maxExtractSize", settings.maxExtractSize, blockSize);
    throttleSeconds =
        RunSettings::readLow32(host, "sleepTime2", settings.sleepTime2, QStringLiteral("no wait"));
    RunSettings::warnIfNegative(host, "nRetry", settings.retries, QStringLiteral("no retry"));
    RunSettings::warnIfNegative(host, "sleepTime", settings.retryWaitSeconds,
                                QStringLiteral("no wait before a retry"));
    RunSettings::warnIfNegative(host, "maxCharOneRow", settings.maxCharOneRow,
                                QStringLiteral("every field over a connection of its own"));
    host.setStopRequested(false);
    host.setExpectedRows(-1);
    return Result::on();
}

Result ExtractionRun::chooseFields()
{
    if (settings.columnChoice == ColumnChoice::FromInput) {
        for (;;) {
            if (!host.hostRunning())
                return Result::end();
            std::optional<QString> column = host.nextInputText();
            if (!column)
                break;
            inputColumns.append(*column);
        }
    }
    switch (settings.columnChoice) {
    case ColumnChoice::Listed:
        primaryColumns.fieldNames = settings.columns;
        break;
    case ColumnChoice::FromInput:
        primaryColumns.fieldNames = inputColumns;
        break;
    case ColumnChoice::All:
        primaryColumns.fieldNames.clear();
        break;
    }
    return Result::on();
}

Result ExtractionRun::readWindow()
{
    const QString &skips = settings.rowSkips;
    // The function takes ROWSKIPS as a signed number: a larger skip would go out negative and
    // read the table from its start again and again.
    if (RunSettings::beyondRowSkips(skips)) {
        RunSettings::failRowSkip(
            host, QStringLiteral("rowSkips '%1' asks to skip %1 rows").arg(skips.trimmed()));
        return Result::end();
    }
    rowSkip =
        RunSettings::readUnsigned32(host, "rowSkips", skips, QStringLiteral("no row skipped"));
    rowsLeft = RunSettings::readUnsigned32(host, "rowCount", settings.rowCount,
                                           QStringLiteral("no limit"));
    rowLimited = rowsLeft != 0;
    return Result::on();
}

Result ExtractionRun::allocateRowBuffer(qint64 rowEnd)
{
    const QVector<SAPField> &fields = host.describedFields();
    const int n = int(fields.size());
    // Each line is read into a buffer of lineUnits code units, so no field can span more.
    qint64 fieldUnits = 0;
    for (const SAPField &field : fields)
        fieldUnits += qBound(qint64(0), qint64(field.length), qint64(lineUnits));
    const qint64 spanUnits = qMax(qBound(qint64(0), rowEnd, qint64(lineUnits)), fieldUnits);
    fieldStarts = RowBuffer::allocate(n, RowBuffer::cellBytesFor(spanUnits, n), &cellBuffer);
    if (!fieldStarts) {
        logAllocationFailure(host);
        return Result::end();
    }
    return Result::on();
}

Result ExtractionRun::planOneConnection(qint64 rowEnd)
{
    // Named before the first block, so that an empty selection still has its columns.
    const QVector<SAPField> &fields = host.describedFields();
    const int n = int(fields.size());
    OneRow *row = host.outputRow();
    for (int i = 0; i < n; ++i)
        row->setColName(i, settings.outputName(fields[i]));

    if (told(host, primary.readBlock(blockRequest(primaryColumns.fieldNames))).ended())
        return Result::end();
    rowsInBlock = primary.block.rows;
    if (rowsInBlock == 0)
        return Result::end();
    rowInBlock = 0;

    // Positions stay inside the line buffer and never decrease, so the cells of a row never
    // need more than two bytes per unit of one line.
    fieldStarts[n] = qint32(qBound(qint64(0), rowEnd, qint64(lineUnits)));
    for (int i = n - 1; i >= 0; --i) {
        const SAPField &field = fields[i];
        fieldStarts[i] = qMin(qBound(0, field.offset, lineUnits), fieldStarts[i + 1]);
        typedColumns.assign(i, field);
    }
    nextRow_ = &ExtractionRun::nextRowSingle;
    return nextRowSingle();
}

namespace {

// Builds the field names and line positions of one connection from its columnIndices and names
// its output columns from column c on; returns the next free column or -1 when out of memory.
int assignColumns(const RunPlan &settings, const QVector<SAPField> &fields, ReaderColumns &columns,
                  TypedColumns &typed, int c, OneRow *row)
{
    std::sort(columns.columnIndices.begin(), columns.columnIndices.end());
    const int k = int(columns.columnIndices.size());
    columns.fieldOffsets.reset(new (std::nothrow) qint32[size_t(k) + 1]);
    if (!columns.fieldOffsets)
        return -1;
    qint32 *offsets = columns.fieldOffsets.get();
    offsets[0] = 0;
    for (int j = 0; j < k; ++j) {
        const SAPField &field = fields[columns.columnIndices[j]];
        columns.fieldNames.append(field.fieldName);
        const qint64 end = qint64(offsets[j]) + qMax(0, field.length);
        offsets[j + 1] = qint32(qMin<qint64>(end, qint64(lineUnits)));
        typed.assign(c, field);
        row->setColName(c++, settings.outputName(field));
    }
    columns.columnIndices.clear();
    return c;
}

} // namespace

Result ExtractionRun::planSeveralConnections(qint64 rowEnd)
{
    const QVector<SAPField> &fields = host.describedFields();
    const QList<QList<int>> groups = groupColumns(fields, settings.maxCharOneRow);
    // Each group is a connection and a thread of its own: a line width that makes no sense
    // would open thousands of them.
    if (groups.size() > maxConnections) {
        host.fail(plainError(
            QStringLiteral("Error: the %1 columns (%2 characters a row) would need %3 connections "
                           "with maxCharOneRow %4; at most %5 are opened. Set maxCharOneRow to "
                           "the DATA line width of the function '%6' (512 for the standard "
                           "readers, up to 4096), or extract fewer columns.")
                .arg(fields.size())
                .arg(rowEnd)
                .arg(groups.size())
                .arg(settings.maxCharOneRow)
                .arg(maxConnections)
                .arg(settings.function)));
        return Result::end();
    }
    if (startReaders(groups, rowEnd).ended())
        return Result::end();

    if (told(host, primary.readBlock(blockRequest(primaryColumns.fieldNames))).ended())
        return Result::end();
    rowsInBlock = primary.block.rows;
    if (rowsInBlock == 0) {
        host.setStopRequested(true);
        return Result::end();
    }
    if (!host.hostRunning())
        return Result::end();
    if (waitForStartedReaders().ended())
        return Result::end();
    rowInBlock = 0;
    nextRow_ = &ExtractionRun::nextRowMerged;
    return nextRowMerged();
}

Result ExtractionRun::startReaders(const QList<QList<int>> &groups, qint64 rowEnd)
{
    const QVector<SAPField> &fields = host.describedFields();
    primaryColumns.clear();
    primary.clearWakes();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        ReaderColumns *columns = &primaryColumns;
        if (g > 0) {
            auto reader = std::make_unique<SAPReaderThread>(*this, host);
            columns = &reader->columns;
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
                    .arg(settings.maxCharOneRow)
                    .arg(connectionCount()));

    OneRow *row = host.outputRow();
    int c = assignColumns(settings, fields, primaryColumns, typedColumns, 0, row);
    for (const auto &reader : startedReaders) {
        if (c < 0)
            break;
        c = assignColumns(settings, fields, reader->columns, typedColumns, c, row);
    }
    if (c < 0) {
        logAllocationFailure(host);
        return Result::end();
    }
    for (const auto &reader : startedReaders)
        reader->start(QThread::InheritPriority);
    return Result::on();
}
