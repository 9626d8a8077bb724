// Arbitrary cells written as CSV must be byte for byte what a plain reference writer makes of
// them, and read back, with an independent RFC 4180 reader, as the same fields in the same rows.
#include "csvwriter.h"

#include <onerow.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Splits CSV text into rows of fields; false when it is not well-formed.
bool readCsv(const QByteArray &text, QList<QList<QByteArray>> *rows)
{
    // inQuotes holds between the opening and the closing quote; quoted stays set after the closing
    // one until the field ends, so that text behind it can be refused.
    QList<QByteArray> row;
    QByteArray field;
    bool quoted = false, inQuotes = false, fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote is one quote of the content, and the second is skipped: "a""b"
                // reads as a"b. A single one closes the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote may only open a field, so ab"c is malformed.
            if (fieldStarted)
                return false;
            inQuotes = quoted = fieldStarted = true;
        } else if (c == ',' || c == '\n') {
            // A separator ends a field even when nothing was read, so a comma followed by a line
            // feed gives two empty fields.
            row.append(field);
            field.clear();
            quoted = fieldStarted = false;
            if (c == '\n') {
                rows->append(row);
                row.clear();
            }
        } else {
            // Text behind a closing quote, as in "a"b, is malformed.
            if (quoted)
                return false;
            field += c;
            fieldStarted = true;
        }
    }
    // Each row must have been ended by a line feed; an open quote or leftover content means the
    // text was cut short.
    return !inQuotes && field.isEmpty() && row.isEmpty();
}

// The plain writer: each field through QString::toUtf8, quoted when it holds , " CR or LF.
QByteArray referenceCsv(const QList<QStringList> &rows, int columns, const QByteArray &null)
{
    auto field = [](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') &&
            !utf8.contains('\r'))
            return utf8;
        QByteArray quoted = utf8;
        // Quotes are doubled before the outer pair is added, so a"b becomes "a""b".
        quoted.replace('"', "\"\"");
        return '"' + quoted + '"';
    };
    QByteArray out;
    for (int c = 0; c < columns; ++c)
        out += (c ? "," : "") + field(QStringLiteral("c%1").arg(c));
    out += '\n';
    for (const QStringList &row : rows) {
        // A NULL is written as the bare null text without going through field(), while an empty
        // cell writes nothing between its separators.
        for (int c = 0; c < columns; ++c)
            out += (c ? "," : "") + (row[c].isNull() ? null : field(row[c]));
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is a list of cells separated by 0xFFFF units; 0xFFFE marks a NULL cell and
    // 0xFFFD ends a row.
    QList<QStringList> rows(1);
    QString cell;
    bool isNull = false;
    // Units are read low byte first; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = char16_t(data[i] | (data[i + 1] << 8));
        if (u == 0xFFFF || u == 0xFFFD) {
            // The NULL mark wins over any text collected for the same cell. A cell without text
            // becomes an empty, non-null string, because a cleared QString is null and would be
            // written as NULL.
            rows.last().append(isNull ? QString() : (cell.isNull() ? QStringLiteral("") : cell));
            cell.clear();
            isNull = false;
            if (u == 0xFFFD)
                rows.append(QStringList());
        } else if (u == 0xFFFE) {
            isNull = true;
        } else {
            // Unpaired surrogates get in as well, so the writer has to treat them as
            // QString::toUtf8 does.
            cell.append(QChar(u));
        }
    }
    // The end of the input closes the last cell, so each row has at least one and columns is never
    // 0.
    rows.last().append(isNull ? QString() : (cell.isNull() ? QStringLiteral("") : cell));
    const int columns = int(rows.first().size());
    // The first row sets the width: with three columns, a row of one cell gets two empty ones and
    // a row of five loses its last two.
    for (QStringList &r : rows) {
        while (r.size() < columns)
            r.append(QStringLiteral(""));
        while (r.size() > columns)
            r.removeLast();
    }

    std::FILE *out = std::tmpfile();
    if (!out)
        return 0;
    {
        // The enclosing block ends the writer's life before the stream is rewound and read.
        CsvWriter csv(out, QStringLiteral("\\N"));
        OneRow row;
        for (const QStringList &values : rows) {
            row.setValues(values);
            for (int c = 0; c < columns; ++c)
                row.setColName(c, QStringLiteral("c%1").arg(c));
            csv.rowReady(0, row);
        }
        csv.finish({});
    }
    std::rewind(out);
    QByteArray text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, qsizetype(n));
    std::fclose(out);

    // The bytes are compared first; the parse below then checks that they also split back into the
    // same cells. The extra row it expects is the header.
    if (text != referenceCsv(rows, columns, QByteArray("\\N")))
        std::abort();
    QList<QList<QByteArray>> parsed;
    if (!readCsv(text, &parsed) || parsed.size() != rows.size() + 1)
        std::abort();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Row 0 is the header, so data row r is parsed row r + 1.
        const QList<QByteArray> &got = parsed[r + 1];
        if (got.size() != columns)
            std::abort();
        for (int c = 0; c < columns; ++c) {
            const QString &want = rows[r][c];
            const QByteArray expected = want.isNull() ? QByteArray("\\N") : want.toUtf8();
            if (got[c] != expected)
                std::abort();
        }
    }
    return 0;
}
