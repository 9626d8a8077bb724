/*
 * Holds a row as pointers to encoded cells and converts between those cells and QString. The
 * pointers come either from a producer, through getAllColForWrite, or from setValues, which points
 * them into the row's own storage. NULL and empty text stay distinct throughout: null QString
 * against empty QString.
 */
#include "onerow.h"

void OneRow::setNumberOfColumns(int n)
{
    n = qMax(0, n);
    // Resets all the pointers even if the count is unchanged, while column names that still fit
    // are kept.
    cells.fill(nullptr, n);
    while (names.size() < n)
        names.append(QString());
    while (names.size() > n)
        names.removeLast();
}

void OneRow::setColName(int i, const QString &name)
{
    if (i >= 0 && i < names.size())
        names[i] = name;
}

QString OneRow::colName(int i) const
{
    return names.value(i);
}

QString OneRow::col(int i) const
{
    if (i < 0 || i >= cells.size())
        return QString();
    return decodeCell(cells[i]);
}

bool OneRow::isNull(int i) const
{
    // Stays true for an index out of range, which thus reads as NULL, as in col().
    bool null = true;
    if (i >= 0 && i < cells.size())
        decodeCell(cells[i], &null);
    return null;
}

QByteArray OneRow::encodeCell(const QString &value)
{
    QByteArray out;
    if (value.isNull()) {
        out.append(char(0x80));
        return out;
    }
    quint64 h = quint64(value.size()) + 1;
    if (h < 127) {
        out.append(char(0x80 + h));
    } else {
        // Base 128, lowest digit first: 300 code units give h = 301, written as 45 and then 0x80 +
        // 2; reading back, 45 + 2 * 128 = 301.
        out.append(char(h % 128));
        quint64 q = h / 128;
        while (q >= 127 && out.size() < 3) {
            out.append(char(q % 128));
            q /= 128;
        }
        out.append(char(0x80 + q));
    }
    for (QChar c : value) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

int OneRow::headerLength(const char *cell)
{
    if (!cell)
        return 0;
    int n = 0;
    while (n < 4) {
        const unsigned char b = static_cast<unsigned char>(cell[n++]);
        if (b & 0x80)
            break;
    }
    return n;
}

QString OneRow::decodeCell(const char *cell, bool *isNull)
{
    if (isNull)
        *isNull = true;
    if (!cell)
        return QString();
    const auto *p = reinterpret_cast<const unsigned char *>(cell);
    // Also moves p past the header, so the loop below starts at the first code unit.
    const qsizetype units = cellUnits(p);
    if (units < 0)
        return QString();
    if (isNull)
        *isNull = false;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    if (units == 0)
        return QStringLiteral("");
    return text;
}

void OneRow::setValues(const QStringList &values)
{
    setNumberOfColumns(int(values.size()));
    storage.clear();
    // Offsets rather than pointers, because storage may move while it grows; the pointers are set
    // once it is complete.
    QVector<qsizetype> offsets;
    for (const QString &v : values) {
        offsets.append(storage.size());
        storage.append(encodeCell(v));
    }
    for (int i = 0; i < cells.size(); ++i)
        cells[i] = storage.data() + offsets[i];
}
