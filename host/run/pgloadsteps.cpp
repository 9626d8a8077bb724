/*
 * Loads a table by building a new one under a generated name, filling it by COPY and swapping it
 * for the target within one transaction. begin opens the transaction, createTable hands out the
 * name that startCopy and replaceTable take, and replaceTable copies grants, owner and comment
 * from the old table before dropping it. The functions share no state but the connection: once a
 * statement fails, PostgreSQL refuses further ones until the rollback, so a false return ends the
 * sequence. columnsOf, columnChanges and createNamedTable also serve the merge by key.
 */
#include "pgloadsteps.h"

#include "pgconnection.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

// PostgreSQL's longest identifier, in bytes.
constexpr int maxIdentifierBytes = 63;

// Schema and table are quoted one by one: quoted together, the dot would become part of a single
// name.
QByteArray qualified(PgConnection &conn, const QString &schema, const QString &table)
{
    return conn.identifier(schema) + '.' + conn.identifier(table);
}

// Gives COPY its columns in the order of the list passed, which is the order the data rows must
// follow. The table's own column order may differ.
QByteArray columnList(PgConnection &conn, const QList<PgColumn> &columns)
{
    QByteArray list;
    for (const PgColumn &c : columns) {
        if (!list.isEmpty())
            list += ", ";
        list += conn.identifier(c.name);
    }
    return list;
}

// Text for the message about a lock that was not obtained, for example "lock_timeout, 30s". A
// failed query gives the bare setting name, and its error is dropped because the text is only an
// explanation.
QString lockTimeoutShown(PgConnection &conn)
{
    QList<QStringList> rows;
    QString ignored;
    if (!conn.query("SHOW lock_timeout", {}, &rows, &ignored) || rows.isEmpty())
        return QStringLiteral("lock_timeout");
    return QStringLiteral("lock_timeout, ") + rows.constFirst().value(0);
}

// GRANT takes the privilege as a keyword, which can be neither quoted nor bound as a parameter.
// This list decides what may be pasted into the statement; carryGrants passes over other names.
bool isPrivilege(const QString &p)
{
    static const QSet<QString> known = {QStringLiteral("SELECT"),   QStringLiteral("INSERT"),
                                        QStringLiteral("UPDATE"),   QStringLiteral("DELETE"),
                                        QStringLiteral("TRUNCATE"), QStringLiteral("REFERENCES"),
                                        QStringLiteral("TRIGGER"),  QStringLiteral("MAINTAIN")};
    return known.contains(p);
}

// Reads the old table's access list and replays it on the new one, one GRANT per privilege and
// grantee. The owner's own entries are left out. A table without an access list (relacl null)
// yields no rows, so nothing is granted.
bool carryGrants(PgConnection &conn, const QString &oldOid, const QByteArray &table, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT pg_catalog.pg_get_userbyid(c.relowner), "
                    "pg_catalog.pg_get_userbyid(a.grantee), a.grantee = 0, a.privilege_type, "
                    "a.is_grantable FROM pg_catalog.pg_class c, "
                    "pg_catalog.aclexplode(c.relacl) a "
                    "WHERE c.oid = $1::oid AND a.grantee <> c.relowner",
                    {oldOid}, &rows, error))
        return false;
    for (const QStringList &r : std::as_const(rows)) {
        if (!isPrivilege(r[3]))
            continue;
        // Grantee oid 0 stands for PUBLIC, which is a keyword and must stay unquoted: quoted, it
        // would name a role. For example, SELECT for everyone becomes GRANT SELECT ON the table TO
        // PUBLIC.
        const QByteArray grantee = r[2] == u"t" ? QByteArray("PUBLIC") : conn.identifier(r[1]);
        QByteArray sql = "GRANT " + r[3].toLatin1() + " ON " + table + " TO " + grantee;
        if (r[4] == u"t")
            sql += " WITH GRANT OPTION";
        if (!conn.exec(sql, error))
            return false;
    }
    return true;
}

// Changes the owner only when the old one is not the current user, who owns the new table as its
// creator. It reads the old table's catalog row, so it must run before the drop.
bool carryOwner(PgConnection &conn, const QString &oldOid, const QByteArray &table, QString *error)
{
    QList<QStringList> rows;
    if (!conn.query("SELECT pg_catalog.pg_get_userbyid(c.relowner), "
                    "c.relowner <> (SELECT oid FROM pg_catalog.pg_roles "
                    "WHERE rolname = current_user) FROM pg_catalog.pg_class c "
                    "WHERE c.oid = $1::oid",
                    {oldOid}, &rows, error))
        return false;
    if (rows.isEmpty() || rows[0][1] != u"t")
        return true;
    return conn.exec("ALTER TABLE " + table + " OWNER TO " + conn.identifier(rows[0][0]), error);
}

} // namespace

