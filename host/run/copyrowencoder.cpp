/*
 * Turns a row's UTF-16 cells into one line of COPY text and, alongside it, the text of its key, so
 * that a row PostgreSQL refuses can be named later. The constructor fixes how each column is
 * written and which ones are key; append walks the cells in that same order, and writeEscaped
 * converts each text. describeKey takes apart what append put in key, so the two must agree on
 * separator and escapes.
 */
#include "copyrowencoder.h"

#include <onerow.h>

#include <cstring>

namespace {

// UTF-16 (low byte first) to UTF-8 with COPY's escapes; an unpaired surrogate becomes '?'.
char *writeEscaped(char *out, const unsigned char *cell, qsizetype units)
{
    // Backslash, tab, LF and CR are escaped because COPY gives them a meaning of its own: a raw
    // tab or LF would end the field or the row.
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t(cell[2 * i] | (cell[2 * i + 1] << 8));
        if (u < 0x80) {
            switch (u) {
            case u'\\':
                *out++ = '\\';
                *out++ = '\\';
                break;
            case u'\t':
                *out++ = '\\';
                *out++ = 't';
                break;
            case u'\n':
                *out++ = '\\';
                *out++ = 'n';
                break;
            case u'\r':
                *out++ = '\\';
                *out++ = 'r';
                break;
            default:
                *out++ = char(u);
            }
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const char16_t low = char16_t(cell[2 * i + 2] | (cell[2 * i + 3] << 8));
            if (low < 0xDC00 || low >= 0xE000) {
                *out++ = '?';
                // Only the high half is replaced; the unit after it gets a turn of its own, as it
                // may be an ordinary character.
                continue;
            }
            ++i;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            *out++ = '?';
        } else {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

} // namespace

CopyRowEncoder::CopyRowEncoder(const QList<PgColumn> &list)
{
    for (const PgColumn &c : list) {
        columns.append({c.cells, c.key});
        if (c.key)
            keyNames.append(c.fieldName);
    }
}

void CopyRowEncoder::append(const OneRow &row, QByteArray &out, QByteArray &key) const
{
    const int n = qMin(row.numberOfColumns(), int(columns.size()));
    char *const *cells = const_cast<OneRow &>(row).getAllColForWrite();
    for (int i = 0; i < n; ++i) {
        const Column &column = columns[i];
        const auto *cell = reinterpret_cast<const unsigned char *>(cells[i]);
        qsizetype units = -1;
        if (cell)
            units = OneRow::cellUnits(cell);
        // An empty text is no value of a number, a date or a time.
        if (units == 0 && column.cells == PgColumn::Cells::Value)
            units = -1;
        const qsizetype at = out.size();
        // Three bytes a unit at most, the bytea prefix and the separator.
        out.resize(at + 3 * qMax<qsizetype>(units, 0) + 4);
        // Taken after the resize, which may move the buffer.
        char *p = out.data() + at;
        if (units < 0 && !column.key) {
            *p++ = '\\';
            *p++ = 'N';
        } else if (units > 0) {
            // COPY reads the doubled backslash as one, so bytea input sees \x and then the digits.
            if (column.cells == PgColumn::Cells::Hex) {
                *p++ = '\\';
                *p++ = '\\';
                *p++ = 'x';
            }
            p = writeEscaped(p, cell, units);
        }
        // A key field is never NULL: an empty one is an empty text.
        if (column.key) {
            if (!key.isEmpty())
                key += '\t';
            // The escaped bytes are copied, so a tab within a value stands as backslash and t and
            // cannot pass for a separator.
            key.append(out.constData() + at, p - (out.constData() + at));
        }
        *p++ = i + 1 < n ? '\t' : '\n';
        out.resize(p - out.constData());
    }
    // The line end otherwise comes with the last field; one line per row keeps COPY's line numbers
    // equal to row numbers.
    if (n == 0)
        out += '\n';
}

QString CopyRowEncoder::describeKey(const QByteArray &key) const
{
    const QList<QByteArray> values = key.split('\t');
    QStringList parts;
    for (qsizetype i = 0; i < keyNames.size(); ++i)
        parts.append(keyNames[i] + QStringLiteral("=\"") + QString::fromUtf8(values.value(i)) +
                     u'"');
    return parts.join(QStringLiteral(", "));
}
