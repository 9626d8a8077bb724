#pragma once

#include <outputcolumninfo.h>

#include <QList>
#include <QString>

// A column of the table a load makes: its name and type, and how its cells are written.
struct PgColumn
{
    enum class Cells
    {
        Text,  // as they are; NULL stays NULL
        Value, // numbers, dates, times: an empty cell is NULL
        Hex    // hex digits, written as bytea
    };

    QString name; // the SAP field name in lower case
    QString fieldName;
    QString type; // the PostgreSQL type
    Cells cells = Cells::Text;
    bool key = false;
    int position = 0;
    QString comment;
};

// The PostgreSQL type that holds every value of the SAP field. A number without its digits from
// the dictionary becomes numeric without a precision.
QString postgresType(const OutputColumnInfo &field);
PgColumn::Cells cellsOf(const OutputColumnInfo &field);

QList<PgColumn> postgresColumns(const QList<OutputColumnInfo> &fields);
// The columns in the order of the SAP table, for the table's definition and its key.
QList<PgColumn> inTableOrder(QList<PgColumn> columns);
