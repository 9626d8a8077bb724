#pragma once

#include <QString>

class PgConnection;

// The table a load replaces: `table` or `schema.table`, as the user wrote it (no case folding).
struct PgTarget
{
    QString schema; // empty: the first schema of the search path
    QString table;

    static PgTarget parse(const QString &name);
    QString shown() const { return schema.isEmpty() ? table : schema + u'.' + table; }
};

// What the database holds under the target's name.
struct PgTargetState
{
    QString schema; // resolved
    bool exists = false;
    QString oid;
    QString comment;
};

// The first line of the comment on a table orvanto-run made.
QString ownershipLine(const QString &sapTable);
// The same for a table that merges take rows into.
QString mergeOwnershipLine(const QString &sapTable);
bool isOwnershipComment(const QString &comment);
// The comment of a table orvanto-run made, without its first line.
QString userComment(const QString &comment);

// Looks the target up. False with *error when it cannot be loaded: its schema is missing, or a
// relation of that name is there that orvanto-run did not make.
bool inspectTarget(PgConnection &conn, const PgTarget &target, PgTargetState *state,
                   QString *error);
