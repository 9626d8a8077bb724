/*
 * Keeps one row per target with its job and mark as jsonb, and guards each target against
 * simultaneous runs. lockTarget, read, write and forget belong in the load's transaction, where
 * locks and changes last until its end, while ensureTable is meant to run before it. read and
 * forget accept a missing table; write needs it to be there.
 */
#include "pgstate.h"

#include "pgconnection.h"

#include <QJsonDocument>

namespace {

QByteArray stateTable(PgConnection &conn, const QString &schema)
{
    return conn.identifier(schema) + '.' + conn.identifier(pgstate::tableName);
}

// to_regclass gives null for a missing table where a cast to regclass would fail, so asking does
// not abort an open transaction. It parses its argument as SQL, hence the quoted name.
bool exists(PgConnection &conn, const QString &schema, bool *there, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT pg_catalog.to_regclass($1) IS NOT NULL",
                    {QString::fromUtf8(stateTable(conn, schema))}, &rows, error))
        return false;
    *there = !rows.isEmpty() && rows[0][0] == u"t";
    return true;
}

} // namespace

namespace pgstate {

// Does not wait: a held lock gives *taken false at once, with a true return. The lock is on a
// 32-bit hash, so two names with the same hash share it. It is released when the transaction ends.
bool lockTarget(PgConnection &conn, const QString &target, bool *taken, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT pg_catalog.pg_try_advisory_xact_lock(pg_catalog.hashtext($1))",
                    {target}, &rows, error))
        return false;
    *taken = !rows.isEmpty() && rows[0][0] == u"t";
    return true;
}

bool ensureTable(PgConnection &conn, const QString &schema, QString *error)
{
    // Asked first: IF NOT EXISTS alone would have the server say "skipping" on every run.
    bool there = false;
    if (!exists(conn, schema, &there, error))
        return false;
    if (there)
        return true;
    const QByteArray create = "CREATE TABLE IF NOT EXISTS " + stateTable(conn, schema) +
                              " (target text PRIMARY KEY, job jsonb NOT NULL, mark jsonb NOT "
                              "NULL, updated timestamptz NOT NULL DEFAULT now())";
    if (conn.exec(create, error))
        return true;
    // Another first run made it at the same moment: it is there now.
    const QByteArray state = conn.lastSqlState();
    // 23505 (unique violation) and 42P07 (duplicate table) are what a simultaneous creation can
    // report. Inside a transaction the failure would have aborted it and the second look could not
    // run, so only an idle connection goes on.
    if (PQtransactionStatus(conn.handle()) != PQTRANS_IDLE ||
        (state != "23505" && state != "42P07"))
        return false;
    error->clear();
    return exists(conn, schema, &there, error) && there;
}

// Check the return value before *found: a damaged row sets *found to true and still returns false.
// A missing table or row returns true with *found false.
bool read(PgConnection &conn, const QString &schema, const QString &target, KeptState *state,
          bool *found, QString *error)
{
    *found = false;
    bool there = false;
    if (!exists(conn, schema, &there, error))
        return false;
    if (!there)
        return true;
    QList<QStringList> rows;
    // Both columns come back as one JSON object, the form keptstate::parse is given. FOR UPDATE
    // keeps the row locked until the transaction ends, so no other session changes the mark in
    // between.
    if (!conn.query("SELECT pg_catalog.jsonb_build_object('job', job, 'mark', mark)::text FROM " +
                        stateTable(conn, schema) + " WHERE target = $1 FOR UPDATE",
                    {target}, &rows, error))
        return false;
    if (rows.isEmpty())
        return true;
    *found = true;
    QString why;
    if (keptstate::parse(rows[0][0].toUtf8(), state, &why))
        return true;
    *error = QStringLiteral("the row of %1 in table %2.%3 is damaged (%4); it is not taken as a "
                            "first run: a full load (--load full) makes the table anew")
                 .arg(target, schema, tableName, why);
    return false;
}

// A first write inserts the row and gets updated from the column's default; later ones overwrite
// job and mark and must set the time themselves. now() is the start of the transaction, not the
// moment of the write.
bool write(PgConnection &conn, const QString &schema, const QString &target, const KeptState &state,
           QString *error)
{
    return conn.query("INSERT INTO " + stateTable(conn, schema) +
                          " (target, job, mark) VALUES ($1, $2::jsonb, $3::jsonb) "
                          "ON CONFLICT (target) DO UPDATE SET job = EXCLUDED.job, "
                          "mark = EXCLUDED.mark, updated = now()",
                      {target, QString::fromUtf8(QJsonDocument(state.job).toJson()),
                       QString::fromUtf8(QJsonDocument(state.mark).toJson())},
                      nullptr, error);
}

bool forget(PgConnection &conn, const QString &schema, const QString &target, QString *error)
{
    bool there = false;
    if (!exists(conn, schema, &there, error))
        return false;
    // With no table there is nothing to delete, and that counts as success. A target without a row
    // succeeds as well.
    return !there || conn.query("DELETE FROM " + stateTable(conn, schema) + " WHERE target = $1",
                                {target}, nullptr, error);
}

} // namespace pgstate
