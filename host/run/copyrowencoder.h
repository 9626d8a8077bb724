#pragma once

#include "pgcolumns.h"

#include <QByteArray>
#include <QList>
#include <QVector>

class OneRow;

// Writes rows of pin 0 as lines of COPY's text format, in UTF-8, straight from the cells.
class CopyRowEncoder
{
public:
    explicit CopyRowEncoder(const QList<PgColumn> &columns);

    // Appends the row's line to out, and the texts of its key fields, tab-separated, to key.
    void append(const OneRow &row, QByteArray &out, QByteArray &key) const;

    // A key as append wrote it, "FIELD=value, ..." for a message.
    QString describeKey(const QByteArray &key) const;

private:
    struct Column
    {
        PgColumn::Cells cells;
        bool key;
    };
    QVector<Column> columns;
    QStringList keyNames;
};