namespace pgload {

// name, type of each column, in order.
bool columnsOf(PgConnection &conn, const QString &oid, QList<QStringList> *rows, QString *error)
{
    return conn.query("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) "
                      "FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1::oid "
                      "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                      {oid}, rows, error);
}

// Compares by name, so a mere change of column order counts as no difference. With a integer, b
// text before and a bigint, c text after, the result is "new: c; gone: b; another type: a (bigint,
// was integer)".
QString columnChanges(const QList<QStringList> &before, const QList<QStringList> &after)
{
    QHash<QString, QString> old;
    for (const QStringList &c : before)
        old.insert(c[0], c[1]);
    QSet<QString> now;
    QStringList added, changed, gone;
    for (const QStringList &c : after) {
        now.insert(c[0]);
        if (!old.contains(c[0]))
            added.append(c[0]);
        else if (old.value(c[0]) != c[1])
            changed.append(QStringLiteral("%1 (%2, was %3)").arg(c[0], c[1], old.value(c[0])));
    }
    for (const QStringList &c : before)
        if (!now.contains(c[0]))
            gone.append(c[0]);
    QStringList parts;
    if (!added.isEmpty())
        parts.append(QStringLiteral("new: ") + added.join(QStringLiteral(", ")));
    if (!gone.isEmpty())
        parts.append(QStringLiteral("gone: ") + gone.join(QStringLiteral(", ")));
    if (!changed.isEmpty())
        parts.append(QStringLiteral("another type: ") + changed.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

// A lock_timeout of 0 means waiting without end, so only that value is replaced. SET LOCAL lasts
// until the transaction ends and leaves the session's setting as it was. A failure after BEGIN
// leaves the transaction open for the caller to roll back.
bool begin(PgConnection &conn, QString *error)
{
    if (!conn.exec("BEGIN", error))
        return false;
    QList<QStringList> rows;
    if (!conn.query("SELECT pg_catalog.current_setting('lock_timeout') IN ('0', '0ms')", {}, &rows,
                    error))
        return false;
    if (!rows.isEmpty() && rows[0][0] == u"t")
        return conn.exec("SET LOCAL lock_timeout = '30s'", error);
    return true;
}

// The name ends in 48 random bits as 12 hex digits padded with zeros: 0xabc gives
// orvanto_load_000000000abc. At 25 characters it leaves room for "_pkey" within PostgreSQL's
// limit.
bool createTable(PgConnection &conn, const PgTargetState &state, const QList<PgColumn> &delivered,
                 QString *name, QString *error)
{
    *name =
        QStringLiteral("orvanto_load_%1")
            .arg(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 12, 16, QChar(u'0'));
    return createNamedTable(conn, state.schema, *name, delivered, error);
}

// Columns are laid out by inTableOrder, whatever order they were delivered in. Types go into the
// statement unquoted and must be valid SQL type names. A key column k and a column v in table n
// give: k NOT NULL, v, CONSTRAINT n_pkey PRIMARY KEY (k).
bool createNamedTable(PgConnection &conn, const QString &schema, const QString &name,
                      const QList<PgColumn> &delivered, QString *error)
{
    const QList<PgColumn> columns = inTableOrder(delivered);
    const QByteArray table = qualified(conn, schema, name);
    QByteArray sql = "CREATE TABLE " + table + " (";
    QByteArray keys;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const PgColumn &c = columns[i];
        if (i)
            sql += ", ";
        sql += conn.identifier(c.name) + ' ' + c.type.toLatin1();
        if (c.key) {
            sql += " NOT NULL";
            if (!keys.isEmpty())
                keys += ", ";
            keys += conn.identifier(c.name);
        }
    }
    // The constraint gets an explicit name because replaceTable later looks it up as the table
    // name plus "_pkey". Without key columns there is no constraint at all.
    if (!keys.isEmpty())
        sql += ", CONSTRAINT " + conn.identifier(name + QStringLiteral("_pkey")) +
               " PRIMARY KEY (" + keys + ')';
    sql += ')';
    if (!conn.exec(sql, error))
        return false;
    // CREATE TABLE has no clause for column comments, so each one needs its own statement. COMMENT
    // takes no parameters either, hence the quoted literal.
    for (const PgColumn &c : columns) {
        if (c.comment.isEmpty())
            continue;
        if (!conn.exec("COMMENT ON COLUMN " + table + '.' + conn.identifier(c.name) + " IS " +
                           conn.literal(c.comment),
                       error))
            return false;
    }
    return true;
}

// After true, the connection accepts only COPY data until the COPY is ended; another statement has
// to wait for that. PQexec can return null, in which case the message comes from the connection.
// The result's error is read before PQclear frees it.
bool startCopy(PgConnection &conn, const PgTargetState &state, const QString &name,
               const QList<PgColumn> &columns, QString *error)
{
    const QByteArray sql = "COPY " + qualified(conn, state.schema, name) + " (" +
                           columnList(conn, columns) + ") FROM STDIN";
    PGresult *result = PQexec(conn.handle(), sql.constData());
    const bool ok = result && PQresultStatus(result) == PGRES_COPY_IN;
    if (!ok)
        *error = result ? PgConnection::resultError(result) : conn.connectionError();
    PQclear(result);
    return ok;
}

// Expects *error to be empty on entry, because its content is tested near the end. Entries added
// to *notices stay there even when a later step fails.
bool replaceTable(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
                  const QString &name, const QString &sapTable, QStringList *notices,
                  QString *error)
{
    const QByteArray fresh = qualified(conn, state.schema, name);
    const QByteArray final = qualified(conn, state.schema, target.table);
    const QString shown = state.schema + u'.' + target.table;
    QString comment = ownershipLine(sapTable);
    // Looked at again under the lock: the table may have changed since the run began.
    PgTargetState now;
    if (!inspectTarget(conn, target, &now, error))
        return false;
    if (now.exists) {
        // Asked before: a failed statement leaves the transaction unable to answer.
        const QString waited = lockTimeoutShown(conn);
        if (!conn.exec("LOCK TABLE " + final + " IN ACCESS EXCLUSIVE MODE", error)) {
            if (conn.lastSqlState() == "55P03")
                *error = QStringLiteral("table %1 is in use: other sessions held it longer than "
                                        "the load may wait (%2); nothing was changed")
                             .arg(shown, waited);
            return false;
        }
        // The wait for the lock may have let another session commit changes to the table, so oid
        // and comment are read again now that nobody else can alter it.
        if (!inspectTarget(conn, target, &now, error))
            return false;
        QList<QStringList> before, after;
        QString newOid;
        QList<QStringList> rows;
        // The names are compared as plain text with the catalog here, so they go in as parameters
        // without identifier quoting.
        if (!conn.query("SELECT c.oid::text FROM pg_catalog.pg_class c WHERE c.relname = $1 "
                        "AND c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace "
                        "WHERE nspname = $2)",
                        {name, state.schema}, &rows, error) ||
            rows.isEmpty())
            return false;
        newOid = rows[0][0];
        if (!columnsOf(conn, now.oid, &before, error) || !columnsOf(conn, newOid, &after, error))
            return false;
        const QString changes = columnChanges(before, after);
        if (!changes.isEmpty())
            notices->append(QStringLiteral("the columns of SAP table %1 changed since the last "
                                           "load of table %2: %3")
                                .arg(sapTable, shown, changes));
        // Both read the old table by its oid and so must come before DROP TABLE. Grants go first,
        // while the current user still owns the new table.
        if (!carryGrants(conn, now.oid, fresh, error) || !carryOwner(conn, now.oid, fresh, error))
            return false;
        const QString kept = userComment(now.comment);
        if (!kept.isEmpty())
            comment += u'\n' + kept;
        // Without CASCADE the drop fails while another object, such as a view, depends on the
        // table; the load then ends here with false.
        if (!conn.exec("DROP TABLE " + final, error))
            return false;
    }
    if (!conn.exec("ALTER TABLE " + fresh + " RENAME TO " + conn.identifier(target.table), error))
        return false;
    const QString keyName = target.table + QStringLiteral("_pkey");
    QList<QStringList> taken;
    // Gives the primary key the name it would have had in a table created as the target. A target
    // of 58 ASCII characters makes 63 bytes with "_pkey" and passes; one of 59 keeps the generated
    // constraint name, as the server would cut the longer one. A table without a key finds no
    // constraint and skips the block.
    if (keyName.toUtf8().size() <= maxIdentifierBytes &&
        conn.query("SELECT 1 FROM pg_catalog.pg_constraint WHERE conrelid = ($1::text)::regclass "
                   "AND conname = $2",
                   {QString::fromUtf8(final), name + QStringLiteral("_pkey")}, &taken, error) &&
        !taken.isEmpty()) {
        QList<QStringList> clash;
        // The index behind a primary key shares its namespace with tables, views and sequences. A
        // rename onto a used name would fail and abort the transaction, so a clash is looked for
        // first and the generated name stays if there is one.
        if (!conn.query("SELECT 1 FROM pg_catalog.pg_class WHERE relname = $1 AND relnamespace = "
                        "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = $2)",
                        {keyName, state.schema}, &clash, error))
            return false;
        if (clash.isEmpty() && !conn.exec("ALTER TABLE " + final + " RENAME CONSTRAINT " +
                                              conn.identifier(name + QStringLiteral("_pkey")) +
                                              " TO " + conn.identifier(keyName),
                                          error))
            return false;
    }
    // A failed constraint lookup only makes the condition above false, just as a missing key does.
    // The error text tells the two apart.
    if (!error->isEmpty())
        return false;
    return conn.exec("COMMENT ON TABLE " + final + " IS " + conn.literal(comment), error);
}

} // namespace pgload
