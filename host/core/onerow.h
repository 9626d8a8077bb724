#pragma once

#include "orvantocore_global.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// One row of a pin. A cell is a length header of one to four bytes (h = code units + 1; h 0 is
// NULL, 1 the empty text; only the last header byte has its top bit set) followed by UTF-16
// code units, low byte first.
class ORVANTOCORE_EXPORT OneRow
{
public:
    void setNumberOfColumns(int n);
    int numberOfColumns() const { return int(cells.size()); }
    void setColName(int i, const QString &name);
    QString colName(int i) const;
    QStringList colNames() const { return names; }

    // The text of cell i: a null QString for a NULL cell.
    QString col(int i) const;
    bool isNull(int i) const;

    // The n cell pointers, for the producer of the row to set.
    char **getAllColForWrite() { return cells.data(); }

    // Host side: fills the row with encoded copies of the values (a null QString is NULL).
    void setValues(const QStringList &values);

    static QByteArray encodeCell(const QString &value);
    // Decodes one cell; a null pointer reads as NULL. isNull may be null.
    static QString decodeCell(const char *cell, bool *isNull = nullptr);
    // Bytes of the cell's header (1 to 4).
    static int headerLength(const char *cell);
    // The code units of a cell, or -1 for NULL; advances `cell` past its header. Inline, since
    // the writers call it for every cell.
    static qsizetype cellUnits(const unsigned char *&cell)
    {
        quint64 h = 0;
        quint64 weight = 1;
        for (int i = 0; i < 4; ++i) {
            const unsigned char b = *cell++;
            if (b & 0x80) {
                h += quint64(b - 0x80) * weight;
                break;
            }
            h += quint64(b) * weight;
            weight *= 128;
        }
        return qsizetype(h) - 1;
    }

private:
    QStringList names;
    QVector<char *> cells;
    QByteArray storage;
};
