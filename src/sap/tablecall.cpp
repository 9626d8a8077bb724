/*
 * Runs one table read and moves the SAP answer into plain memory. callTable has the connection
 * fetch a block; takeAnswer then reads the field positions from FIELDS, takes the furthest field
 * end as the line width, copies that much of each row and releases the block. The width has to be
 * known before the lines are allocated, so FIELDS is read first.
 */
#include "tablecall.h"

#include "sapconnection.h"
#include "saprfclibrary.h"

#include <algorithm>

namespace {

// The answer of a successful call, or the error that its tables cannot be read.
Result takeAnswer(SapConnection &connection, const ReadRequest &call, TableAnswer &answer)
{
    constexpr int lineUnits = SapConnection::lineBufferLength;
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE fields = nullptr;
    if (rfc.RfcGetTable(connection.functionHandle(), u"FIELDS", &fields, &error) != RFC_OK ||
        !fields)
        return connection.failConnection(error,
                                         QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
    unsigned fieldCount = 0;
    rfc.RfcGetRowCount(fields, &fieldCount, nullptr);
    answer.offsets.clear();
    answer.lengths.clear();
    answer.width = 0;
    // Stops at the number of requested names, so surplus FIELDS rows are ignored; too few are
    // caught by the count check below.
    for (unsigned i = 0; i < fieldCount && i < unsigned(call.fieldNames.size()); ++i) {
        rfc.RfcMoveTo(fields, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fields, nullptr);
        RFC_INT offset = 0, length = 0;
        rfc.RfcGetInt(row, u"OFFSET", &offset, nullptr);
        rfc.RfcGetInt(row, u"LENGTH", &length, nullptr);
        // Nothing past the line buffer can be read.
        const int start = std::clamp(int(offset), 0, lineUnits);
        // With a buffer of 512 units, offset 500 and length 20 give start 500 and end 512, so the
        // stored length is 12. A negative length counts as 0.
        const int end = std::clamp(start + std::max(0, int(length)), start, lineUnits);
        answer.offsets.append(start);
        answer.lengths.append(end - start);
        answer.width = std::max(answer.width, end);
    }
    if (answer.offsets.size() != call.fieldNames.size()) {
        return Result::fail(
            plainError(QStringLiteral("SAP Extraction: the table reader described %1 of the %2 "
                                      "fields asked for of table %3.")
                           .arg(answer.offsets.size())
                           .arg(call.fieldNames.size())
                           .arg(call.table)));
    }

    const DataBlock &block = connection.block();
    SAP_UC *line = connection.lineBuffer();
    answer.rows = int(block.rows);
    answer.asked = block.asked;
    // Rows times width is computed as size_t: 1,000,000 rows of 3,000 units make 3,000,000,000,
    // more than a 32-bit int holds.
    if (!answer.lines.resize(std::size_t(block.rows) * std::size_t(answer.width))) {
        connection.releaseBlock();
        return Result::fail(
            plainError(QStringLiteral("SAP Extraction: not enough memory for the %1 rows of "
                                      "table %2 that came back.")
                           .arg(answer.rows)
                           .arg(call.table)));
    }
    for (unsigned r = 0; r < block.rows; ++r) {
        rfc.RfcMoveTo(block.table, r, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(block.table, nullptr);
        // One buffer serves all rows, so it is blanked first; otherwise the end of a longer row
        // could show up behind a shorter one.
        std::fill_n(line, lineUnits, u' ');
        rfc.RfcGetCharsByIndex(row, 0, line, lineUnits, nullptr);
        std::copy_n(reinterpret_cast<const char16_t *>(line), answer.width,
                    answer.lines.data() + qsizetype(r) * answer.width);
    }
    connection.releaseBlock();
    return Result::on();
}

} // namespace

Result callTable(SapConnection &connection, const ReadRequest &call, TableAnswer &answer)
{
    if (Result read = connection.readBlock(call); read.ended())
        return read;
    return takeAnswer(connection, call, answer);
}
