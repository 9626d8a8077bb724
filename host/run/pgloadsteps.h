#pragma once

#include "pgcolumns.h"
#include "pgtarget.h"

#include <QList>
#include <QString>
#include <QStringList>

class PgConnection;

// The steps of a load, each a statement or a few in the open transaction: a new table beside
// the target, the COPY into it, and the new table in the target's place.
namespace pgload {

// Starts the transaction; lock_timeout becomes 30 s unless the connection set one.
bool begin(PgConnection &conn, QString *error);

// Creates a table of the columns under a new name in the target's schema, invisible to others
// until the commit; *name receives the name.
bool createTable(PgConnection &conn, const PgTargetState &state, const QList<PgColumn> &columns,
                 QString *name, QString *error);

// The same under the name given, in the schema given.
bool createNamedTable(PgConnection &conn, const QString &schema, const QString &name,
                      const QList<PgColumn> &columns, QString *error);

// name, type of each column of the table, in order.
bool columnsOf(PgConnection &conn, const QString &oid, QList<QStringList> *rows, QString *error);
// What differs between two tables' columns ("new: a; gone: b; another type: c (x, was y)"),
// empty when nothing does.
QString columnChanges(const QList<QStringList> &before, const QList<QStringList> &after);

// Puts the connection in COPY IN state for the columns of the new table.
bool startCopy(PgConnection &conn, const PgTargetState &state, const QString &name,
               const QList<PgColumn> &columns, QString *error);

// Puts the new table in the target's place: the old one (locked, waiting at most lock_timeout)
// gives it its grants, owner and comment and goes. *notices receives what changed of the
// columns. The transaction stays open for the caller to commit.
bool replaceTable(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
                  const QString &name, const QString &sapTable, QStringList *notices,
                  QString *error);

} // namespace pgload
