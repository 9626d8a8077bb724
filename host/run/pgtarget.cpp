/*
 * Decides whether a load may use the PostgreSQL table that a name points to. parse splits the
 * name, and inspectTarget looks it up in the system catalog and accepts either a free name or an
 * ordinary table whose comment begins with the ownership prefix. The functions that write the
 * comment line and the one that checks it share that prefix, so the table's own comment is the
 * record of who made it.
 */
#include "pgtarget.h"

#include "pgconnection.h"

namespace {

// Tables are recognised by this exact text: after a change here, inspectTarget would refuse the
// tables made before it.
const QString ownershipPrefix = QStringLiteral("Made by orvanto-run from SAP table ");

QString kindName(const QString &relkind)
{
    if (relkind == u"f")
        return QStringLiteral("a foreign table");
    if (relkind == u"v")
        return QStringLiteral("a view");
    if (relkind == u"m")
        return QStringLiteral("a materialized view");
    if (relkind == u"p")
        return QStringLiteral("a partitioned table");
    if (relkind == u"S")
        return QStringLiteral("a sequence");
    if (relkind == u"i" || relkind == u"I")
        return QStringLiteral("an index");
    if (relkind == u"c")
        return QStringLiteral("a type");
    return QStringLiteral("a relation");
}

} // namespace

// Splits at the first dot only: "a.b.c" gives schema "a" and table "b.c", and a name without a dot
// leaves the schema empty.
PgTarget PgTarget::parse(const QString &name)
{
    PgTarget t;
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0) {
        t.table = name;
    } else {
        t.schema = name.left(dot);
        t.table = name.mid(dot + 1);
    }
    return t;
}

QString ownershipLine(const QString &sapTable)
{
    return ownershipPrefix + sapTable + QStringLiteral("; each load replaces it whole.");
}

QString mergeOwnershipLine(const QString &sapTable)
{
    return ownershipPrefix + sapTable + QStringLiteral("; merges update it by key.");
}

bool isOwnershipComment(const QString &comment)
{
    return comment.startsWith(ownershipPrefix);
}

// Empty when the comment is a single line, since nothing follows the ownership line then.
QString userComment(const QString &comment)
{
    const qsizetype end = comment.indexOf(u'\n');
    return end < 0 ? QString() : comment.mid(end + 1);
}

bool inspectTarget(PgConnection &conn, const PgTarget &target, PgTargetState *state, QString *error)
{
    QList<QStringList> rows;
    // The left join tells two cases apart: no row means that the schema is missing, a row with a
    // NULL oid that the schema is there but the name is free.
    if (!conn.query("SELECT n.nspname, c.oid::text, c.relkind::text, "
                    "pg_catalog.obj_description(c.oid, 'pg_class') "
                    "FROM pg_catalog.pg_namespace n LEFT JOIN pg_catalog.pg_class c "
                    "ON c.relnamespace = n.oid AND c.relname = $2 "
                    "WHERE n.nspname = coalesce($1, pg_catalog.current_schema())",
                    {target.schema.isEmpty() ? QString() : target.schema, target.table}, &rows,
                    error))
        return false;
    if (rows.isEmpty()) {
        *error = target.schema.isEmpty()
                     ? QStringLiteral("no schema to create table %1 in: the search path names "
                                      "none that exists")
                           .arg(target.table)
                     : QStringLiteral("schema %1 does not exist").arg(target.schema);
        return false;
    }
    const QStringList &row = rows.constFirst();
    state->schema = row[0];
    state->exists = !row[1].isNull();
    state->oid = row[1];
    state->comment = row[3];
    // A free name is a success; the resolved schema is already in the state.
    if (!state->exists)
        return true;
    const QString shown = state->schema + u'.' + target.table;
    // Checked before the comment, so a view or a partitioned table is refused even when its
    // comment carries the prefix.
    if (row[2] != u"r") {
        *error = QStringLiteral("%1 is %2, not a table orvanto-run made; it is left as it is. "
                                "Choose another name with --table.")
                     .arg(shown, kindName(row[2]));
        return false;
    }
    if (!isOwnershipComment(state->comment)) {
        *error = QStringLiteral("table %1 was not made by orvanto-run (its comment does not say "
                                "so), so it is not replaced. Choose another name with --table, "
                                "or drop the table.")
                     .arg(shown);
        return false;
    }
    return true;
}
