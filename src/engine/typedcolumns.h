#pragma once

#include "typedcell.h"

#include <QString>
#include <QStringList>
#include <QVector>

class RunHost;
struct SAPField;

// What a run with typed values keeps per output column: how its cells are converted, and how
// many of its values could not be, with the first of them for the warning at the end.
class TypedColumns
{
public:
    // Switches conversion on or off for the next run and forgets the last run's counts.
    void begin(bool on, int columnCount, char *blankCell);
    bool isOn() const { return on; }

    // Output column `column` delivers `field`.
    void assign(int column, const SAPField &field);

    CellEncoder::ValueKind kindOf(int column) const { return columnKinds[column]; }
    // One kind per output column.
    const CellEncoder::ValueKind *kinds() const { return columnKinds.constData(); }
    // The field type of every output column of the run, converted or not.
    const QStringList &typeLetters() const { return letters; }
    // The field name of every output column assigned so far; empty for the others.
    const QStringList &fieldNames() const { return names; }
    const CellEncoder::SharedCells &sharedCells() const { return shared; }

    // A value of line[start, end) in `column` was not converted. Takes memory only for the first
    // such value of a column.
    void count(int column, const char16_t *line, int start, int end);

    // One level-2 warning per column with counted values, then forgets the counts.
    void reportAndReset(RunHost &host);

private:
    struct Column
    {
        QString name;
        CellEncoder::ValueKind kind = CellEncoder::ValueKind::Text;
        qint64 rejected = 0;
        QString firstRejected;
    };

    bool on = false;
    QVector<CellEncoder::ValueKind> columnKinds;
    QStringList letters;
    QStringList names;
    QVector<Column> columns;
    char nullCell = char(0x80);
    char midnightCell[17] = {};
    CellEncoder::SharedCells shared{nullptr, &nullCell, midnightCell};
};
