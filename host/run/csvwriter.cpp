#include "csvwriter.h"

#include <onerow.h>

#include <algorithm>

namespace {
constexpr qsizetype flushThreshold = 1 << 16;
}

CsvWriter::CsvWriter(std::FILE *out, const QString &nullText) : out(out), nullText(nullText)
{
    appendField(nullField, nullText);
}

void CsvWriter::appendField(QByteArray &line, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const bool quote =
        utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r');
    if (!quote) {
        line += utf8;
        return;
    }
    appendQuoted(line, utf8);
}

void CsvWriter::appendQuoted(QByteArray &line, const QByteArray &utf8)
{
    line += '"';
    for (char c : utf8) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void CsvWriter::writeHeader(const QStringList &names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i)
            buffer += ',';
        appendField(buffer, names.at(i));
    }
    buffer += '\n';
    headerWritten = true;
}

void CsvWriter::rowReady(int pin, const OneRow &row)
{
    if (pin != 0)
        return;
    if (!headerWritten)
        writeHeader(row.colNames());
    const int n = row.numberOfColumns();
    for (int i = 0; i < n; ++i) {
        if (i)
            buffer += ',';
        bool isNull = false;
        const QString value =
            OneRow::decodeCell(const_cast<OneRow &>(row).getAllColForWrite()[i], &isNull);
        if (isNull)
            buffer += nullField;
        else if (Q_UNLIKELY(!nullText.isEmpty() && value == nullText))
            // Loaders take only the bare marker for NULL; a text that reads like it is quoted.
            appendQuoted(buffer, value.toUtf8());
        else
            appendField(buffer, value);
    }
    buffer += '\n';
    rowCount.fetch_add(1, std::memory_order_relaxed);
    if (buffer.size() >= flushThreshold)
        flush();
}

void CsvWriter::finish(const QStringList &columnNames)
{
    // A run that ended before naming its columns (an empty selection) has no header to give.
    const bool named = std::any_of(columnNames.begin(), columnNames.end(),
                                   [](const QString &name) { return !name.isEmpty(); });
    if (!headerWritten && named)
        writeHeader(columnNames);
    flush();
}

bool CsvWriter::flush()
{
    if (!buffer.isEmpty()) {
        if (std::fwrite(buffer.constData(), 1, size_t(buffer.size()), out) != size_t(buffer.size()))
            writeFailed = true;
        buffer.clear();
    }
    if (std::fflush(out) != 0)
        writeFailed = true;
    return !writeFailed;
}
