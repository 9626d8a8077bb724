/*
 * Maps SAP field descriptions to PostgreSQL columns. postgresType picks the type, cellsOf derives
 * the cell format from that type, and postgresColumns combines both with the field's other data in
 * the order given. inTableOrder then sorts such a list by position.
 */
#include "pgcolumns.h"

#include <QtGlobal>

#include <algorithm>

QString postgresType(const OutputColumnInfo &field)
{
    const QString &t = field.type;
    if (t == u"D")
        return QStringLiteral("date");
    if (t == u"T")
        return QStringLiteral("time");
    if (t == u"P") {
        if (!field.fromDictionary || field.length <= 0)
            return QStringLiteral("numeric");
        const int scale = qMax(0, field.decimals);
        // The precision is raised to at least the scale and at least 1: length 5 with 2 decimals
        // gives numeric(5,2), length 2 with 3 decimals gives numeric(3,3).
        return QStringLiteral("numeric(%1,%2)").arg(qMax(field.length, qMax(scale, 1))).arg(scale);
    }
    if (t == u"I")
        return QStringLiteral("integer");
    // INT1 runs from 0 to 255, beyond a signed byte.
    if (t == u"b" || t == u"s")
        return QStringLiteral("smallint");
    if (t == u"8")
        return QStringLiteral("bigint");
    if (t == u"F")
        return QStringLiteral("double precision");
    if (t == u"X" || t == u"y")
        return QStringLiteral("bytea");
    // C, N (its leading zeros are part of it), g and whatever else a system has.
    return QStringLiteral("text");
}

PgColumn::Cells cellsOf(const OutputColumnInfo &field)
{
    // Derived from the type and not from the field, so a new type in postgresType other than text
    // or bytea is treated as Value, where an empty cell means NULL.
    const QString type = postgresType(field);
    if (type == u"text")
        return PgColumn::Cells::Text;
    if (type == u"bytea")
        return PgColumn::Cells::Hex;
    return PgColumn::Cells::Value;
}

QList<PgColumn> postgresColumns(const QList<OutputColumnInfo> &fields)
{
    QList<PgColumn> columns;
    for (const OutputColumnInfo &f : fields) {
        PgColumn c;
        c.name = f.fieldName.toLower();
        c.fieldName = f.fieldName;
        c.type = postgresType(f);
        c.cells = cellsOf(f);
        c.key = f.key;
        c.position = f.position;
        c.comment = f.text.trimmed();
        columns.append(c);
    }
    return columns;
}

QList<PgColumn> inTableOrder(QList<PgColumn> columns)
{
    // Stable, so columns with equal positions keep their order; the list is a copy and the
    // caller's own stays unchanged.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const PgColumn &a, const PgColumn &b) { return a.position < b.position; });
    return columns;
}
