/*
 * Plans a run up to the delivery of its first row. plan() takes a copy of the host's settings,
 * checks the numbers, fields and filter that need no description, has the primary connection
 * describe the table, then fixes the windows, sizes the row buffer and hands over to the row
 * source that fits. The steps share the run's members and the host's field list, so their order
 * counts: chooseSource() and allocateRowBuffer() need the described fields, and the source needs
 * the row window and the buffer. A step that returns an ended Result stops the planning there.
 */
#include "columngroups.h"
#include "connectionbudget.h"
#include "extractionrun.h"
#include "keyrangesource.h"
#include "mergedsource.h"
#include "pagedsource.h"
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

void logAllocationFailure(RunHost &host)
{
    host.fail(plainError(QStringLiteral("SAP Extraction: not enough memory for the row buffers.")));
}

// The server cuts every OPTIONS row to its width: a token that no row holds would change the
// condition without a word.
Result checkFilterTokens(RunHost &host, const QString &filter)
{
    // A null answer means that every token fits, so the test is isNull() and the token itself goes
    // into the message.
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
    // This is the run's own copy: planDelta() later replaces its filter with one that also holds
    // the window of changed rows.
    settings = host.runPlan();
    if (settings.wantKeys && !settings.keyRanges) {
        host.fail(plainError(QStringLiteral("SAP Extraction: the rows deleted from table %1 are "
                                            "found by reading its keys by key ranges. Switch on "
                                            "\"Read by key ranges\", or load without deletes.")
                                 .arg(settings.table)));
        return Result::end();
    }
    // The filter checked here is still the user's own, before planDelta() adds its condition.
    if (readNumberSettings().ended() || chooseFields().ended() ||
        checkFilterTokens(host, settings.filter).ended())
        return Result::end();

    ReadRequest describe = settings.tableRequest();
    describe.fieldNames = requestedFields;
    // A reference to the host's list, so the describe fills the same fields that the later steps
    // and the row encoding read.
    QVector<SAPField> &fields = host.describedFields();
    if (told(host, primary.describeTable(describe, fields)).ended())
        return Result::end();
    const int n = int(fields.size());
    // No columns ends the run with a warning rather than a failure, and keeps constLast() below
    // from being called on an empty list.
    if (n == 0) {
        primary.closeConnection();
        SapNotice none{2, QStringLiteral("No columns to extract?")};
        none.warning = true;
        host.notice(none);
        return Result::end();
    }
    if (planDelta().ended() || readWindow().ended() || takeExpectedRowCount().ended())
        return Result::end();

    host.outputRow()->setNumberOfColumns(n);
    typed.begin(settings.typedValues, n, &emptyCellMarker);
    const SAPField &last = fields.constLast();
    // The row ends where its last field does: offset 500 and length 20 give 520, too wide for a
    // line limit of 512. Widening the offset first makes the sum a 64-bit one.
    const qint64 rowEnd = qint64(last.offset) + last.length;
    if (allocateRowBuffer(rowEnd).ended())
        return Result::end();
    std::unique_ptr<RowSource> source = chooseSource(rowEnd);
    if (!source)
        return Result::end();
    {
        // The lock covers the hand-over of the pointer alone. plan() runs outside it, because it
        // waits for the server and would hold up another thread that needs the mutex.
        QMutexLocker lock(&sourceMutex);
        source_ = std::move(source);
    }
    return source_->plan();
}

std::unique_ptr<RowSource> ExtractionRun::chooseSource(qint64 rowEnd)
{
    // Key ranges win whatever the row width; the width decides between the other two sources only.
    // A row that ends exactly at maxCharOneRow still fits one connection.
    if (settings.keyRanges)
        return std::make_unique<KeyRangeSource>(*this);
    if (rowEnd <= settings.maxCharOneRow)
        return std::make_unique<PagedSource>(*this, rowEnd);
    const QVector<SAPField> &fields = host.describedFields();
    QList<QList<int>> groups = groupColumns(fields, settings.maxCharOneRow);
    // Each group is a connection and a thread of its own: a line width that makes no sense
    // would open thousands of them.
    if (groups.size() > ConnectionBudget::maxColumnGroups) {
        host.fail(plainError(ConnectionBudget::tooManyGroups(int(groups.size()), int(fields.size()),
                                                             rowEnd, settings.maxCharOneRow,
                                                             settings.function)));
        return nullptr;
    }
    // The primary connection is one of the groups'.
    if (groups.size() > settings.maxConnections) {
        // With maxConnections at 4, four groups pass and five are refused, since the primary
        // counts as one of them.
        host.fail(plainError(
            ConnectionBudget::groupsExceedBudget(int(groups.size()), settings.maxConnections)));
        return nullptr;
    }
    return std::make_unique<MergedSource>(*this, std::move(groups), rowEnd);
}

Result ExtractionRun::readNumberSettings()
{
    // Must be set before plan() hands its address to typed.begin(); the encoders read the marker
    // through a pointer.
    emptyCellMarker = settings.emptyToNull ? char(0x80) : char(0x81);
    blockSize = RunSettings::low32(settings.maxExtractSize);
    if (blockSize == 0) {
        host.log(2, QStringLiteral("Error: MaxExtract size is zero?"));
        host.failRun();
        return Result::end();
    }
    RunSettings::warnIfNotANumber(host, "maxExtractSize", settings.maxExtractSize, blockSize,
                                  settings.keyRanges ? QStringLiteral("blocks of 1 row")
                                                     : QStringLiteral("every row in one block"));
    throttleSeconds =
        RunSettings::readLow32(host, "sleepTime2", settings.sleepTime2, QStringLiteral("no wait"));
    RunSettings::warnIfNegative(host, "nRetry", settings.retries, QStringLiteral("no retry"));
    RunSettings::warnIfNegative(host, "sleepTime", settings.retryWaitSeconds,
                                QStringLiteral("no wait before a retry"));
    RunSettings::warnIfNegative(host, "maxCharOneRow", settings.maxCharOneRow,
                                QStringLiteral("every field over a connection of its own"));
    host.setExpectedRows(-1);
    return Result::on();
}

Result ExtractionRun::chooseFields()
{
    // Input pin 0 is read to its end before the table is described, because the describe needs the
    // complete list of names. A host that stops meanwhile ends the planning.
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
        requestedFields = settings.columns;
        break;
    case ColumnChoice::FromInput:
        requestedFields = inputColumns;
        break;
    case ColumnChoice::All:
        requestedFields.clear();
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
    // Zero rows left is also what "no limit" looks like, so the flag keeps the two apart while
    // changeBlock() counts rowsLeft down. A limit of 250 with blocks of 100 goes 250, 150, 50, and
    // the last block asks for 50 rows.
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
    // The larger of two measures: the row's span includes gaps between fields, while the sum of
    // lengths can exceed one line when the row is split over connections. Two fields of 10 units,
    // the second at offset 12, give max(22, 20) = 22.
    const qint64 spanUnits = qMax(qBound(qint64(0), rowEnd, qint64(lineUnits)), fieldUnits);
    // One block holds both: fieldStarts is its head and cellBuffer points into it, so cellBuffer
    // must never be freed by itself.
    fieldStarts = RowBuffer::allocate(n, RowBuffer::cellBytesFor(spanUnits, n), &cellBuffer);
    if (!fieldStarts) {
        logAllocationFailure(host);
        return Result::end();
    }
    return Result::on();
}
