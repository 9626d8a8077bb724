/*
 * Builds the SQL texts for a merge by key without touching a connection. createTemporary makes the
 * tables that receive rows and keys, mergeRows carries the rows into the target, and deleteGone
 * removes target rows that have no match among the keys. The key fields tie them together: they
 * form the conflict target of the insert and the join of the delete, so both need at least one,
 * which keyProblem checks.
 */
#include "pgmerge.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

QByteArray joined(const QList<QByteArray> &parts, const char *separator)
{
    QByteArray out;
    for (const QByteArray &p : parts) {
        if (!out.isEmpty())
            out += separator;
        out += p;
    }
    return out;
}

// The prefix stays outside the quotes, so "t." and a column a give t."a", a column of the alias t.
QList<QByteArray> names(const pgmerge::Quote &quote, const QList<PgColumn> &columns,
                        const QByteArray &prefix = {})
{
    QList<QByteArray> out;
    for (const PgColumn &c : columns)
        out.append(prefix + quote(c.name));
    return out;
}

} // namespace

namespace pgmerge {

// inTableOrder arranges the columns before the filter, so the result follows its order and not
// that of the list passed. keyProblem relies on this when it takes the last key as the end of the
// key.
QList<PgColumn> keyColumns(const QList<PgColumn> &columns)
{
    QList<PgColumn> keys;
    for (const PgColumn &c : inTableOrder(columns))
        if (c.key)
            keys.append(c);
    return keys;
}

// Positions count from 1. Chosen keys at 1, 2 and 4 stop the loop at 3, and the message names that
// position.
QString keyProblem(const QList<PgColumn> &columns)
{
    const QList<PgColumn> keys = keyColumns(columns);
    if (keys.isEmpty())
        return QStringLiteral("its columns hold no key field (the key fields were not chosen, "
                              "or the dictionary could not be read)");
    // The key fields are the first fields of a table: a gap before the last one is a key field
    // that was not chosen.
    QSet<int> positions;
    for (const PgColumn &c : keys)
        positions.insert(c.position);
    for (int p = 1; p <= keys.constLast().position; ++p)
        if (!positions.contains(p))
            return QStringLiteral("the key field at position %1 of the table is not among the "
                                  "columns; choose every key field")
                .arg(p);
    return QString();
}

// ON COMMIT DROP makes sense only inside an open transaction; otherwise the table would vanish as
// soon as it was made. Without withKey the key fields are still NOT NULL, but duplicates are
// accepted.
QByteArray createTemporary(const Quote &quote, const QString &name, const QList<PgColumn> &columns,
                           bool withKey)
{
    QList<QByteArray> parts;
    for (const PgColumn &c : columns)
        parts.append(quote(c.name) + ' ' + c.type.toLatin1() + (c.key ? " NOT NULL" : ""));
    const QList<PgColumn> keys = keyColumns(columns);
    if (withKey && !keys.isEmpty())
        parts.append("PRIMARY KEY (" + joined(names(quote, keys), ", ") + ')');
    return "CREATE TEMPORARY TABLE " + quote(name) + " (" + joined(parts, ", ") +
           ") ON COMMIT DROP";
}

// Insert and select use the same column list, so the target's column order does not matter. The
// target needs a unique index on exactly the key fields, or ON CONFLICT is refused.
QByteArray mergeRows(const Quote &quote, const QByteArray &target, const QList<PgColumn> &columns)
{
    const QList<PgColumn> keys = keyColumns(columns);
    QList<PgColumn> others;
    for (const PgColumn &c : columns)
        if (!c.key)
            others.append(c);
    const QByteArray list = joined(names(quote, columns), ", ");
    QByteArray sql = "INSERT INTO " + target + " AS t (" + list + ") SELECT " + list + " FROM " +
                     quote(rowsTable) + " ON CONFLICT (" + joined(names(quote, keys), ", ") + ')';
    // With key fields alone there is nothing to set, and an empty SET list would be a syntax
    // error.
    if (others.isEmpty())
        return sql + " DO NOTHING";
    QList<QByteArray> sets;
    for (const PgColumn &c : others)
        sets.append(quote(c.name) + " = EXCLUDED." + quote(c.name));
    // A row read again in the overlap and not changed is left alone.
    return sql + " DO UPDATE SET " + joined(sets, ", ") + " WHERE (" +
           joined(names(quote, others, "t."), ", ") + ") IS DISTINCT FROM (" +
           joined(names(quote, others, "EXCLUDED."), ", ") + ')';
}

// With a client column the text contains $1, and the caller must bind exactly one value. An empty
// keys table matches nothing, so every target row, or every one of that client, is deleted.
QByteArray deleteGone(const Quote &quote, const QByteArray &target,
                      const QList<PgColumn> &keyColumns, const QString &clientColumn)
{
    QList<QByteArray> equal;
    for (const PgColumn &c : keyColumns)
        equal.append("k." + quote(c.name) + " = t." + quote(c.name));
    const QByteArray ofClient =
        clientColumn.isEmpty() ? QByteArray() : "t." + quote(clientColumn) + " = $1 AND ";
    return "DELETE FROM " + target + " AS t WHERE " + ofClient + "NOT EXISTS (SELECT 1 FROM " +
           quote(keysTable) + " AS k WHERE " + joined(equal, " AND ") + ')';
}

} // namespace pgmerge
