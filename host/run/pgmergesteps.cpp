/*
 * Runs a merge by key on an open transaction, using the texts from pgmerge. prepare makes or
 * checks the target and leaves the connection taking rows; startKeys does the same for the keys,
 * and apply then merges and deletes. Each COPY must be ended by the caller before the next step,
 * since the connection accepts no other statement meanwhile. The temporary tables carry the data
 * between the calls and disappear with the transaction.
 */
#include "pgmergesteps.h"

#include "pgconnection.h"
#include "pgloadsteps.h"
#include "pgmerge.h"

#include <algorithm>

namespace {

QByteArray qualified(PgConnection &conn, const QString &schema, const QString &table)
{
    return conn.identifier(schema) + '.' + conn.identifier(table);
}

// The returned function holds a reference to the connection and must not outlive it. The callers
// here use it within a single statement.
pgmerge::Quote quoting(PgConnection &conn)
{
    return [&conn](const QString &name) { return conn.identifier(name); };
}

// The name must come already quoted, because the cast to regclass parses it like SQL and folds
// unquoted letters to lower case. A missing table makes the query fail rather than return null.
bool oidOf(PgConnection &conn, const QByteArray &name, QString *oid, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT ($1::text)::regclass::oid::text", {QString::fromUtf8(name)}, &rows,
                    error))
        return false;
    *oid = rows.value(0).value(0);
    return true;
}

// Names come sorted by name and not in key order, to be compared with a list sorted likewise. A
// table without a primary key adds none.
bool primaryKeyOf(PgConnection &conn, const QString &oid, QStringList *names, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT a.attname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_attribute a "
                    "ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                    "WHERE i.indrelid = $1::oid AND i.indisprimary ORDER BY a.attname",
                    {oid}, &rows, error))
        return false;
    for (const QStringList &r : std::as_const(rows))
        names->append(r[0]);
    return true;
}

// What keeps the rows of the temporary table out of the target, or empty.
bool differences(PgConnection &conn, const PgTargetState &state, const QList<PgColumn> &columns,
                 QString *what, QString *error)
{
    QString rowsOid;
    QList<QStringList> before, after;
    // pg_temp names this session's own temporary schema, so an ordinary table of the same name
    // cannot be picked up.
    if (!oidOf(conn, "pg_temp." + conn.identifier(pgmerge::rowsTable), &rowsOid, error) ||
        !pgload::columnsOf(conn, state.oid, &before, error) ||
        !pgload::columnsOf(conn, rowsOid, &after, error))
        return false;
    QStringList parts;
    const QString changes = pgload::columnChanges(before, after);
    if (!changes.isEmpty())
        parts.append(changes);
    QStringList key, wanted;
    if (!primaryKeyOf(conn, state.oid, &key, error))
        return false;
    for (const PgColumn &c : pgmerge::keyColumns(columns))
        wanted.append(c.name);
    // Sorting both sides leaves the order of the key fields out of the comparison. A target key of
    // a, b against a wanted key of a gives "the key is (a, b), SAP's is (a)".
    std::sort(wanted.begin(), wanted.end());
    if (key != wanted)
        parts.append(QStringLiteral("the key is (%1), SAP's is (%2)")
                         .arg(key.join(QStringLiteral(", ")), wanted.join(QStringLiteral(", "))));
    *what = parts.join(QStringLiteral("; "));
    return true;
}

// The table is made under its final name at once, as there is no old one to replace. The ownership
// line goes into its comment in the same transaction, so neither is committed without the other.
bool createTarget(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
                  const QString &sapTable, const QList<PgColumn> &columns, QString *error)
{
    return pgload::createNamedTable(conn, state.schema, target.table, columns, error) &&
           conn.exec("COMMENT ON TABLE " + qualified(conn, state.schema, target.table) + " IS " +
                         conn.literal(mergeOwnershipLine(sapTable)),
                     error);
}

// Takes a temporary table by its bare name, which PostgreSQL looks up in the temporary schema
// first by default. The data rows must follow the order of columns.
bool startCopy(PgConnection &conn, const QString &table, const QList<PgColumn> &columns,
               QString *error)
{
    QByteArray list;
    for (const PgColumn &c : columns)
        list += (list.isEmpty() ? "" : ", ") + conn.identifier(c.name);
    const QByteArray sql = "COPY " + conn.identifier(table) + " (" + list + ") FROM STDIN";
    PGresult *result = PQexec(conn.handle(), sql.constData());
    const bool ok = result && PQresultStatus(result) == PGRES_COPY_IN;
    if (!ok)
        *error = result ? PgConnection::resultError(result) : conn.connectionError();
    PQclear(result);
    return ok;
}

} // namespace

namespace pgmerge {

// On success the connection is in COPY IN state for the rows table.
bool prepare(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
             const QString &sapTable, const QList<PgColumn> &columns, QString *error)
{
    if (!state.exists && !createTarget(conn, target, state, sapTable, columns, error))
        return false;
    // Made before the check, which reads its columns, and with a primary key, so that mergeRows
    // never meets the same key twice: ON CONFLICT DO UPDATE cannot change one row a second time.
    if (!conn.exec(createTemporary(quoting(conn), rowsTable, columns, true), error))
        return false;
    // A target made just above comes from the same columns and needs no comparison. The check has
    // to precede the COPY, during which no query can run.
    if (state.exists) {
        QString what;
        if (!differences(conn, state, columns, &what, error))
            return false;
        if (!what.isEmpty()) {
            *error = QStringLiteral("its columns no longer match SAP table %1 (%2): a merge "
                                    "needs the same columns and key; a full load (--load full) "
                                    "makes the table anew")
                         .arg(sapTable, what);
            return false;
        }
    }
    return startCopy(conn, rowsTable, columns, error);
}

// The keys table has no primary key: a key delivered twice does no harm, since the delete only
// asks whether a match exists.
bool startKeys(PgConnection &conn, const QList<PgColumn> &keyColumns, QString *error)
{
    return conn.exec(createTemporary(quoting(conn), keysTable, keyColumns, false), error) &&
           startCopy(conn, keysTable, keyColumns, error);
}

// Call it after the COPY of the rows, and that of the keys if there is one, has ended. Rows are
// merged first, so a row just merged is deleted again if its key is not in the keys table.
bool apply(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
           const QList<PgColumn> &columns, const QList<PgColumn> &keyColumns,
           const std::optional<ClientFilter> &onlyClient, quint64 *merged, quint64 *deleted,
           QString *error)
{
    const QByteArray final = qualified(conn, state.schema, target.table);
    // Temporary tables are never analyzed on their own; the joins need their sizes.
    if (!conn.exec("ANALYZE " + conn.identifier(rowsTable), error) ||
        !conn.execCounted(mergeRows(quoting(conn), final, columns), {}, merged, error))
        return false;
    *deleted = 0;
    // No key columns means that no deletes were asked for and the keys table may not exist, so it
    // must not be touched. *deleted is already 0 here.
    if (keyColumns.isEmpty())
        return true;
    if (!conn.exec("ANALYZE " + conn.identifier(keysTable), error))
        return false;
    if (!onlyClient)
        return conn.execCounted(deleteGone(quoting(conn), final, keyColumns), {}, deleted, error);
    // The column name puts $1 into the statement and the client value fills it, so the two must be
    // passed together. Rows of other clients stay.
    return conn.execCounted(deleteGone(quoting(conn), final, keyColumns, onlyClient->column.name),
                            {onlyClient->client}, deleted, error);
}

} // namespace pgmerge
