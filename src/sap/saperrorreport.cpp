/*
 * Turns RFC error records and a function's RETURN table into text that can be logged, without
 * logging anything itself. sapError copies the code, key and message, settles whether a retry is
 * worthwhile, and leaves the wording to reworded, which can word the same record again later.
 */
#include "saperror.h"

#include "saprfclibrary.h"
#include "saptext.h"

#include <algorithm>
#include <iterator>

SapError sapError(const RFC_ERROR_INFO &error, QString format, ErrorSource source)
{
    SapError record;
    record.code = error.code;
    record.key = fromSapTerminated(error.key, std::size(error.key));
    record.message = fromSapTerminated(error.message, std::size(error.message));
    // Only the key decides, matched as a substring in any case; the code and the message play no
    // part.
    if (record.key.contains(QLatin1String("TIME_OUT"), Qt::CaseInsensitive) ||
        record.key.contains(QLatin1String("COMMUNICATION_FAILURE"), Qt::CaseInsensitive))
        record.retry = Retry::Yes;
    return reworded(record, std::move(format), source);
}

SapError reworded(const SapError &error, QString format, ErrorSource source)
{
    // Works on a copy, so the key, message and retry verdict survive and only the text is
    // replaced.
    SapError result = error;
    if (source == ErrorSource::Call &&
        result.key.contains(QLatin1String("SAPSQL_PARSE_ERROR"), Qt::CaseInsensitive))
        format += QLatin1String(": Syntax error in your row-filter expression.");
    // One pass, so that a key holding a placeholder does not pull the message into it.
    result.text = format.arg(result.key, result.message);
    return result;
}

SapError plainError(const QString &text)
{
    // The defaults stay in place: no retry, RFC_OK and an empty key and message.
    SapError result;
    result.text = text;
    return result;
}

QString returnTableWarnings(RFC_FUNCTION_HANDLE function)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    if (!function || !rfc.isBound())
        return {};
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE table = nullptr;
    // Having no RETURN table is an ordinary case here, so the error record is dropped and the text
    // stays empty.
    if (rfc.RfcGetTable(function, u"RETURN", &table, &error) != RFC_OK || !table)
        return {};
    unsigned rows = 0;
    if (rfc.RfcGetRowCount(table, &rows, nullptr) != RFC_OK || rows == 0)
        return {};

    auto field = [&rfc](RFC_STRUCTURE_HANDLE row, const char16_t *name, SAP_UC *buffer,
                        unsigned length) {
        // The buffers are reused for each row and the result of the read is not checked; blanking
        // first makes a read that writes nothing come out empty instead of repeating the previous
        // row.
        std::fill(buffer, buffer + length, u' ');
        rfc.RfcGetChars(row, name, buffer, length, nullptr);
        return fromSapPadded(buffer, length);
    };
    SAP_UC type[1], id[20], number[3], message[220];
    QString text = QStringLiteral("SAP warnings: Details are (type,id,number,message):");
    for (unsigned i = 0; i < rows; ++i) {
        rfc.RfcMoveTo(table, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(table, nullptr);
        text += QLatin1String("\n  ") + field(row, u"TYPE", type, 1) + QLatin1Char(',') +
                field(row, u"ID", id, 20) + QLatin1Char(',') + field(row, u"NUMBER", number, 3) +
                QLatin1Char(',') + field(row, u"MESSAGE", message, 220);
    }
    return text;
}
